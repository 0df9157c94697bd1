/*
 * Draws the characters 32 to 126 of a toolkit font, white on black, into one bitmap each and
 * copies their pixels into cells in memory. The constructors, the assignments and SetPointSize all
 * end in render_glyphs(), so bitmaps and cells follow the font they were drawn with. The measuring
 * methods then read only the cells, without asking the toolkit again.
 */
#include "krel_font.h"

#include <wx/dcmemory.h>

#include <algorithm>
#include <cstring>

#include "bitmap_pixels.h"

namespace {

constexpr int first_glyph = 32;
constexpr int last_glyph = 126;

// A character measured as 0 wide still gets a bitmap 1 pixel wide, and an oversized one is cut at
// max_glyph_side.
int bounded_glyph_side(wxCoord side) {
  return (int)std::clamp<wxCoord>(side, 1, krel_font::max_glyph_side);
}

const wxFont &default_description() {
  static const wxFont font(8, wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, wxEmptyString,
                           wxFONTENCODING_DEFAULT);
  return font;
}

}  // namespace

krel_font::krel_font(int point_size, wxFontFamily family, wxFontStyle style, wxFontWeight weight, bool underlined,
                     const wxString &face_name, wxFontEncoding encoding)
    : wxFont(bounded_point_size(point_size), family, style, weight, underlined, face_name, encoding) {
  render_glyphs();
}

krel_font::krel_font(const wxFont &font) : wxFont(described_by(font)) {
  render_glyphs();
}

// The bitmaps are drawn afresh, not shared, because each font deletes its own in the destructor.
krel_font::krel_font(const krel_font &font) : wxFont(font), compact(font.compact) {
  render_glyphs();
}

krel_font &krel_font::operator=(const wxFont &font) {
  if (this != &font) wxFont::operator=(described_by(font));
  render_glyphs();
  return *this;
}

krel_font &krel_font::operator=(const krel_font &font) {
  compact = font.compact;
  // The cast picks the wxFont overload, which redraws the glyphs; without it this operator would
  // call itself without end.
  return *this = static_cast<const wxFont &>(font);
}

krel_font::~krel_font() {
  for (krel_bitmap *glyph : glyphs) delete glyph;
}

int krel_font::GetPointSize() const {
  return wxFont::GetPointSize();
}

void krel_font::SetPointSize(int point_size) {
  wxFont::SetPointSize(bounded_point_size(point_size));
  render_glyphs();
}

int krel_font::bounded_point_size(int points) {
  return std::clamp(points, min_point_size, max_point_size);
}

wxFont krel_font::described_by(const wxFont &font) {
  wxFont description = font.IsOk() ? font : default_description();
  const int points = description.GetPointSize();
  // A size already in range is not set again, which leaves the description as it came.
  if (points != bounded_point_size(points)) description.SetPointSize(bounded_point_size(points));
  return description;
}

void krel_font::render_glyphs() {
  // A context on a small scratch bitmap measures each character in this font.
  krel_bitmap scratch(16, 16);
  wxMemoryDC measure(scratch);
  measure.SetFont(*this);
  const krel_rgb black = {0, 0, 0};
  for (int code = first_glyph; code <= last_glyph; ++code) {
    wxString text((wxChar)code);
    wxCoord w = 0, h = 0;
    measure.GetTextExtent(text, &w, &h);
    auto *glyph = new krel_bitmap(bounded_glyph_side(w), bounded_glyph_side(h));
    glyph->Clear(black);
    {
      // The inner scope ends this context, and so releases the bitmap, before copy_glyph_pixels()
      // reads it.
      wxMemoryDC dc(*glyph);
      dc.SetFont(*this);
      dc.SetTextForeground(wxColour(255, 255, 255));
      dc.SetTextBackground(wxColour(0, 0, 0));
      dc.DrawText(text, 0, 0);
    }
    delete glyphs[code];
    glyphs[code] = glyph;
    copy_glyph_pixels(code);
  }
  measure.SelectObject(wxNullBitmap);
}

void krel_font::copy_glyph_pixels(int code) {
  const krel_bitmap &glyph = *glyphs[code];
  krel_pixel_surface &cell = glyph_cells[code];
  cell.width = glyph.GetWidth();
  cell.height = glyph.GetHeight();
  cell.stride = cell.width * 4;
  // A glyph whose pixels cannot be read keeps its cell size with no coverage, so that
  // it is still measured as the bitmap is.
  glyph_pixels[code].assign((size_t)cell.stride * cell.height, 0);
  // Taken after assign(), which may move the storage.
  cell.data = glyph_pixels[code].data();
  krel_bitmap_pixels pixels(glyph);
  if (pixels.ok() && pixels.surface().width == cell.width && pixels.surface().height == cell.height) {
    // Copied row by row, since the bitmap's rows may be spaced differently from the cell's.
    for (int y = 0; y < cell.height; ++y) memcpy(cell.pixel(0, y), pixels.surface().pixel(0, y), cell.stride);
  }
  cells.set_cell(code, &cell);
}

// A code outside 0 to 255, or one without a cell, measures 0 by 0; either pointer may be null.
void krel_font::get_glyph_size(int code, int *width, int *height) const {
  const krel_pixel_surface *cell = code >= 0 && code <= 255 ? cells.lookup((unsigned char)code) : nullptr;
  if (width) *width = cell ? cell->width : 0;
  if (height) *height = cell ? cell->height : 0;
}

void krel_font::GetTextExtent(const char *text, int *width, int *height) const {
  cells.text_extent(text, width, height);
}

// Adds up cell widths until they pass width - 2. With cells 8 wide and width 20 the limit is 18:
// two characters take 16, a third would make 24, so the answer is 2. The result is never below 1,
// even for null or empty text or a first character that is too wide, and never above 254.
int krel_font::chars_that_fit(const krel_font &font, const char *text, int width) {
  constexpr int most = 254;
  if (!text) return 1;
  size_t length = strnlen(text, most);
  int64_t extent = 0;
  for (size_t k = 1; k <= (size_t)most; ++k) {
    if (k <= length) {
      const krel_pixel_surface *cell = font.cells.lookup((unsigned char)text[k - 1]);
      if (cell) extent += cell->width;
    }
    if (extent > (int64_t)width - 2) return k == 1 ? 1 : (int)k - 1;
    if (k >= length) return (int)k;
  }
  return most;
}
