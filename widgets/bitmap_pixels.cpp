#include "bitmap_pixels.h"

#include "runtime/logfile.h"
#include "runtime/report.h"

static_assert(wxAlphaPixelFormat::RED == 0 && wxAlphaPixelFormat::GREEN == 1 && wxAlphaPixelFormat::BLUE == 2 &&
                  wxAlphaPixelFormat::ALPHA == 3,
              "the drawing primitives write pixels as red, green, blue, alpha");

krel_bitmap_pixels::krel_bitmap_pixels(const wxBitmap &bitmap, const char *operation, const char *which) {
  // Asking for the storage of an invalid bitmap would trip a toolkit assertion.
  if (bitmap.IsOk()) {
    // The toolkit's raw access needs a non-const bitmap; a const source is only read.
    data.emplace(const_cast<wxBitmap &>(bitmap));
    if (*data && data->GetRowStride() >= data->GetWidth() * 4) {
      pixels.data = reinterpret_cast<uint8_t *>(&data->GetPixels().Data());
      pixels.width = data->GetWidth();
      pixels.height = data->GetHeight();
      pixels.stride = data->GetRowStride();
    }
  }
  if (ok() || !operation || krel_debug_level <= 1) return;
  if (which)
    krel_log_printf("Error in krel_bitmap::%s(), pixel data %s failed?\n", operation, which);
  else
    krel_log_printf("Error in krel_bitmap::%s(), pixel data failed?\n", operation);
}
