/*
 * Paints text on a ground of one known colour by copying glyph cells already mixed for that
 * colour, instead of mixing every pixel again. The text routine finds the pair for its font, text
 * colour and ground, has each glyph mixed into that pair on first use, then copies the ink columns
 * and rows that fall on the surface. The caller must pass the colour really lying under the text,
 * since ground pixels are copied along with the ink. Painting updates the cached pairs, so it
 * changes the object.
 */
#include "widgets/premixed_glyphs.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

bool in_byte_range(const krel_rgb &c) {
  return c.r >= 0 && c.r <= 255 && c.g >= 0 && c.g <= 255 && c.b >= 0 && c.b <= 255;
}

// A glyph row is a few pixels: a call of memcpy per row costs more than the copy.
void copy_row(uint32_t *to, const uint32_t *from, int64_t count) {
  int64_t i = 0;
#if defined(__SSE2__)
  for (; i + 4 <= count; i += 4)
    _mm_storeu_si128(reinterpret_cast<__m128i *>(to + i), _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + i)));
#endif
  for (; i < count; ++i) to[i] = from[i];
}

}  // namespace

// The returned reference holds its mixed glyphs only until a later miss reuses the slot. Slots are
// replaced in turn, however recently they were used, and the new array of 128 glyphs drops all
// that the old pair had mixed.
krel_premixed_glyphs::pair &krel_premixed_glyphs::pair_for(const krel_glyph_set &glyphs, const krel_rgb &fg,
                                                           const krel_rgb &ground) {
  auto matches = [&](const pair &p) { return p.glyphs == &glyphs && p.fg == fg && p.ground == ground; };
  if (last_used >= 0 && matches(pairs[last_used])) return pairs[last_used];
  for (int i = 0; i < pairs_kept; ++i)
    if (matches(pairs[i])) {
      last_used = i;
      return pairs[i];
    }
  last_used = next_replaced;
  next_replaced = (next_replaced + 1) % pairs_kept;
  pair &p = pairs[last_used];
  p.glyphs = &glyphs;
  p.fg = fg;
  p.ground = ground;
  p.mixed = std::make_unique<glyph[]>(128);
  return p;
}

// The version tells apart a cell set again at the same address. Height is checked through the
// pixel count: 8 by 16 and 16 by 8 both give 128 pixels, but the widths differ.
bool krel_premixed_glyphs::mixed_from(const glyph &g, const krel_pixel_surface &cell, uint64_t cell_version) {
  return g.cell == &cell && g.cell_data == cell.data && g.cell_version == cell_version && g.width == cell.width &&
         g.pixels.size() == static_cast<size_t>(cell.width) * static_cast<size_t>(cell.height);
}

const krel_premixed_glyphs::glyph &krel_premixed_glyphs::mixed_glyph(pair &p, int index, const krel_pixel_surface &cell,
                                                                     uint64_t cell_version) {
  glyph &g = p.mixed[index];
  if (mixed_from(g, cell, cell_version)) return g;
  g.cell = &cell;
  g.cell_data = cell.data;
  g.cell_version = cell_version;
  g.width = cell.width;
  g.pixels.assign(static_cast<size_t>(cell.width) * static_cast<size_t>(cell.height), 0);
  // An empty cell has nothing to draw, yet its key is stored, so it matches next time.
  if (!g.pixels.empty()) {
    // The glyph over a cell of the ground, by the very code that mixes it on the view.
    const krel_pixel_surface ground_cell{reinterpret_cast<uint8_t *>(g.pixels.data()), cell.width, cell.height,
                                         cell.width * 4};
    ground_cell.fill_rectangle(0, 0, cell.width - 1, cell.height - 1, p.ground);
    const char byte = static_cast<char>(index);
    ground_cell.text_transparent(*p.glyphs, &byte, 1, 0, 0, p.fg);
  }
  ++mixed_count;
  return g;
}

void krel_premixed_glyphs::text(const krel_pixel_surface &surface, const krel_glyph_set &glyphs, const char *text,
                                int64_t length, int x, int y, const krel_rgb &fg, const krel_rgb &ground) {
  if (!surface.data || !in_byte_range(fg) || !in_byte_range(ground)) {
    surface.text_transparent(glyphs, text, length, x, y, fg);
    return;
  }
  // Leaving before the pair lookup keeps text that cannot show from replacing a cached pair.
  if (!text || y > surface.height || x > surface.width) return;
  pair &p = pair_for(glyphs, fg, ground);
  const auto *bytes = reinterpret_cast<const unsigned char *>(text);
  // The pen is 64-bit, so adding up widths in a long text cannot overflow an int.
  int64_t pen = x;
  for (int64_t i = 0; i < length && pen < surface.width; ++i) {
    const int index = bytes[i] & 0x7F;
    const krel_pixel_surface *cell = glyphs.cells[index];
    if (!cell) continue;
    if (!glyphs.ink_known[index] || !cell->data) {
      surface.text_transparent(glyphs, text + i, 1, static_cast<int>(pen), y, fg);
      pen += cell->width;
      continue;
    }
    // Mixed already, but for the first painting of the glyph in this pair.
    const glyph &g = mixed_from(p.mixed[index], *cell, glyphs.cell_version[index])
                         ? p.mixed[index]
                         : mixed_glyph(p, index, *cell, glyphs.cell_version[index]);
    const krel_glyph_ink &ink = glyphs.ink[index];
    // With the pen at -3 and ink columns 1 to 7, the span -2 to 4 is clipped to 0 to 4, and the
    // copy starts at cell column 0 - (-3) = 3.
    int64_t x1 = std::max<int64_t>(pen + ink.left, 0), x2 = std::min<int64_t>(pen + ink.right, surface.width);
    const int64_t y1 = std::max<int64_t>(static_cast<int64_t>(y) + ink.top, 0),
                  y2 = std::min<int64_t>(static_cast<int64_t>(y) + ink.bottom, surface.height);
    if (x1 < x2) {
      // Within a glyph's cell the pixels beside its ink are the ground on both sides of
      // the copy.
      krel_widen_to_groups_of_four(&x1, &x2, std::max<int64_t>(pen, 0),
                                   std::min<int64_t>(pen + cell->width, surface.width));
      // Subtracting y turns a surface row into a cell row: with y = -2, surface row 0 reads cell
      // row 2.
      for (int64_t row = y1; row < y2; ++row)
        copy_row(reinterpret_cast<uint32_t *>(surface.pixel(static_cast<int>(x1), static_cast<int>(row))),
                 &g.pixels[static_cast<size_t>((row - y) * cell->width + (x1 - pen))], x2 - x1);
    }
    pen += cell->width;
  }
}
