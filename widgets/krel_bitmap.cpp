#include "krel_bitmap.h"

#include <wx/rawbmp.h>

#include <algorithm>

#include "runtime/report.h"

namespace {

// The largest side the client makes a bitmap with; anything beyond is a fault in the
// caller's arithmetic, and a bitmap of that size would take gigabytes.
constexpr int max_side = 16384;

int bounded_side(int side) { return std::clamp(side, 1, max_side); }

}  // namespace

krel_bitmap::krel_bitmap() : krel_bitmap(16, 16) {}

krel_bitmap::krel_bitmap(int width, int height) : wxBitmap(bounded_side(width), bounded_side(height), 32) {
  UseAlpha(true);
  ClearAlpha();
}

krel_bitmap::krel_bitmap(const wxImage &image) : wxBitmap(image) {}

krel_bitmap::krel_bitmap(const wxBitmap &source)
    : wxBitmap(source.GetSubBitmap(wxRect(0, 0, source.GetWidth(), source.GetHeight()))) {}

krel_bitmap::krel_bitmap(const krel_bitmap &source) : krel_bitmap(static_cast<const wxBitmap &>(source)) {}

krel_bitmap &krel_bitmap::operator=(const wxBitmap &source) {
  if (this != &source) wxBitmap::operator=(source.GetSubBitmap(wxRect(0, 0, source.GetWidth(), source.GetHeight())));
  return *this;
}

krel_bitmap &krel_bitmap::operator=(const krel_bitmap &source) {
  return *this = static_cast<const wxBitmap &>(source);
}

krel_bitmap::~krel_bitmap() = default;

int krel_bitmap::GetHeight() const { return wxBitmap::GetHeight(); }

int krel_bitmap::GetWidth() const { return wxBitmap::GetWidth(); }

void krel_bitmap::GetSize(int *width, int *height) const {
  if (width) *width = GetWidth();
  if (height) *height = GetHeight();
}

void krel_bitmap::ClearAlpha() {
  wxAlphaPixelData pixels(*this);
  if (!pixels) {
    return;
  }
  wxAlphaPixelData::Iterator row(pixels);
  for (int y = 0; y < pixels.GetHeight(); ++y) {
    wxAlphaPixelData::Iterator p = row;
    for (int x = 0; x < pixels.GetWidth(); ++x, ++p) p.Alpha() = 255;
    row.OffsetY(pixels, 1);
  }
}
