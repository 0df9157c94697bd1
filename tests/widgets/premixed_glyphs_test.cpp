#include "widgets/premixed_glyphs.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// A surface over memory of its own, filled with one colour as a view erases its rows.
struct plain_canvas {
  plain_canvas(int width, int height, const krel_rgb &ground)
      : pixels((size_t)width * height, 0x5a5a5a5au),
        s{reinterpret_cast<uint8_t *>(pixels.data()), width, height, width * 4} {
    s.fill_rectangle(0, 0, width - 1, height - 1, ground);
  }
  std::vector<uint32_t> pixels;
  krel_pixel_surface s;
};

// Glyph cells of 1..12 x 1..16 pixels with coverage in a random box, some with none,
// some left unmeasured (no ink known) and some indexes without a cell.
struct random_font {
  explicit random_font(std::mt19937 &random) {
    auto below = [&random](int n) { return (int)(random() % (uint32_t)n); };
    for (int index = 0; index < 128; ++index) {
      if (below(10) == 0) continue;
      const int w = 1 + below(12), h = 1 + below(16);
      cells.push_back(std::make_unique<plain_canvas>(w, h, krel_rgb{0, 0, 0}));
      const krel_pixel_surface &cell = cells.back()->s;
      const int left = below(w), top = below(h), right = left + below(w - left + 1), bottom = top + below(h - top + 1);
      for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) cell.set_pixel(x, y, {0, below(4) == 0 ? 0 : below(256), 0});
      if (below(8) == 0)
        set.cells[index] = &cell;
      else
        set.set_cell(index, &cell);
    }
  }
  std::vector<std::unique_ptr<plain_canvas>> cells;
  krel_glyph_set set;
};

// Over a plain ground the mixed-ahead glyphs leave every pixel as transparent text
// does: any text, place, text colour (in range or not) and ground, many pairs in turn.
TEST(PremixedGlyphs, PaintExactlyAsTransparentTextOverThePlainGround) {
  std::mt19937 random(20261213);
  auto below = [&random](int n) { return (int)(random() % (uint32_t)n); };
  random_font font(random);
  const krel_rgb colours[] = {{255, 255, 255}, {0, 0, 0},     {170, 0, 170},   {1, 254, 128}, {64, 64, 64},
                              {200, 200, 40},  {40, 40, 40},  {-3, 300, 40},   {256, 0, -1},  {0, 170, 170},
                              {85, 255, 85},   {255, 85, 85}, {0, 0, 204},     {170, 136, 0}, {96, 96, 96},
                              {10, 20, 30},    {30, 20, 10},  {250, 250, 250}, {1, 1, 1},     {128, 128, 128}};
  const int colour_count = (int)(sizeof colours / sizeof colours[0]);
  krel_premixed_glyphs premixed;
  for (int trial = 0; trial < 600; ++trial) {
    std::string text;
    for (int n = below(40); n > 0; --n) text += (char)(below(4) == 0 ? below(256) : 32 + below(95));
    const krel_rgb &fg = colours[below(colour_count)];
    const krel_rgb &ground = colours[below(colour_count)];
    const int x = below(100) - 20, y = below(40) - 12;
    plain_canvas ahead(80, 24, ground), mixed(80, 24, ground);
    premixed.text(ahead.s, font.set, text.c_str(), (int64_t)text.size(), x, y, fg, ground);
    mixed.s.text_transparent(font.set, text.c_str(), (int64_t)text.size(), x, y, fg);
    ASSERT_EQ(ahead.pixels, mixed.pixels)
        << "trial " << trial << " at " << x << "," << y << " colour " << fg.r << "," << fg.g << "," << fg.b << " over "
        << ground.r << "," << ground.g << "," << ground.b;
  }
}

// Each glyph is mixed once per pair of colours, however often it is painted; a cell
// replaced at its index (a new font), or set again after its pixels were rendered anew
// in place, is mixed again, and paints as the new cell does.
TEST(PremixedGlyphs, MixEachGlyphOncePerPairAndAgainWhenItsCellIsReplaced) {
  std::mt19937 random(7);
  random_font font(random);
  krel_premixed_glyphs premixed;
  const krel_rgb fg{170, 0, 0}, ground{0, 0, 0};
  plain_canvas view(200, 20, ground);
  premixed.text(view.s, font.set, "abcabc", 6, 0, 0, fg, ground);
  const int64_t first = premixed.glyphs_mixed();
  EXPECT_LE(first, 3);
  for (int i = 0; i < 5; ++i) premixed.text(view.s, font.set, "cab", 3, 0, 0, fg, ground);
  EXPECT_EQ(premixed.glyphs_mixed(), first);
  premixed.text(view.s, font.set, "a", 1, 0, 0, {0, 170, 0}, ground);
  EXPECT_EQ(premixed.glyphs_mixed(), first + (font.set.ink_known['a'] ? 1 : 0));

  plain_canvas wide(9, 12, {0, 0, 0});
  wide.s.fill_rectangle(1, 1, 7, 10, {0, 200, 0});
  font.set.set_cell('a', &wide.s);
  plain_canvas ahead(40, 16, ground), mixed(40, 16, ground);
  premixed.text(ahead.s, font.set, "aa", 2, 3, 2, fg, ground);
  mixed.s.text_transparent(font.set, "aa", 2, 3, 2, fg);
  EXPECT_EQ(ahead.pixels, mixed.pixels);

  // A font rendered again into the same cell: the same surface and pixel memory with
  // other pixels, set again.
  wide.s.fill_rectangle(0, 0, 8, 11, {0, 0, 0});
  wide.s.fill_rectangle(3, 2, 5, 9, {0, 90, 0});
  font.set.set_cell('a', &wide.s);
  plain_canvas again(40, 16, ground), again_mixed(40, 16, ground);
  premixed.text(again.s, font.set, "aa", 2, 3, 2, fg, ground);
  again_mixed.s.text_transparent(font.set, "aa", 2, 3, 2, fg);
  EXPECT_EQ(again.pixels, again_mixed.pixels);
}

}  // namespace
