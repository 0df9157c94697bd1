#include "screen_copy.h"

#include <wx/graphics.h>
#include <wx/image.h>

#include <memory>

#include "bitmap_pixels.h"

namespace {

// The image the pixels pass through, kept between copies so that a window repainting
// at one size does not allocate a frame's worth of memory each time.
wxImage &scratch_image(int width, int height) {
  static wxImage *image = new wxImage();
  if (!image->IsOk() || image->GetWidth() != width || image->GetHeight() != height) image->Create(width, height, false);
  return *image;
}

}  // namespace

void krel_copy_to_window(wxWindowDC &dc, const krel_bitmap &bitmap, int x, int y) {
  krel_bitmap_pixels pixels(bitmap);
  std::unique_ptr<wxGraphicsContext> context(pixels.ok() ? wxGraphicsContext::Create(dc) : nullptr);
  if (!context) {
    if (bitmap.IsOk()) dc.DrawBitmap(bitmap, x, y, false);
    return;
  }
  const krel_pixel_surface &s = pixels.surface();
  wxImage &image = scratch_image(s.width, s.height);
  unsigned char *rgb = image.GetData();
  for (int row = 0; row < s.height; ++row) {
    const uint8_t *p = s.pixel(0, row);
    for (int column = 0; column < s.width; ++column, p += 4, rgb += 3) {
      rgb[0] = p[0];
      rgb[1] = p[1];
      rgb[2] = p[2];
    }
  }
  wxGraphicsBitmap copy = context->CreateBitmapFromImage(image);
  context->DrawBitmap(copy, x, y, s.width, s.height);
}
