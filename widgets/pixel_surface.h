#pragma once
// The client's drawing primitives on plain pixel memory: rows of 4-byte pixels in the
// order red, green, blue, alpha, row 0 at the top, `stride` bytes from one row to the
// next. A `krel_bitmap` lends its storage out as such a surface for the length of one
// call; the glyph cells of a font are kept as surfaces too. Every primitive clips
// silently and uses integer arithmetic with the rounding each one documents, so the
// same call always writes the same bytes. A surface with no data (or a zero size) draws
// nothing. Colours are stored by their low 8 bits.
//
// Coordinates may lie anywhere in the int range: loops run over the visible part only,
// so no coordinate or radius can make a call walk far beyond the surface.

#include <cstdint>

#include "krel_rgb.h"

struct krel_pixel_surface;

// A polygon corner.
struct krel_point {
  int32_t x;
  int32_t y;
};

// The part of a glyph cell that holds any coverage: columns left..right - 1 and rows
// top..bottom - 1 of the cell (empty when left >= right).
struct krel_glyph_ink {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

// The glyph cells of one font, by glyph index 0..127; null where the font has no glyph.
// Every caller folds a text byte to its glyph through lookup(), so drawing and measuring
// always agree on which bytes have a glyph and how wide they are.
struct krel_glyph_set {
  const krel_pixel_surface *cells[128] = {};
  // Where each glyph has coverage, when known (set_cell): transparent text then walks
  // only those pixels, since a pixel without coverage is left as it is anyway.
  krel_glyph_ink ink[128] = {};
  bool ink_known[128] = {};
  // Which setting of each cell is in place: every set_cell gives a number no cell of any
  // set had before, so a cell set again at the same address (a font re-rendered in
  // place) is told from the one before it.
  uint64_t cell_version[128] = {};

  // Puts a cell in place (null removes it) and measures its ink. The cell's pixels must
  // not change afterwards without setting it again.
  void set_cell(int index, const krel_pixel_surface *cell);

  // The glyph of a byte of text: bytes 128..255 use the glyph of their low 7 bits.
  const krel_pixel_surface *lookup(unsigned char byte) const { return cells[byte & 0x7F]; }
  // Sum of the glyph widths of the bytes of text and the height of the last byte that
  // has a glyph (0 when none). A null text leaves both outputs untouched; otherwise both
  // are written (either pointer may be null).
  void text_extent(const char *text, int *width, int *height) const;
};

// Widens the columns [*x1, *x2) to a multiple of four pixels within [lowest, highest),
// to the right where there is room, else to the left; leaves them as they are where
// neither fits. Text painting copies or mixes a glyph's ink in whole groups of four.
void krel_widen_to_groups_of_four(int64_t *x1, int64_t *x2, int64_t lowest, int64_t highest);

struct krel_pixel_surface {
  uint8_t *data = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;

  // Most points a polygon may have.
  static constexpr int max_polygon_points = 1000;

  uint8_t *pixel(int x, int y) const { return data + (int64_t)y * stride + (int64_t)x * 4; }
  bool contains(int64_t x, int64_t y) const { return data && x >= 0 && y >= 0 && x < width && y < height; }

  // Single pixels; alpha unchanged; coordinates outside are ignored.
  void set_pixel(int64_t x, int64_t y, const krel_rgb &color) const;
  // Each channel becomes the larger of the stored byte and the given value.
  void set_pixel_max(int64_t x, int64_t y, const krel_rgb &color) const;

  void clear_alpha() const;
  // Every pixel (r, g, b, 255).
  void clear(const krel_rgb &color) const;
  // A one-pixel frame along the edges in the colour, with black corner pixels.
  void draw_border(const krel_rgb &color) const;
  // Bevel lines; flags are those of krel_bitmap (1 top, 2 right, 4 bottom, 8 left). A null
  // colour takes the other one; both null give a white outer and a grey inner line.
  void draw_edges(int flags, const krel_rgb *outer, const krel_rgb *inner) const;

  // A two-pixel bevel along the edges of the whole surface: style 1 raised (light top
  // and left, dark bottom and right), any other style sunken (the other way about).
  // Per channel c, light is (3c + 96) / 2 (255 once 3c + 96 exceeds 511), dark c / 2.
  // The top-left pixel is left as it was.
  void bevel(const krel_rgb &color, int style) const;

  // Corners in any order, both included. Filled shapes set alpha 255; gradients keep it.
  void fill_rectangle(int x1, int y1, int x2, int y2, const krel_rgb &color) const;
  // Gradients add one step before the first visible column (row) and never reach `to`.
  void x_gradient_rectangle(int x1, int y1, int x2, int y2, const krel_rgb &from, const krel_rgb &to) const;
  void y_gradient_rectangle(int x1, int y1, int x2, int y2, const krel_rgb &from, const krel_rgb &to) const;
  void gradient_rectangle(int x1, int y1, int x2, int y2, const krel_rgb &top_left, const krel_rgb &top_right,
                          const krel_rgb &bottom_left, const krel_rgb &bottom_right) const;

  // Discs and outlines. The integer-centre forms draw nothing for a radius above 44000
  // and a single pixel for a negative one; the float-centre forms treat a negative
  // radius as 0 and draw nothing above 1e12 or for a centre or radius that is not finite.
  void filled_circle(int cx, int cy, const krel_rgb &color, float radius) const;
  void filled_circle(const krel_rgb &color, float cx, float cy, float radius) const;
  void circle(int cx, int cy, const krel_rgb &color, float radius) const;
  void circle(const krel_rgb &color, float cx, float cy, float radius) const;

  // Bresenham line, both end points included.
  void line(int64_t x1, int64_t y1, int64_t x2, int64_t y2, const krel_rgb &color) const;
  // A line from (x1, y1) to (x2, y2) whose first pixel is exactly `from`.
  void gradient_line(int x1, int y1, int x2, int y2, const krel_rgb &from, const krel_rgb &to) const;
  // Scan-line fill of the closed point list moved by (dx, dy), then its outline. Fewer
  // than 3 or more than max_polygon_points points log an error (debug level above 0) and
  // draw nothing; the count is checked even on a surface without data.
  void polygon(int count, const krel_point *points, int dx, int dy, const krel_rgb &outline,
               const krel_rgb &fill) const;

  // One glyph cell (white text on black; its green byte is the coverage) placed at
  // (x, y): opaque mixes fg over bg, transparent mixes fg over the pixels already there.
  void glyph_opaque(const krel_pixel_surface &glyph, int x, int y, const krel_rgb &fg, const krel_rgb &bg) const;
  void glyph_transparent(const krel_pixel_surface &glyph, int x, int y, const krel_rgb &fg) const;
  // A text from the glyphs of a font, left to right from (x, y); bytes without a glyph
  // neither draw nor advance. Nothing when text is null, y > height or x > width.
  void text_opaque(const krel_glyph_set &glyphs, const char *text, int x, int y, const krel_rgb &fg,
                   const krel_rgb &bg) const;
  void text_transparent(const krel_glyph_set &glyphs, const char *text, int x, int y, const krel_rgb &fg) const;
  // The same for the first length bytes of text (which need no terminator).
  void text_opaque(const krel_glyph_set &glyphs, const char *text, int64_t length, int x, int y, const krel_rgb &fg,
                   const krel_rgb &bg) const;
  void text_transparent(const krel_glyph_set &glyphs, const char *text, int64_t length, int x, int y,
                        const krel_rgb &fg) const;

  // Blits of a whole source placed at (x, y): all four bytes copied, or each colour
  // channel scaled by the source alpha (channel * alpha >> 8) with the destination's
  // alpha kept.
  void blit(const krel_pixel_surface &source, int x, int y) const;
  void blit_scaled_by_alpha(const krel_pixel_surface &source, int x, int y) const;
};
