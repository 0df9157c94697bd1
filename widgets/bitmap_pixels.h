#pragma once
// A bitmap's pixel storage as a plain surface, lent by the toolkit for the life of one
// object (make it on the stack, around one drawing call). The toolkit lends the storage
// only for a valid bitmap with an alpha channel; when it refuses, the surface is empty,
// every primitive draws nothing on it and, when the caller names its operation, one
// line "Error in krel_bitmap::<operation>(), pixel data [<which> ]failed?" is logged
// (debug level above 1).

#include <wx/bitmap.h>
#include <wx/rawbmp.h>

#include <optional>

#include "pixel_surface.h"

class krel_bitmap_pixels {
 public:
  explicit krel_bitmap_pixels(const wxBitmap &bitmap, const char *operation = nullptr, const char *which = nullptr);
  krel_bitmap_pixels(const krel_bitmap_pixels &) = delete;
  krel_bitmap_pixels &operator=(const krel_bitmap_pixels &) = delete;

  bool ok() const { return pixels.data != nullptr; }
  const krel_pixel_surface &surface() const { return pixels; }

 private:
  std::optional<wxAlphaPixelData> data;
  krel_pixel_surface pixels;
};
