/*
 * Wraps the toolkit bitmap in drawing calls that share one pattern: each opens the pixel storage
 * through a local krel_bitmap_pixels, passes its arguments to the surface found there, and ends
 * the access when the local goes out of scope. Calls with two bitmaps open the destination first
 * and stop if it is refused. The constructors and assignments take a full copy of the pixels, so
 * two krel_bitmap objects do not draw on the same storage by being copied from one another.
 */
#include "krel_bitmap.h"

#include <algorithm>

#include "bitmap_pixels.h"
#include "krel_font.h"

namespace {

// The largest side the client makes a bitmap with; anything beyond is a fault in the
// caller's arithmetic, and a bitmap of that size would take gigabytes.
constexpr int max_side = 16384;

// Zero and negative sides become 1, so a window without an area still gets a bitmap to draw on; a
// side of 20000 becomes 16384.
int bounded_side(int side) {
  return std::clamp(side, 1, max_side);
}

// Copying a wxBitmap normally shares its pixels by reference count, and a primitive writing into
// one would then change the other. Taking the full rectangle as a sub-bitmap makes separate pixels
// instead.
wxBitmap whole_copy(const wxBitmap &source) {
  // An invalid bitmap has no size to take a rectangle from, so the result is an invalid bitmap
  // too.
  if (!source.IsOk()) return wxBitmap();
  return source.GetSubBitmap(wxRect(0, 0, source.GetWidth(), source.GetHeight()));
}

// Images without alpha (and with a mask at most) become 32-bit bitmaps with alpha, so
// that the primitives can draw on them.
wxBitmap from_image(const wxImage &image) {
  if (!image.IsOk()) return wxBitmap();
  if (image.HasAlpha()) return wxBitmap(image);
  // InitAlpha changes the image, so it works on a copy of the caller's. It makes masked pixels
  // transparent and the others opaque, and it must not be called on an image that already has
  // alpha, which is why those return above.
  wxImage with_alpha = image.Copy();
  with_alpha.InitAlpha();
  return wxBitmap(with_alpha);
}

}  // namespace

krel_bitmap::krel_bitmap() : krel_bitmap(16, 16) {}

// The sides are bounded before the base class sees them, so the bitmap can be smaller than asked
// for: read GetWidth and GetHeight back instead of relying on the arguments.
krel_bitmap::krel_bitmap(int width, int height) : wxBitmap(bounded_side(width), bounded_side(height), 32) {
  UseAlpha(true);
  ClearAlpha();
}

// An invalid image gives an invalid bitmap, not the 16 by 16 one of the default constructor.
krel_bitmap::krel_bitmap(const wxImage &image) : wxBitmap(from_image(image)) {}

krel_bitmap::krel_bitmap(const wxBitmap &source) : wxBitmap(whole_copy(source)) {}

// The cast selects the wxBitmap constructor, which makes the full copy; without it this
// constructor would delegate to itself.
krel_bitmap::krel_bitmap(const krel_bitmap &source) : krel_bitmap(static_cast<const wxBitmap &>(source)) {}

// Self-assignment is skipped because the copy would be wasted. Assigning an invalid bitmap leaves
// this one invalid.
krel_bitmap &krel_bitmap::operator=(const wxBitmap &source) {
  if (this != &source) wxBitmap::operator=(whole_copy(source));
  return *this;
}

// The cast picks the wxBitmap overload above; without it the operator would call itself without
// end.
krel_bitmap &krel_bitmap::operator=(const krel_bitmap &source) {
  return *this = static_cast<const wxBitmap &>(source);
}

krel_bitmap::~krel_bitmap() = default;

int krel_bitmap::GetHeight() const {
  return wxBitmap::GetHeight();
}

int krel_bitmap::GetWidth() const {
  return wxBitmap::GetWidth();
}

// Either pointer may be null when the caller wants only one side.
void krel_bitmap::GetSize(int *width, int *height) const {
  if (width) *width = GetWidth();
  if (height) *height = GetHeight();
}

// Opens and gives back the storage for a single pixel. A loop over many pixels pays for that each
// time, so shapes belong in a surface method that runs under one access.
void krel_bitmap::SetPixel(int x, int y, const krel_rgb &color) {
  krel_bitmap_pixels access(*this);
  access.surface().set_pixel(x, y, color);
}

void krel_bitmap::SetPixelRGB(int x, int y, int r, int g, int b) {
  SetPixel(x, y, krel_rgb{r, g, b});
}

void krel_bitmap::SetPixelMax(int x, int y, const krel_rgb &color) {
  krel_bitmap_pixels access(*this);
  access.surface().set_pixel_max(x, y, color);
}

void krel_bitmap::SetPixelMaxRGB(int x, int y, int r, int g, int b) {
  SetPixelMax(x, y, krel_rgb{r, g, b});
}

void krel_bitmap::ClearAlpha() {
  krel_bitmap_pixels access(*this, "ClearAlpha");
  access.surface().clear_alpha();
}

void krel_bitmap::Clear(const krel_rgb &color) {
  krel_bitmap_pixels access(*this, "Clear");
  access.surface().clear(color);
}

// The line drawers go through the single-pixel setters, which never log; they take
// the storage once for the whole call.
void krel_bitmap::DrawBorder(const krel_rgb &color) {
  krel_bitmap_pixels access(*this);
  access.surface().draw_border(color);
}

void krel_bitmap::DrawEdges(int flags, const krel_rgb *outer, const krel_rgb *inner) {
  krel_bitmap_pixels access(*this);
  access.surface().draw_edges(flags, outer, inner);
}

void krel_bitmap::DrawBevel(const krel_rgb &color, int style) {
  krel_bitmap_pixels access(*this, "DrawBevel");
  access.surface().bevel(color, style);
}

// Both steps run under one access. The bevel has to follow the clear, which would otherwise paint
// over it.
void krel_bitmap::FillBevel(const krel_rgb &color, int style) {
  krel_bitmap_pixels access(*this, "FillBevel");
  access.surface().clear(color);
  if (style != 0) access.surface().bevel(color, style);
}

// Measuring depends on the font alone, so the pixel storage is not opened.
void krel_bitmap::GetTextExtent(const krel_font &font, const char *text, int *width, int *height) const {
  font.GetTextExtent(text, width, height);
}

void krel_bitmap::DrawTextGlyph(const krel_bitmap &glyph, int x, int y, const krel_rgb &fg, const krel_rgb &bg) {
  krel_bitmap_pixels dest(*this, "DrawTextGlyph", "dest");
  if (!dest.ok()) return;
  // The source is opened only once the destination is known to be usable. It needs no test of its
  // own, since a refused storage still offers an empty surface.
  krel_bitmap_pixels source(glyph, "DrawTextGlyph", "src");
  dest.surface().glyph_opaque(source.surface(), x, y, fg, bg);
}

void krel_bitmap::DrawTextGlyphTransparent(const krel_bitmap &glyph, int x, int y, const krel_rgb &fg) {
  krel_bitmap_pixels dest(*this, "DrawTextGlyphTransparent", "dest");
  if (!dest.ok()) return;
  krel_bitmap_pixels source(glyph, "DrawTextGlyphTransparent", "src");
  dest.surface().glyph_transparent(source.surface(), x, y, fg);
}

// The glyphs come from the font's own copy of their pixels, so a whole text takes the
// toolkit's storage once, for the destination only.
void krel_bitmap::DrawTextOpaque(const krel_font &font, const char *text, int x, int y, const krel_rgb &fg,
                                 const krel_rgb &bg) {
  // Text starting beyond the right or bottom side cannot show, so the storage is not opened for
  // it: with a width of 100, x = 101 returns here, while x = 100 goes on and is clipped. Negative
  // positions also go on, because later glyphs may reach into the bitmap.
  if (!text || y > GetHeight() || x > GetWidth()) return;
  krel_bitmap_pixels access(*this, "DrawTextGlyph", "dest");
  access.surface().text_opaque(font.glyph_set(), text, x, y, fg, bg);
}

void krel_bitmap::DrawText(const krel_font &font, const char *text, int x, int y, const krel_rgb &fg) {
  if (!text || y > GetHeight() || x > GetWidth()) return;
  // The access carries the name of the single-glyph call, not of this method.
  krel_bitmap_pixels access(*this, "DrawTextGlyphTransparent", "dest");
  access.surface().text_transparent(font.glyph_set(), text, x, y, fg);
}

void krel_bitmap::DrawBitmapIgnoreAlpha(const krel_bitmap &source, int x, int y) {
  krel_bitmap_pixels dest(*this, "DrawBitmapIgnoreAlpha", "dest");
  if (!dest.ok()) return;
  krel_bitmap_pixels from(source, "DrawBitmapIgnoreAlpha", "src");
  dest.surface().blit(from.surface(), x, y);
}

void krel_bitmap::DrawBitmapUseAlpha(const krel_bitmap &source, int x, int y) {
  krel_bitmap_pixels dest(*this, "DrawBitmapUseAlpha", "dest");
  if (!dest.ok()) return;
  krel_bitmap_pixels from(source, "DrawBitmapUseAlpha", "src");
  dest.surface().blit_scaled_by_alpha(from.surface(), x, y);
}

void krel_bitmap::DrawFilledRectangle(int x1, int y1, int x2, int y2, const krel_rgb &color) {
  krel_bitmap_pixels access(*this, "DrawFilledRectangle");
  access.surface().fill_rectangle(x1, y1, x2, y2, color);
}

void krel_bitmap::DrawXGradientRectangle(int x1, int y1, int x2, int y2, const krel_rgb &from, const krel_rgb &to) {
  krel_bitmap_pixels access(*this, "DrawXGradientRectangle");
  access.surface().x_gradient_rectangle(x1, y1, x2, y2, from, to);
}

void krel_bitmap::DrawYGradientRectangle(int x1, int y1, int x2, int y2, const krel_rgb &from, const krel_rgb &to) {
  krel_bitmap_pixels access(*this, "DrawYGradientRectangle");
  access.surface().y_gradient_rectangle(x1, y1, x2, y2, from, to);
}

void krel_bitmap::DrawGradientRectangle(int x1, int y1, int x2, int y2, const krel_rgb &top_left,
                                        const krel_rgb &top_right, const krel_rgb &bottom_left,
                                        const krel_rgb &bottom_right) {
  krel_bitmap_pixels access(*this, "DrawGradientRectangle");
  access.surface().gradient_rectangle(x1, y1, x2, y2, top_left, top_right, bottom_left, bottom_right);
}

void krel_bitmap::DrawFilledCircle(int cx, int cy, const krel_rgb &color, float radius) {
  krel_bitmap_pixels access(*this, "DrawFilledCircle");
  access.surface().filled_circle(cx, cy, color, radius);
}

// The overloads differ in argument order: a leading colour means a float centre, leading
// coordinates an integer one. A call with 8.5f, 8.5f before the colour still compiles, but its
// centre is cut to 8, 8. DrawCircle has the same pair.
void krel_bitmap::DrawFilledCircle(const krel_rgb &color, float cx, float cy, float radius) {
  krel_bitmap_pixels access(*this, "DrawFilledCircle");
  access.surface().filled_circle(color, cx, cy, radius);
}

void krel_bitmap::DrawCircle(int cx, int cy, const krel_rgb &color, float radius) {
  krel_bitmap_pixels access(*this);
  access.surface().circle(cx, cy, color, radius);
}

void krel_bitmap::DrawCircle(const krel_rgb &color, float cx, float cy, float radius) {
  krel_bitmap_pixels access(*this);
  access.surface().circle(color, cx, cy, radius);
}

void krel_bitmap::DrawLine(int x1, int y1, int x2, int y2, const krel_rgb &color) {
  krel_bitmap_pixels access(*this);
  access.surface().line(x1, y1, x2, y2, color);
}

void krel_bitmap::DrawGradientLine(int x1, int y1, int x2, int y2, const krel_rgb &from, const krel_rgb &to) {
  krel_bitmap_pixels access(*this);
  access.surface().gradient_line(x1, y1, x2, y2, from, to);
}

// A refused storage still gets the point-count check (on an empty surface), so a bad
// count is reported whether or not the bitmap can be drawn on.
void krel_bitmap::DrawPolygon(int count, const krel_point *points, int dx, int dy, const krel_rgb &outline,
                              const krel_rgb &fill) {
  // An early return on a refused storage, as the two-bitmap calls have, would lose the point-count
  // check.
  krel_bitmap_pixels access(*this);
  access.surface().polygon(count, points, dx, dy, outline, fill);
}
