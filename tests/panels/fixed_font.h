#pragma once
// A font for tests that need no display: every printable character is a solid cell
// 7 pixels wide and 12 high, so text widths are 7 per character. And a plain pixel
// buffer to draw on.

#include <cstdint>
#include <vector>

#include "widgets/pixel_surface.h"

class fixed_font {
 public:
  static constexpr int char_width = 7;
  static constexpr int char_height = 12;

  fixed_font() : pixels(char_width * char_height * 4, 255) {
    cell.data = pixels.data();
    cell.width = char_width;
    cell.height = char_height;
    cell.stride = char_width * 4;
    for (int code = 32; code < 127; ++code) glyphs.cells[code] = &cell;
  }
  fixed_font(const fixed_font &) = delete;
  fixed_font &operator=(const fixed_font &) = delete;

  const krel_glyph_set &glyph_set() const { return glyphs; }

 private:
  std::vector<uint8_t> pixels;
  krel_pixel_surface cell;
  krel_glyph_set glyphs;
};

class test_canvas {
 public:
  test_canvas(int width, int height) : bytes((size_t)width * height * 4, 0) {
    pixels.data = bytes.data();
    pixels.width = width;
    pixels.height = height;
    pixels.stride = width * 4;
  }
  test_canvas(const test_canvas &) = delete;
  test_canvas &operator=(const test_canvas &) = delete;

  const krel_pixel_surface &surface() const { return pixels; }
  krel_rgb at(int x, int y) const {
    const uint8_t *p = pixels.pixel(x, y);
    return {p[0], p[1], p[2]};
  }
  const std::vector<uint8_t> &data() const { return bytes; }

 private:
  std::vector<uint8_t> bytes;
  krel_pixel_surface pixels;
};

inline std::ostream &operator<<(std::ostream &out, const krel_rgb &c) {
  return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}
