#pragma once
// The drawing surface of every owner-drawn window: a toolkit bitmap of 32 bits per
// pixel with alpha, drawn on only by the program's own primitives, which write the
// pixel bytes (red, green, blue, alpha) directly. The toolkit only creates the bitmap,
// lends out its pixel storage for the length of one call, and copies the finished
// bitmap to the screen. Everything clips silently; nothing is anti-aliased except
// what the glyphs of a font carry. Main thread only.

#include <wx/bitmap.h>
#include <wx/image.h>

#include <cstdint>

#include "krel_rgb.h"
#include "pixel_surface.h"

class krel_font;

class krel_bitmap : public wxBitmap {
 public:
  // Edge flags of DrawEdges.
  enum { edge_top = 1, edge_right = 2, edge_bottom = 4, edge_left = 8 };

  krel_bitmap();
  krel_bitmap(int width, int height);
  explicit krel_bitmap(const wxImage &image);
  explicit krel_bitmap(const wxBitmap &source);
  krel_bitmap(const krel_bitmap &source);
  krel_bitmap &operator=(const wxBitmap &source);
  krel_bitmap &operator=(const krel_bitmap &source);
  ~krel_bitmap() override;

  int GetHeight() const override;
  int GetWidth() const override;
  void GetSize(int *width, int *height) const;

  void SetPixel(int x, int y, const krel_rgb &color);
  void SetPixelRGB(int x, int y, int r, int g, int b);
  void SetPixelMax(int x, int y, const krel_rgb &color);
  void SetPixelMaxRGB(int x, int y, int r, int g, int b);

  void ClearAlpha();
  void Clear(const krel_rgb &color);
  void DrawBorder(const krel_rgb &color);
  void DrawEdges(int flags, const krel_rgb *outer, const krel_rgb *inner);
  // The button faces: DrawBevel is krel_pixel_surface::bevel; FillBevel clears to the
  // colour first and draws the bevel unless the style is 0.
  void DrawBevel(const krel_rgb &color, int style);
  void FillBevel(const krel_rgb &color, int style);

  void GetTextExtent(const krel_font &font, const char *text, int *width, int *height) const;
  void DrawTextGlyph(const krel_bitmap &glyph, int x, int y, const krel_rgb &fg, const krel_rgb &bg);
  void DrawTextGlyphTransparent(const krel_bitmap &glyph, int x, int y, const krel_rgb &fg);
  void DrawTextOpaque(const krel_font &font, const char *text, int x, int y, const krel_rgb &fg, const krel_rgb &bg);
  void DrawText(const krel_font &font, const char *text, int x, int y, const krel_rgb &fg);

  void DrawBitmapIgnoreAlpha(const krel_bitmap &source, int x, int y);
  void DrawBitmapUseAlpha(const krel_bitmap &source, int x, int y);

  void DrawFilledRectangle(int x1, int y1, int x2, int y2, const krel_rgb &color);
  void DrawXGradientRectangle(int x1, int y1, int x2, int y2, const krel_rgb &from, const krel_rgb &to);
  void DrawYGradientRectangle(int x1, int y1, int x2, int y2, const krel_rgb &from, const krel_rgb &to);
  void DrawGradientRectangle(int x1, int y1, int x2, int y2, const krel_rgb &top_left, const krel_rgb &top_right,
                             const krel_rgb &bottom_left, const krel_rgb &bottom_right);
  void DrawFilledCircle(int cx, int cy, const krel_rgb &color, float radius);
  void DrawFilledCircle(const krel_rgb &color, float cx, float cy, float radius);
  void DrawCircle(int cx, int cy, const krel_rgb &color, float radius);
  void DrawCircle(const krel_rgb &color, float cx, float cy, float radius);
  void DrawLine(int x1, int y1, int x2, int y2, const krel_rgb &color);
  void DrawGradientLine(int x1, int y1, int x2, int y2, const krel_rgb &from, const krel_rgb &to);
  void DrawPolygon(int count, const krel_point *points, int dx, int dy, const krel_rgb &outline, const krel_rgb &fill);
};
