// The drawing primitives on plain pixel memory, checked on the bytes they write: fills
// and gradients with their rounding, lines, circles and polygons pixel by pixel,
// glyph blending and blits, and clipping at every edge (a drawing on a small surface
// must equal the same part of the drawing on a large one, however far outside the
// coordinates lie).

#include "widgets/pixel_surface.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/log_capture.h"

namespace {

using rgba = std::array<uint8_t, 4>;

// A surface over memory of its own. Each row carries padding bytes after its pixels,
// which no primitive may touch; the canvas checks them when it ends.
class canvas {
 public:
  static constexpr int padding = 12;
  static constexpr uint8_t padding_byte = 0xA5;

  canvas(int width, int height, rgba fill = {0, 0, 0, 0}) {
    s.width = width;
    s.height = height;
    s.stride = width * 4 + padding;
    bytes.assign((size_t)s.stride * height, padding_byte);
    s.data = bytes.data();
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) memcpy(s.pixel(x, y), fill.data(), 4);
  }
  ~canvas() {
    for (int y = 0; y < s.height; ++y)
      for (int i = s.width * 4; i < s.stride; ++i)
        if (bytes[(size_t)y * s.stride + i] != padding_byte) ADD_FAILURE() << "row " << y << " padding written";
  }

  const krel_pixel_surface &surface() const { return s; }
  rgba at(int x, int y) const {
    rgba p;
    memcpy(p.data(), s.pixel(x, y), 4);
    return p;
  }
  krel_rgb rgb(int x, int y) const {
    rgba p = at(x, y);
    return {p[0], p[1], p[2]};
  }
  // One character per pixel, one line per row: the colour's letter in `names`, '.' for
  // any other colour.
  std::string picture(const std::map<char, krel_rgb> &names) const {
    std::string out;
    for (int y = 0; y < s.height; ++y) {
      for (int x = 0; x < s.width; ++x) {
        char c = '.';
        for (const auto &[name, color] : names)
          if (rgb(x, y) == color) c = name;
        out += c;
      }
      out += '\n';
    }
    return out;
  }
  // The pixels of rows y0.. and columns x0.., w x h of them, row by row.
  std::vector<rgba> crop(int x0, int y0, int w, int h) const {
    std::vector<rgba> out;
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) out.push_back(at(x, y));
    return out;
  }
  std::vector<rgba> all() const { return crop(0, 0, s.width, s.height); }

 private:
  std::vector<uint8_t> bytes;
  krel_pixel_surface s;
};

const krel_rgb black = {0, 0, 0};
const krel_rgb white = {255, 255, 255};
const krel_rgb red = {255, 0, 0};
const krel_rgb blue = {0, 0, 255};
const krel_rgb grey = {128, 128, 128};

std::string lines(std::initializer_list<const char *> rows) {
  std::string out;
  for (const char *row : rows) out += std::string(row) + "\n";
  return out;
}

// ---------------------------------------------------------------------------------
// Fills

TEST(PixelSurfaceFill, ClearStoresTheLowBytesAndAnOpaqueAlpha) {
  canvas c(3, 2, {1, 2, 3, 4});
  c.surface().clear({256 + 10, -1, 511});
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(c.at(x, y), (rgba{10, 255, 255, 255}));
}

TEST(PixelSurfaceFill, ClearAlphaKeepsTheColours) {
  canvas c(2, 2, {1, 2, 3, 4});
  c.surface().clear_alpha();
  EXPECT_EQ(c.at(1, 1), (rgba{1, 2, 3, 255}));
}

// A filled rectangle covers exactly the pixels between its corners, in any corner
// order and however far the corners lie outside the surface.
TEST(PixelSurfaceFill, RectangleCoversItsCornersAndClipsAtEveryEdge) {
  struct rectangle {
    int x1, y1, x2, y2;
  };
  const rectangle cases[] = {
      {1, 1, 3, 2},
      {3, 2, 1, 1},
      {-5, -5, 1, 1},
      {4, 3, 40, 30},
      {-1, 2, 7, 2},
      {2, -9, 2, 9},
      {INT_MIN, 0, 0, 0},
      {6, 4, 9, 9},
      {-9, -9, -1, -1},
      {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
      {5, 3, 5, 3},
      {0, 0, -1, -1},
      {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
  };
  for (const rectangle &r : cases) {
    canvas c(6, 4, {9, 9, 9, 9});
    c.surface().fill_rectangle(r.x1, r.y1, r.x2, r.y2, red);
    int64_t left = std::min(r.x1, r.x2), right = std::max(r.x1, r.x2);
    int64_t top = std::min(r.y1, r.y2), bottom = std::max(r.y1, r.y2);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) {
        bool inside = x >= left && x <= right && y >= top && y <= bottom;
        EXPECT_EQ(c.at(x, y), inside ? (rgba{255, 0, 0, 255}) : (rgba{9, 9, 9, 9}))
            << "rectangle " << r.x1 << "," << r.y1 << "," << r.x2 << "," << r.y2 << " at " << x << "," << y;
      }
  }
}

// ---------------------------------------------------------------------------------
// Gradients

// Column k of a gradient from 0 to 255 over n visible-or-not columns starting at x1.
uint8_t gradient_byte(int64_t step, int k) {
  return (uint8_t)(((k + 1) * step >> 8) & 0xFF);
}

TEST(PixelSurfaceGradient, HorizontalGradientStartsOneStepInAndNeverReachesTheEnd) {
  canvas c(10, 3, {0, 0, 0, 7});
  c.surface().x_gradient_rectangle(0, 0, 9, 2, black, white);
  // 255 * 256 / 11 = 5934.
  EXPECT_EQ(c.at(0, 0), (rgba{23, 23, 23, 7}));
  EXPECT_EQ(c.at(9, 2), (rgba{231, 231, 231, 7}));
  for (int x = 0; x < 10; ++x)
    for (int y = 0; y < 3; ++y) EXPECT_EQ(c.at(x, y)[1], gradient_byte(5934, x)) << x;
}

TEST(PixelSurfaceGradient, HorizontalGradientClippedOnTheLeftStillBeginsAtColumnZero) {
  canvas c(10, 1);
  // The step comes from the whole width (-5..9: 255 * 256 / 16 = 4080), the first
  // visible column gets one step.
  c.surface().x_gradient_rectangle(9, 0, -5, 0, black, white);
  for (int x = 0; x < 10; ++x) EXPECT_EQ(c.at(x, 0)[0], gradient_byte(4080, x)) << x;
}

TEST(PixelSurfaceGradient, DescendingGradientTruncatesTowardsZero) {
  canvas c(4, 1);
  // (0 - 255) * 256 / 6 = -10880; 65280 - 10880 = 54400 -> 212.
  c.surface().x_gradient_rectangle(0, 0, 4, 0, white, black);
  EXPECT_EQ(c.at(0, 0)[2], 212);
  EXPECT_EQ(c.at(3, 0)[2], (65280 - 4 * 10880) >> 8);
}

TEST(PixelSurfaceGradient, VerticalGradientGivesEachRowOneColour) {
  canvas c(3, 10, {0, 0, 0, 9});
  c.surface().y_gradient_rectangle(2, 9, 0, 0, black, {0, 255, 0});
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(c.at(x, y), (rgba{0, gradient_byte(5934, y), 0, 9})) << y;
}

TEST(PixelSurfaceGradient, FourCornerGradientStartsEachRowAtItsLeftEdge) {
  canvas c(2, 2, {0, 0, 0, 5});
  // Rows: left edge 0 -> 255 in steps of 65280 / 3 = 21760, the step added before each
  // row; across a row of clipped width 2 the colour moves by (right - left) / 3.
  c.surface().gradient_rectangle(0, 0, 1, 1, black, {255, 0, 0}, {0, 255, 0}, {255, 255, 0});
  EXPECT_EQ(c.at(0, 0), (rgba{0, 85, 0, 5}));
  EXPECT_EQ(c.at(1, 0), (rgba{85, 85, 0, 5}));
  EXPECT_EQ(c.at(0, 1), (rgba{0, 170, 0, 5}));
  EXPECT_EQ(c.at(1, 1), (rgba{85, 170, 0, 5}));
}

TEST(PixelSurfaceGradient, GradientsOutsideTheSurfaceDrawNothing) {
  canvas c(4, 4, {1, 1, 1, 1});
  const std::vector<rgba> before = c.all();
  c.surface().x_gradient_rectangle(4, 0, 9, 3, black, white);
  c.surface().y_gradient_rectangle(0, -9, 3, -1, black, white);
  c.surface().gradient_rectangle(-3, -3, -1, 9, black, white, red, blue);
  c.surface().x_gradient_rectangle(INT_MIN, INT_MIN, INT_MIN, INT_MAX, black, white);
  EXPECT_EQ(c.all(), before);
}

// ---------------------------------------------------------------------------------
// Lines

struct point64 {
  int64_t x, y;
  bool operator<(const point64 &o) const { return x != o.x ? x < o.x : y < o.y; }
  bool operator==(const point64 &o) const { return x == o.x && y == o.y; }
};

// The line walk written out step by step, without any clipping.
std::vector<point64> walked_line(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  std::vector<point64> out;
  if (x1 == x2 && y1 == y2) return {{x1, y1}};
  int64_t dx = std::abs(x1 - x2), dy = std::abs(y1 - y2);
  bool along_x = dx > dy;
  if (along_x ? x1 > x2 : y1 > y2) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  int64_t major = along_x ? dx : dy, minor = along_x ? dy : dx;
  int64_t error = major / 2;
  int64_t m = along_x ? y1 : x1;
  int64_t m_end = along_x ? y2 : x2;
  for (int64_t k = 0; k <= major; ++k) {
    out.push_back(along_x ? point64{x1 + k, m} : point64{m, y1 + k});
    error -= minor;
    if (error < 0) {
      error += major;
      m += m_end > m ? 1 : -1;
    }
  }
  return out;
}

std::set<point64> lit_pixels(const canvas &c, int width, int height) {
  std::set<point64> out;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (!(c.rgb(x, y) == black)) out.insert({x, y});
  return out;
}

std::set<point64> visible(const std::vector<point64> &points, int width, int height) {
  std::set<point64> out;
  for (const point64 &p : points)
    if (p.x >= 0 && p.y >= 0 && p.x < width && p.y < height) out.insert(p);
  return out;
}

TEST(PixelSurfaceLine, SetsTheBresenhamPixelsInEitherDirection) {
  struct line_case {
    int x1, y1, x2, y2;
    std::vector<point64> pixels;
  };
  const line_case cases[] = {
      {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
      {3, 1, 0, 0, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
      {0, 0, 1, 3, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
      // Equal lengths walk along y.
      {0, 3, 3, 0, {{3, 0}, {2, 1}, {1, 2}, {0, 3}}},
      {2, 2, 2, 2, {{2, 2}}},
      {0, 4, 4, 4, {{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}}},
  };
  for (const line_case &l : cases) {
    canvas c(6, 6);
    c.surface().line(l.x1, l.y1, l.x2, l.y2, white);
    EXPECT_EQ(lit_pixels(c, 6, 6), std::set<point64>(l.pixels.begin(), l.pixels.end()))
        << l.x1 << "," << l.y1 << " - " << l.x2 << "," << l.y2;
  }
}

TEST(PixelSurfaceLine, KeepsTheAlphaAndStoresTheLowBytes) {
  canvas c(3, 1, {0, 0, 0, 42});
  c.surface().line(0, 0, 2, 0, {300, 1, 2});
  EXPECT_EQ(c.at(1, 0), (rgba{44, 1, 2, 42}));
}

// Lines that start or end outside the surface (by a little or by billions) light the
// same pixels as the full walk does.
TEST(PixelSurfaceLine, ClippedLinesLightTheSamePixelsAsTheFullWalk) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> near(-60, 100), far(-3000, 3000);
  for (int i = 0; i < 3000; ++i) {
    auto &d = i % 3 == 0 ? far : near;
    int x1 = d(random), y1 = d(random), x2 = d(random), y2 = d(random);
    canvas c(40, 30);
    c.surface().line(x1, y1, x2, y2, white);
    ASSERT_EQ(lit_pixels(c, 40, 30), visible(walked_line(x1, y1, x2, y2), 40, 30))
        << x1 << "," << y1 << " - " << x2 << "," << y2;
  }
}

TEST(PixelSurfaceLine, LinesAcrossTheWholeIntRangeDrawOnlyTheirVisiblePart) {
  canvas row(20, 10);
  row.surface().line(INT_MIN, 5, INT_MAX, 5, white);
  std::set<point64> expected;
  for (int x = 0; x < 20; ++x) expected.insert({x, 5});
  EXPECT_EQ(lit_pixels(row, 20, 10), expected);

  canvas diagonal(10, 10);
  diagonal.surface().line(INT_MIN, INT_MIN, INT_MAX, INT_MAX, white);
  expected.clear();
  for (int k = 0; k < 10; ++k) expected.insert({k, k});
  EXPECT_EQ(lit_pixels(diagonal, 10, 10), expected);

  // Along y over 2^32 rows with one step in x half way, just before row 0.
  canvas steep(4, 6);
  steep.surface().line(0, INT_MIN, 1, INT_MAX, white);
  expected.clear();
  for (int y = 0; y < 6; ++y) expected.insert({1, y});
  EXPECT_EQ(lit_pixels(steep, 4, 6), expected);
}

// ---------------------------------------------------------------------------------
// Gradient lines

struct lit_pixel {
  int64_t x, y;
  krel_rgb color;
};

// The gradient line walked out step by step: its error starts at -(major / 2) and the
// minor coordinate steps only for a line with a minor extent.
std::vector<lit_pixel> walked_gradient_line(int64_t x1, int64_t y1, int64_t x2, int64_t y2, krel_rgb from,
                                            krel_rgb to) {
  int64_t dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
  bool along_x = dy < dx;
  int64_t major = along_x ? dx : dy, minor = along_x ? dy : dx;
  int64_t step_r = (int64_t)(to.r - from.r) * 256 / (major + 1);
  int64_t step_g = (int64_t)(to.g - from.g) * 256 / (major + 1);
  int64_t step_b = (int64_t)(to.b - from.b) * 256 / (major + 1);
  int64_t x = x1, y = y1, error = -(major / 2);
  std::vector<lit_pixel> out;
  for (int64_t k = 0; k <= major; ++k) {
    out.push_back({x,
                   y,
                   {(int)((from.r * 256 + k * step_r) >> 8 & 0xFF), (int)((from.g * 256 + k * step_g) >> 8 & 0xFF),
                    (int)((from.b * 256 + k * step_b) >> 8 & 0xFF)}});
    if (along_x)
      x += x2 >= x1 ? 1 : -1;
    else
      y += y2 >= y1 ? 1 : -1;
    error += minor;
    if (error >= 0 && minor > 0) {
      if (along_x)
        y += y2 > y1 ? 1 : -1;
      else
        x += x2 > x1 ? 1 : -1;
      error -= major;
    }
  }
  return out;
}

TEST(PixelSurfaceGradientLine, FirstPixelIsTheStartColourAndStepsAreTruncated) {
  canvas c(5, 2, {0, 0, 0, 3});
  // 250 * 256 / 5 = 12800 per pixel: 0, 50, 100, 150, 200.
  c.surface().gradient_line(0, 0, 4, 0, black, {250, 0, 0});
  for (int x = 0; x < 5; ++x) EXPECT_EQ(c.at(x, 0), (rgba{(uint8_t)(50 * x), 0, 0, 3})) << x;
  // Walked the other way, the start colour sits at the other end.
  c.surface().gradient_line(4, 1, 0, 1, black, {250, 0, 0});
  for (int x = 0; x < 5; ++x) EXPECT_EQ(c.at(x, 1)[0], 50 * (4 - x)) << x;
}

// A two-pixel line without sideways extent stays on its row or column.
TEST(PixelSurfaceGradientLine, TwoPixelLinesStayStraight) {
  struct two_pixels {
    int x1, y1, x2, y2;
  };
  for (const two_pixels &l :
       {two_pixels{0, 2, 1, 2}, two_pixels{1, 2, 0, 2}, two_pixels{2, 0, 2, 1}, two_pixels{2, 1, 2, 0}}) {
    canvas c(4, 4);
    c.surface().gradient_line(l.x1, l.y1, l.x2, l.y2, white, white);
    EXPECT_EQ(lit_pixels(c, 4, 4), (std::set<point64>{{l.x1, l.y1}, {l.x2, l.y2}}))
        << l.x1 << "," << l.y1 << " - " << l.x2 << "," << l.y2;
  }
}

TEST(PixelSurfaceGradientLine, ClippedLinesMatchTheFullWalkInPlaceAndColour) {
  std::mt19937 random(11);
  std::uniform_int_distribution<int> near(-60, 100), far(-3000, 3000), channel(0, 255);
  for (int i = 0; i < 3000; ++i) {
    auto &d = i % 3 == 0 ? far : near;
    int x1 = d(random), y1 = d(random), x2 = d(random), y2 = d(random);
    krel_rgb from = {channel(random), channel(random), channel(random)};
    krel_rgb to = {channel(random), channel(random), channel(random)};
    canvas drawn(40, 30, {1, 2, 3, 4});
    canvas expected(40, 30, {1, 2, 3, 4});
    drawn.surface().gradient_line(x1, y1, x2, y2, from, to);
    for (const lit_pixel &p : walked_gradient_line(x1, y1, x2, y2, from, to))
      expected.surface().set_pixel(p.x, p.y, p.color);
    ASSERT_EQ(drawn.all(), expected.all()) << x1 << "," << y1 << " - " << x2 << "," << y2;
  }
}

TEST(PixelSurfaceGradientLine, LineAcrossTheWholeIntRangeDrawsItsVisiblePartQuickly) {
  canvas c(8, 3, {1, 2, 3, 4});
  auto start = std::chrono::steady_clock::now();
  // Over 2^32 pixels the per-pixel step of 255 truncates to 0: the row takes `from`.
  c.surface().gradient_line(INT_MAX, 1, INT_MIN, 1, {9, 8, 7}, white);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(c.at(x, 1), (rgba{9, 8, 7, 4})) << x;
    EXPECT_EQ(c.at(x, 0), (rgba{1, 2, 3, 4})) << x;
    EXPECT_EQ(c.at(x, 2), (rgba{1, 2, 3, 4})) << x;
  }
}

// ---------------------------------------------------------------------------------
// Circles

const std::map<char, krel_rgb> white_pixels = {{'#', white}};

TEST(PixelSurfaceCircle, SmallFilledCirclesFollowTheirRadius) {
  struct circle_case {
    float radius;
    std::string picture;
  };
  const circle_case cases[] = {
      {-3.0f, lines({".......", ".......", ".......", "...#...", ".......", ".......", "......."})},
      {0.0f, lines({".......", ".......", ".......", "...#...", ".......", ".......", "......."})},
      // R = 2, D = 1: half widths 0, 1, 0.
      {1.0f, lines({".......", ".......", "...#...", "..###..", "...#...", ".......", "......."})},
      // R = 3, D = 5: half widths 1, 2, 2, 2, 1.
      {2.0f, lines({".......", "..###..", ".#####.", ".#####.", ".#####.", "..###..", "......."})},
      {44000.5f, lines({".......", ".......", ".......", ".......", ".......", ".......", "......."})},
  };
  for (const circle_case &k : cases) {
    canvas c(7, 7);
    c.surface().filled_circle(3, 3, white, k.radius);
    EXPECT_EQ(c.picture(white_pixels), k.picture) << "radius " << k.radius;
    if (k.radius < 44000) {
      EXPECT_EQ(c.at(3, 3)[3], 255);
    }
  }
}

TEST(PixelSurfaceCircle, FilledCircleClipsAtEveryEdge) {
  canvas big(30, 30);
  big.surface().filled_circle(15, 15, white, 6.5f);
  // The same disc seen through windows that cut it at each edge and corner.
  const int origins[][2] = {{10, 10}, {18, 10}, {10, 18}, {18, 18}, {4, 12}, {16, 3}, {0, 0}, {21, 21}};
  for (const auto &o : origins) {
    canvas window(8, 8, {0, 0, 0, 0});
    window.surface().filled_circle(15 - o[0], 15 - o[1], white, 6.5f);
    EXPECT_EQ(window.all(), big.crop(o[0], o[1], 8, 8)) << o[0] << "," << o[1];
  }
  // The largest radius drawn covers the surface; far centres draw nothing and no time.
  canvas full(5, 5);
  full.surface().filled_circle(2, 2, white, 44000.0f);
  EXPECT_EQ(full.picture(white_pixels), lines({"#####", "#####", "#####", "#####", "#####"}));
  canvas none(5, 5);
  none.surface().filled_circle(INT_MAX, INT_MIN, white, 44000.0f);
  none.surface().filled_circle(-44002, 2, white, 44000.0f);
  EXPECT_EQ(none.picture(white_pixels), lines({".....", ".....", ".....", ".....", "....."}));
}

TEST(PixelSurfaceCircle, FloatCentreDiscRunsFromTheRoundedEdgeInwards) {
  canvas c(9, 9);
  // Rows 4..7; rows 5 and 6 have s = sqrt(2): columns floor(5.5 - 1.41) + 1 = 5 to 6.
  c.surface().filled_circle(white, 5.5f, 5.5f, 1.5f);
  EXPECT_EQ(c.picture(white_pixels), lines({".........", ".........", ".........", ".........", ".........",
                                            ".....##..", ".....##..", ".........", "........."}));
  canvas odd(9, 9);
  const float not_finite[] = {NAN, INFINITY, -INFINITY};
  for (float v : not_finite) {
    odd.surface().filled_circle(white, v, 4.0f, 2.0f);
    odd.surface().filled_circle(white, 4.0f, v, 2.0f);
    odd.surface().filled_circle(white, 4.0f, 4.0f, v == -INFINITY ? 2e12f : v);
    odd.surface().circle(white, v, 4.0f, 2.0f);
    odd.surface().circle(white, 4.0f, 4.0f, v == -INFINITY ? 2e12f : v);
  }
  odd.surface().filled_circle(4, 4, white, NAN);
  odd.surface().circle(4, 4, white, NAN);
  EXPECT_EQ(lit_pixels(odd, 9, 9), std::set<point64>{});
}

TEST(PixelSurfaceCircle, OutlineClosesItsGapsWithRowAndColumnPasses) {
  canvas c(11, 11, {0, 0, 0, 8});
  c.surface().circle(5, 5, white, 2.0f);
  EXPECT_EQ(c.picture(white_pixels),
            lines({"...........", "...........", "...........", "....###....", "...#...#...", "...#...#...",
                   "...#...#...", "....###....", "...........", "...........", "..........."}));
  EXPECT_EQ(c.at(5, 3)[3], 8);

  // Through windows at the edges it is the same ring.
  canvas big(30, 30);
  big.surface().circle(15, 15, white, 7.0f);
  big.surface().circle(white, 15.25f, 14.5f, 9.0f);
  for (const auto &o : {std::array<int, 2>{7, 7}, {16, 7}, {7, 16}, {16, 16}, {2, 10}}) {
    canvas window(9, 9);
    window.surface().circle(15 - o[0], 15 - o[1], white, 7.0f);
    window.surface().circle(white, 15.25f - o[0], 14.5f - o[1], 9.0f);
    EXPECT_EQ(window.all(), big.crop(o[0], o[1], 9, 9)) << o[0] << "," << o[1];
  }
}

TEST(PixelSurfaceCircle, HugeFloatCircleVisitsOnlyTheSurface) {
  canvas c(10, 10);
  auto start = std::chrono::steady_clock::now();
  c.surface().circle(white, 5.0f, 1e11f, 1e11f);
  c.surface().filled_circle(white, 5.0f, -1e11f + 3.0f, 1e11f);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

// ---------------------------------------------------------------------------------
// Polygons

const std::map<char, krel_rgb> polygon_colours = {{'O', red}, {'F', blue}};

TEST(PixelSurfacePolygon, TriangleIsFilledByScanLinesThenOutlined) {
  canvas c(6, 6);
  const krel_point triangle[] = {{0, 0}, {4, 0}, {0, 4}};
  c.surface().polygon(3, triangle, 0, 0, red, blue);
  EXPECT_EQ(c.picture(polygon_colours), lines({"OOOOO.", "OFFO..", "OFO...", "OO....", "O.....", "......"}));
  // The offset moves every point.
  canvas moved(6, 6);
  moved.surface().polygon(3, triangle, 1, 1, red, blue);
  EXPECT_EQ(moved.picture(polygon_colours), lines({"......", ".OOOOO", ".OFFO.", ".OFO..", ".OO...", ".O...."}));
}

TEST(PixelSurfacePolygon, ConcaveShapeFillsBetweenPairsOfCrossings) {
  canvas c(9, 7);
  // A "U": the scan lines through both arms cross four edges.
  const krel_point u[] = {{0, 0}, {2, 0}, {2, 4}, {6, 4}, {6, 0}, {8, 0}, {8, 6}, {0, 6}};
  c.surface().polygon(8, u, 0, 0, red, blue);
  EXPECT_EQ(c.picture(polygon_colours),
            lines({"OOO...OOO", "OFO...OFO", "OFO...OFO", "OFO...OFO", "OFOOOOOFO", "OFFFFFFFO", "OOOOOOOOO"}));
}

TEST(PixelSurfacePolygon, PointsOnOneRowDrawOnlyTheOutline) {
  canvas c(6, 3);
  const krel_point flat[] = {{0, 1}, {3, 1}, {5, 1}};
  c.surface().polygon(3, flat, 0, 0, red, blue);
  EXPECT_EQ(c.picture(polygon_colours), lines({"......", "OOOOOO", "......"}));
}

// Points along the edges of a square, `count` of them.
std::vector<krel_point> square_outline(int count, int x0, int y0, int side) {
  std::vector<krel_point> points;
  for (int i = 0; i < count; ++i) {
    int along = (int)((int64_t)i * side * 4 / count);
    int edge = along / side, t = along % side;
    const krel_point corner[] = {{x0 + t, y0}, {x0 + side, y0 + t}, {x0 + side - t, y0 + side}, {x0, y0 + side - t}};
    points.push_back(corner[edge]);
  }
  return points;
}

TEST(PixelSurfacePolygon, PointCountsOutsideThreeToAThousandAreReportedAndDrawNothing) {
  report_state_guard state;
  struct count_case {
    int count;
    const char *message;
  };
  const count_case cases[] = {
      {2, "Error in krel_bitmap::DrawPolygon(), only got 2 points, need a minimum of 3.\n"},
      {-4, "Error in krel_bitmap::DrawPolygon(), only got -4 points, need a minimum of 3.\n"},
      {1001, "Error in krel_bitmap::DrawPolygon(), got 1001 points, max is 1000.\n"},
      {3, ""},
      {1000, ""},
  };
  // Every prefix of three or more points is the same triangle: the points after the
  // third lie on its left edge.
  std::vector<krel_point> points = {{2, 2}, {300, 2}, {2, 300}};
  for (int i = 3; i < 1001; ++i) points.push_back({2, 300 - (i - 2) * 297 / 999});
  for (const count_case &k : cases) {
    krel_debug_level = 1;
    canvas c(305, 305);
    {
      log_capture log;
      c.surface().polygon(k.count, points.data(), 0, 0, red, blue);
      EXPECT_EQ(log.text(), k.message) << k.count;
    }
    bool drawn = k.message[0] == 0;
    EXPECT_EQ(c.rgb(150, 150) == blue, drawn) << k.count;
    EXPECT_EQ(c.rgb(2, 2) == red, drawn) << k.count;
    // At debug level 0 the counts are refused silently.
    krel_debug_level = 0;
    log_capture quiet;
    c.surface().polygon(k.count, points.data(), 0, 0, red, blue);
    EXPECT_EQ(quiet.text(), "");
  }
  // The count is checked on a surface without pixels too.
  krel_debug_level = 1;
  log_capture log;
  krel_pixel_surface{}.polygon(1001, points.data(), 0, 0, red, blue);
  EXPECT_EQ(log.text(), "Error in krel_bitmap::DrawPolygon(), got 1001 points, max is 1000.\n");
}

TEST(PixelSurfacePolygon, AThousandPointPolygonFillsItsInside) {
  canvas c(40, 40);
  std::vector<krel_point> points = square_outline(1000, 5, 5, 30);
  c.surface().polygon(1000, points.data(), 0, 0, red, blue);
  std::string picture = c.picture(polygon_colours);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      char expected = x < 5 || y < 5 || x > 35 || y > 35 ? '.' : x == 5 || y == 5 || x == 35 || y == 35 ? 'O' : 'F';
      ASSERT_EQ(picture[(size_t)y * 41 + x], expected) << x << "," << y;
    }
}

// A polygon whose rows are c, c + b and c + 2b for a power of two b, so that every
// slope is a binary fraction and moving the polygon keeps every slope addition exact.
// With whole slopes every edge crosses each scan line at a whole column.
std::vector<krel_point> random_polygon(std::mt19937 &random, int count, bool whole_slopes) {
  std::uniform_int_distribution<int> x(-10, 50), shift(0, 4), row(0, 2), base(-20, 20);
  int b = 1 << shift(random), c = base(random);
  std::vector<krel_point> points;
  for (int i = 0; i < count; ++i) {
    int px = x(random);
    if (whole_slopes) px -= px % (2 * b);
    points.push_back({px, c + b * row(random)});
  }
  return points;
}

// The window's picture equals the same part of the whole drawing. Spans end at the
// crossing truncated towards zero, which is not the same on both sides of column 0, so
// polygons with fractional crossings are moved only up and down.
TEST(PixelSurfacePolygon, ClippedPolygonsMatchTheSamePartOfTheWholeDrawing) {
  std::mt19937 random(3);
  std::uniform_int_distribution<int> count(3, 12);
  const std::array<int, 2> windows[] = {{0, 30}, {0, 50}, {0, 70}, {30, 30}, {45, 38}, {60, 50}, {38, 70}, {70, 70}};
  for (int i = 0; i < 600; ++i) {
    bool whole_slopes = i % 2 == 0;
    std::vector<krel_point> points = random_polygon(random, count(random), whole_slopes);
    canvas big(120, 120);
    big.surface().polygon((int)points.size(), points.data(), 40, 40, red, blue);
    for (const auto &o : windows) {
      if (!whole_slopes && o[0] != 0) continue;
      canvas window(o[0] == 0 ? 120 : 16, 14);
      window.surface().polygon((int)points.size(), points.data(), 40 - o[0], 40 - o[1], red, blue);
      ASSERT_EQ(window.all(), big.crop(o[0], o[1], o[0] == 0 ? 120 : 16, 14))
          << "polygon " << i << " window " << o[0] << "," << o[1];
    }
  }
}

TEST(PixelSurfacePolygon, PolygonsReachingFarOutsideDrawTheirVisiblePartQuickly) {
  auto start = std::chrono::steady_clock::now();
  // Two vertical edges from two billion rows above: rows 0..5 are filled between them.
  canvas bar(12, 8);
  const krel_point tall[] = {{2, -2000000000}, {8, -2000000000}, {8, 5}, {2, 5}};
  bar.surface().polygon(4, tall, 0, 0, red, blue);
  EXPECT_EQ(bar.picture(polygon_colours), lines({"..OFFFFFO...", "..OFFFFFO...", "..OFFFFFO...", "..OFFFFFO...",
                                                 "..OFFFFFO...", "..OOOOOOO...", "............", "............"}));
  // A slope of one from a million rows up and left: the part below the diagonal.
  canvas wedge(6, 6);
  const krel_point far_corner[] = {{-1000000, -1000000}, {20, 20}, {-1000000, 20}};
  wedge.surface().polygon(3, far_corner, 0, 0, red, blue);
  EXPECT_EQ(wedge.picture(polygon_colours), lines({"O.....", "FO....", "FFO...", "FFFO..", "FFFFO.", "FFFFFO"}));
  // Points at the ends of the int range, moved further by the offset.
  canvas extreme(6, 6);
  const krel_point corners[] = {{INT_MIN, INT_MIN}, {INT_MAX, INT_MIN}, {INT_MAX, INT_MAX}, {INT_MIN, INT_MAX}};
  extreme.surface().polygon(4, corners, INT_MAX, INT_MIN, red, blue);
  extreme.surface().polygon(4, corners, 0, 0, red, blue);
  EXPECT_EQ(extreme.picture(polygon_colours), lines({"FFFFFF", "FFFFFF", "FFFFFF", "FFFFFF", "FFFFFF", "FFFFFF"}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// ---------------------------------------------------------------------------------
// Bevels

const std::map<char, krel_rgb> bevel_colours = {{'W', white}, {'G', grey}, {'R', red}, {'B', blue}, {'k', black}};

TEST(PixelSurfaceBevel, EdgesFollowTheirFlagsAndColours) {
  struct edges_case {
    int flags;
    const krel_rgb *outer;
    const krel_rgb *inner;
    std::string picture;
  };
  const edges_case cases[] = {
      {4, nullptr, nullptr, lines({"......", "......", "......", "WWWWWW"})},
      {8, nullptr, nullptr, lines({"WG....", "WG....", "WG....", "WG...."})},
      {2, &red, nullptr, lines({"....RR", "....RR", "....RR", "....RR"})},
      {1, nullptr, &blue, lines({"BBBBBB", "......", "......", "......"})},
      // Top and bottom are drawn last, over the sides.
      {15, &red, &blue, lines({"RRRRRR", "RB..BR", "RB..BR", "RRRRRR"})},
      {0, &red, &blue, lines({"......", "......", "......", "......"})},
  };
  for (const edges_case &e : cases) {
    canvas c(6, 4, {1, 1, 1, 99});
    c.surface().draw_edges(e.flags, e.outer, e.inner);
    EXPECT_EQ(c.picture(bevel_colours), e.picture) << "flags " << e.flags;
    EXPECT_EQ(c.at(0, 3)[3], 99);
  }
}

TEST(PixelSurfaceBevel, BorderFramesTheSurfaceWithBlackCorners) {
  canvas c(5, 4, {1, 1, 1, 1});
  c.surface().draw_border(red);
  EXPECT_EQ(c.picture(bevel_colours), lines({"kRRRk", "R...R", "R...R", "kRRRk"}));
  canvas one(1, 1, {1, 1, 1, 1});
  one.surface().draw_border(red);
  EXPECT_EQ(one.picture(bevel_colours), "k\n");
}

// ---------------------------------------------------------------------------------
// Glyphs and text

// A glyph cell whose green bytes are the given coverages, one row.
class glyph_cell {
 public:
  glyph_cell(std::vector<uint8_t> coverage, int height = 1) : c((int)coverage.size(), height) {
    for (int y = 0; y < height; ++y)
      for (size_t x = 0; x < coverage.size(); ++x) c.surface().set_pixel((int)x, y, {0, coverage[x], 0});
  }
  const krel_pixel_surface &surface() const { return c.surface(); }

 private:
  canvas c;
};

TEST(PixelSurfaceGlyph, OpaqueGlyphMixesForegroundOverBackgroundByCoverage) {
  struct blend_case {
    krel_rgb fg, bg;
    uint8_t coverage;
    rgba expected;
  };
  const blend_case cases[] = {
      {white, black, 255, {254, 254, 254, 77}},  // full coverage stops one short
      {white, black, 0, {0, 0, 0, 77}},
      {white, {10, 20, 30}, 0, {10, 20, 30, 77}},  // no coverage: exactly the background
      {white, black, 128, {127, 127, 127, 77}},
      {white, black, 1, {0, 0, 0, 77}},
      {{200, 100, 50},
       {10, 20, 30},
       100,
       {(200 * 100 + 10 * 155) / 256, (100 * 100 + 20 * 155) / 256, (50 * 100 + 30 * 155) / 256, 77}},
      // Truncation towards zero: -128 / 256 is 0, not -1.
      {{-1, 0, 0}, black, 128, {0, 0, 0, 77}},
      {{300, 0, 0}, black, 255, {(uint8_t)(300 * 255 / 256), 0, 0, 77}},
  };
  for (const blend_case &k : cases) {
    canvas c(1, 1, {5, 5, 5, 77});
    glyph_cell g({k.coverage});
    c.surface().glyph_opaque(g.surface(), 0, 0, k.fg, k.bg);
    EXPECT_EQ(c.at(0, 0), k.expected) << "coverage " << (int)k.coverage;
  }
}

TEST(PixelSurfaceGlyph, TransparentGlyphMixesOverThePixelsThere) {
  canvas c(3, 1, {40, 80, 120, 77});
  glyph_cell g({0, 255, 64});
  c.surface().glyph_transparent(g.surface(), 0, 0, {200, 0, 255});
  EXPECT_EQ(c.at(0, 0), (rgba{40, 80, 120, 77}));
  EXPECT_EQ(c.at(1, 0), (rgba{200 * 255 / 256, 0, 255 * 255 / 256, 77}));
  EXPECT_EQ(c.at(2, 0), (rgba{(200 * 64 + 40 * 191) / 256, (80 * 191) / 256, (255 * 64 + 120 * 191) / 256, 77}));
}

// Glyph cells and blits placed so that they hang over each edge and corner, or lie
// wholly outside, write exactly the covered part.
TEST(PixelSurfaceGlyph, CellsAndBlitsClipAtEveryEdge) {
  // A 3 x 2 source whose pixels are all different.
  canvas source(3, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      memcpy(source.surface().pixel(x, y),
             rgba{(uint8_t)(10 + x), (uint8_t)(100 + 40 * x + y), (uint8_t)(20 + y), (uint8_t)(200 + x + 3 * y)}.data(),
             4);
  const int places[][2] = {
      {0, 0},  {-1, 0},      {0, -1},      {-2, -1},           {3, 2}, {4, 3}, {3, 0}, {0, 3}, {-3, 0}, {0, -2}, {5, 4},
      {-2, 3}, {INT_MIN, 0}, {0, INT_MAX}, {INT_MAX, INT_MAX}, {1, 1}};
  for (const auto &p : places) {
    const int px = p[0], py = p[1];
    canvas opaque(5, 4, {1, 2, 3, 4}), transparent(5, 4, {1, 2, 3, 4}), copied(5, 4, {1, 2, 3, 4}),
        scaled(5, 4, {1, 2, 3, 4});
    opaque.surface().glyph_opaque(source.surface(), px, py, white, black);
    transparent.surface().glyph_transparent(source.surface(), px, py, white);
    copied.surface().blit(source.surface(), px, py);
    scaled.surface().blit_scaled_by_alpha(source.surface(), px, py);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 5; ++x) {
        int64_t sx = (int64_t)x - px, sy = (int64_t)y - py;
        bool covered = sx >= 0 && sy >= 0 && sx < 3 && sy < 2;
        rgba before = {1, 2, 3, 4};
        rgba s = covered ? source.at((int)sx, (int)sy) : rgba{};
        uint8_t opaque_mix = (uint8_t)(255 * s[1] / 256);
        uint8_t over_mix[3] = {(uint8_t)((255 * s[1] + 1 * (255 - s[1])) / 256),
                               (uint8_t)((255 * s[1] + 2 * (255 - s[1])) / 256),
                               (uint8_t)((255 * s[1] + 3 * (255 - s[1])) / 256)};
        std::string where =
            std::to_string(px) + "," + std::to_string(py) + " pixel " + std::to_string(x) + "," + std::to_string(y);
        EXPECT_EQ(opaque.at(x, y), covered ? (rgba{opaque_mix, opaque_mix, opaque_mix, 4}) : before) << where;
        EXPECT_EQ(transparent.at(x, y), covered ? (rgba{over_mix[0], over_mix[1], over_mix[2], 4}) : before) << where;
        EXPECT_EQ(copied.at(x, y), covered ? s : before) << where;
        EXPECT_EQ(scaled.at(x, y), covered ? (rgba{(uint8_t)(s[0] * s[3] >> 8), (uint8_t)(s[1] * s[3] >> 8),
                                                   (uint8_t)(s[2] * s[3] >> 8), 4})
                                           : before)
            << where;
      }
  }
}

TEST(PixelSurfaceBlit, ScaledBlitOfATransparentPixelWritesBlack) {
  canvas dest(2, 1, {90, 90, 90, 33});
  canvas source(2, 1, {200, 100, 50, 0});
  source.surface().set_pixel(1, 0, {200, 100, 50});
  memcpy(source.surface().pixel(1, 0) + 3, "\x80", 1);
  dest.surface().blit_scaled_by_alpha(source.surface(), 0, 0);
  EXPECT_EQ(dest.at(0, 0), (rgba{0, 0, 0, 33}));
  EXPECT_EQ(dest.at(1, 0), (rgba{100, 50, 25, 33}));
}

// A small font: 'A' two columns wide, 'i' one, ' ' three, all two rows high except
// 'T', which is three rows high.
class tiny_font {
 public:
  tiny_font() : a({255, 128}, 2), i({255}, 2), space({0, 0, 0}, 2), t({255, 255}, 3) {
    set.cells['A'] = &a.surface();
    set.cells['i'] = &i.surface();
    set.cells[' '] = &space.surface();
    set.cells['T'] = &t.surface();
  }
  krel_glyph_set set;

 private:
  glyph_cell a, i, space, t;
};

TEST(PixelSurfaceText, BytesFoldToTheirLowSevenBitsAndMissingGlyphsTakeNoRoom) {
  tiny_font font;
  // Coverage 255 over any background gives 254; coverage 128 over (9, 9, 9) gives
  // (255 * 128 + 9 * 127) / 256 = 131.
  const std::map<char, krel_rgb> text_colours = {{'#', {254, 254, 254}}, {'+', {131, 131, 131}}, {'_', {9, 9, 9}}};
  struct text_case {
    const char *text;
    int x, y;
    std::string picture;
  };
  const text_case cases[] = {
      {"Ai", 1, 1, lines({"........", ".#+#....", ".#+#....", "........"})},
      // 0xC1 is 'A' and 0xE9 'i'; control bytes and 127 draw nothing and do not advance.
      {"\xC1\x01\x7F\xE9", 0, 0, lines({"#+#.....", "#+#.....", "........", "........"})},
      {"A A", -1, 2, lines({"........", "........", "+___#+..", "+___#+.."})},
      {"AiAiAi", 4, 0, lines({"....#+##", "....#+##", "........", "........"})},
      // At y = height nothing shows; beyond it or beyond the right edge nothing is tried.
      {"A", 0, 4, lines({"........", "........", "........", "........"})},
      {"A", 0, 5, lines({"........", "........", "........", "........"})},
      {"A", 9, 0, lines({"........", "........", "........", "........"})},
  };
  for (const text_case &k : cases) {
    canvas c(8, 4, {0, 0, 0, 50});
    c.surface().text_opaque(font.set, k.text, k.x, k.y, white, {9, 9, 9});
    EXPECT_EQ(c.picture(text_colours), k.picture) << k.text;
    EXPECT_EQ(c.at(7, 3)[3], 50);
  }
  canvas c(8, 4);
  c.surface().text_opaque(font.set, nullptr, 0, 0, white, black);
  c.surface().text_transparent(font.set, "AAA", 0, 0, red);
  EXPECT_EQ(c.picture({{'R', {254, 0, 0}}, {'r', {127, 0, 0}}}),
            lines({"RrRrRr..", "RrRrRr..", "........", "........"}));
}

// Text given with a length is drawn up to that length, terminator or not; a NUL inside
// the length has no glyph and takes no room.
TEST(PixelSurfaceText, LengthBoundsTheText) {
  tiny_font font;
  struct length_case {
    const char *text;
    int64_t length;
    std::string picture;
  };
  const length_case cases[] = {
      {"AAAA", 2, lines({"RrRr....", "RrRr....", "........", "........"})},
      {"AAAA", 0, lines({"........", "........", "........", "........"})},
      {"AAAA", -3, lines({"........", "........", "........", "........"})},
      {"A\0A", 3, lines({"RrRr....", "RrRr....", "........", "........"})},
  };
  for (const length_case &k : cases) {
    canvas c(8, 4);
    c.surface().text_transparent(font.set, k.text, k.length, 0, 0, red);
    EXPECT_EQ(c.picture({{'R', {254, 0, 0}}, {'r', {127, 0, 0}}}), k.picture) << k.length;
    canvas o(8, 4);
    o.surface().text_opaque(font.set, k.text, k.length, 0, 0, red, black);
    EXPECT_EQ(o.picture({{'R', {254, 0, 0}}, {'r', {127, 0, 0}}}), k.picture) << k.length;
  }
}

// Transparent text from a set that knows its glyphs' ink walks only the inked pixels
// in its own arithmetic: it must write exactly what drawing each glyph whole writes,
// over any background (inked rows of a glyph overlap text drawn before), at any place
// including the edges, in any colour (also ones outside 0..255).
TEST(PixelSurfaceText, TextFromMeasuredInkEqualsDrawingEachGlyphWhole) {
  std::mt19937 random(20261213);
  auto below = [&random](int n) { return (int)(random() % (uint32_t)n); };
  // Glyph cells of 1..12 x 1..9 pixels with coverage in a random box (or none at all):
  // inked rows from one pixel to three groups of four and more.
  std::vector<std::unique_ptr<canvas>> cells;
  krel_glyph_set measured, plain;
  for (int index = 32; index < 127; ++index) {
    const int w = 1 + below(12), h = 1 + below(9);
    auto cell = std::make_unique<canvas>(w, h);
    const int left = below(w), top = below(h), right = left + below(w - left + 1), bottom = top + below(h - top + 1);
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) cell->surface().set_pixel(x, y, {0, below(4) == 0 ? 0 : below(256), 0});
    measured.set_cell(index, &cell->surface());
    plain.cells[index] = &cell->surface();
    cells.push_back(std::move(cell));
  }
  EXPECT_TRUE(measured.ink_known['A']);
  EXPECT_FALSE(plain.ink_known['A']);
  const krel_rgb colours[] = {{255, 255, 255}, {0, 0, 0}, {170, 0, 170}, {1, 254, 128}, {-3, 300, 40}, {256, 0, -1}};
  for (int trial = 0; trial < 400; ++trial) {
    std::string text;
    for (int n = below(30); n > 0; --n) text += (char)(below(4) == 0 ? below(256) : 32 + below(95));
    const krel_rgb &fg = colours[below(6)];
    const int x = below(80) - 20, y = below(30) - 10;
    canvas fast(60, 20), whole(60, 20);
    for (int py = 0; py < 20; ++py)
      for (int px = 0; px < 60; ++px) {
        const krel_rgb c = {below(256), below(256), below(256)};
        fast.surface().set_pixel(px, py, c);
        whole.surface().set_pixel(px, py, c);
      }
    fast.surface().text_transparent(measured, text.c_str(), (int64_t)text.size(), x, y, fg);
    whole.surface().text_transparent(plain, text.c_str(), (int64_t)text.size(), x, y, fg);
    ASSERT_EQ(fast.crop(0, 0, 60, 20), whole.crop(0, 0, 60, 20))
        << "trial " << trial << " at " << x << "," << y << " colour " << fg.r << "," << fg.g << "," << fg.b;
  }
}

TEST(PixelSurfaceText, ExtentAddsGlyphWidthsAndTakesTheLastGlyphsHeight) {
  tiny_font font;
  struct extent_case {
    const char *text;
    int width, height;
  };
  const extent_case cases[] = {
      {"", 0, 0}, {"\x01\x7F", 0, 0}, {"\xE9", 1, 2}, {"AiT", 5, 3}, {"TA", 4, 2}, {"T\x01", 2, 3}, {"\xC1 ", 5, 2},
  };
  for (const extent_case &k : cases) {
    int w = -1, h = -1;
    font.set.text_extent(k.text, &w, &h);
    EXPECT_EQ(w, k.width) << k.text;
    EXPECT_EQ(h, k.height) << k.text;
  }
  int w = -7, h = -7;
  font.set.text_extent(nullptr, &w, &h);
  EXPECT_EQ(w, -7);
  EXPECT_EQ(h, -7);
  font.set.text_extent("A", nullptr, &h);
  EXPECT_EQ(h, 2);
}

// ---------------------------------------------------------------------------------
// Single pixels and the empty surface

TEST(PixelSurfacePixel, SettersIgnoreCoordinatesOutsideAndKeepAlpha) {
  canvas c(3, 3, {10, 200, 30, 60});
  for (const auto &p : {std::array<int64_t, 2>{-1, 0}, {0, -1}, {3, 0}, {0, 3}, {INT64_MIN, INT64_MAX}}) {
    c.surface().set_pixel(p[0], p[1], white);
    c.surface().set_pixel_max(p[0], p[1], white);
  }
  EXPECT_EQ(lit_pixels(c, 3, 3).size(), 9u);
  EXPECT_EQ(c.all(), canvas(3, 3, {10, 200, 30, 60}).all());
  c.surface().set_pixel(1, 1, {1, 2, 3});
  EXPECT_EQ(c.at(1, 1), (rgba{1, 2, 3, 60}));
  // The larger of the stored byte and the value, compared as integers.
  c.surface().set_pixel_max(0, 0, {20, 100, 300});
  EXPECT_EQ(c.at(0, 0), (rgba{20, 200, 300 & 0xFF, 60}));
  c.surface().set_pixel_max(2, 2, {-5, 255, 0});
  EXPECT_EQ(c.at(2, 2), (rgba{10, 255, 30, 60}));
}

TEST(PixelSurfacePixel, SurfaceWithoutPixelsDrawsNothing) {
  const krel_pixel_surface empty;
  tiny_font font;
  canvas source(2, 2);
  const krel_point triangle[] = {{0, 0}, {4, 0}, {0, 4}};
  empty.set_pixel(0, 0, white);
  empty.set_pixel_max(0, 0, white);
  empty.clear(white);
  empty.clear_alpha();
  empty.draw_border(white);
  empty.draw_edges(15, nullptr, nullptr);
  empty.fill_rectangle(0, 0, 4, 4, white);
  empty.x_gradient_rectangle(0, 0, 4, 4, black, white);
  empty.y_gradient_rectangle(0, 0, 4, 4, black, white);
  empty.gradient_rectangle(0, 0, 4, 4, black, white, red, blue);
  empty.filled_circle(0, 0, white, 3.0f);
  empty.filled_circle(white, 0.0f, 0.0f, 3.0f);
  empty.circle(0, 0, white, 3.0f);
  empty.circle(white, 0.0f, 0.0f, 3.0f);
  empty.line(0, 0, 4, 4, white);
  empty.gradient_line(0, 0, 4, 4, black, white);
  empty.polygon(3, triangle, 0, 0, white, red);
  empty.glyph_opaque(source.surface(), 0, 0, white, black);
  empty.glyph_transparent(source.surface(), 0, 0, white);
  empty.text_opaque(font.set, "A", 0, 0, white, black);
  empty.text_transparent(font.set, "A", 0, 0, white);
  empty.blit(source.surface(), 0, 0);
  empty.blit_scaled_by_alpha(source.surface(), 0, 0);
  // And an empty source leaves a real surface alone.
  canvas dest(2, 2, {3, 3, 3, 3});
  dest.surface().blit(empty, 0, 0);
  dest.surface().glyph_opaque(empty, 0, 0, white, black);
  EXPECT_EQ(dest.all(), canvas(2, 2, {3, 3, 3, 3}).all());
}

}  // namespace
