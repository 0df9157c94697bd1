#pragma once
// Glyphs mixed ahead of time over a plain ground, for a text view's rows.
//
// A text view erases a row to its background colour before it paints the row's text, so
// every pixel under a glyph is that colour when the glyph is mixed over it. The mix then
// depends only on the glyph, the text colour and the background: each glyph is mixed
// once per pair of colours (by krel_pixel_surface::text_transparent itself, over a cell
// of the background colour), and painting copies the rows of its ink. The pixels come
// out exactly as text_transparent leaves them over that background.
//
// A few pairs of colours are kept, the oldest replaced; a glyph is mixed when it is
// first painted in a pair. A glyph set whose cells are set again (a new font, even one
// rendered into the same cells) is noticed per glyph and mixed again. GUI thread only,
// like the view that owns it.

#include <cstdint>
#include <memory>
#include <vector>

#include "widgets/krel_rgb.h"
#include "widgets/pixel_surface.h"

class krel_premixed_glyphs {
 public:
  static constexpr int pairs_kept = 16;

  // Paints the first length bytes of text from (x, y) as
  // surface.text_transparent(glyphs, text, length, x, y, fg) would where every pixel
  // under the glyphs' ink has the colour ground (as fill_rectangle writes it).
  void text(const krel_pixel_surface &surface, const krel_glyph_set &glyphs, const char *text, int64_t length, int x,
            int y, const krel_rgb &fg, const krel_rgb &ground);

  // Glyphs mixed so far (for tests).
  int64_t glyphs_mixed() const { return mixed_count; }

 private:
  struct glyph {
    // The cell it was mixed from; another cell at its index is mixed again.
    const krel_pixel_surface *cell = nullptr;
    const uint8_t *cell_data = nullptr;
    uint64_t cell_version = 0;
    int width = 0;
    std::vector<uint32_t> pixels;
  };
  struct pair {
    const krel_glyph_set *glyphs = nullptr;
    krel_rgb fg{-1, -1, -1};
    krel_rgb ground{-1, -1, -1};
    // 128 glyphs, made with the pair: a view that never paints holds none.
    std::unique_ptr<glyph[]> mixed;
  };

  pair &pair_for(const krel_glyph_set &glyphs, const krel_rgb &fg, const krel_rgb &ground);
  const glyph &mixed_glyph(pair &p, int index, const krel_pixel_surface &cell, uint64_t cell_version);
  // Whether g was mixed from this setting of cell.
  static bool mixed_from(const glyph &g, const krel_pixel_surface &cell, uint64_t cell_version);

  pair pairs[pairs_kept];
  int next_replaced = 0;
  int last_used = -1;
  int64_t mixed_count = 0;
};
