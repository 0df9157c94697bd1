#pragma once
// A glyph set for the panel fuzz targets: every printable character is the same solid
// 5 x 9 cell, so text widths follow the character count and drawing needs no font.

#include <cstdint>
#include <vector>

#include "widgets/pixel_surface.h"

class fuzz_block_glyphs {
 public:
  fuzz_block_glyphs() : pixels(5 * 9 * 4, 255) {
    cell = {pixels.data(), 5, 9, 5 * 4};
    for (int code = 32; code < 127; ++code) glyphs.cells[code] = &cell;
  }
  std::vector<uint8_t> pixels;
  krel_pixel_surface cell;
  krel_glyph_set glyphs;
};
