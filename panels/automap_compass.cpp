/*
 * Places the compass's ten arrows in a square view of side v, turns one arrow shape to a given
 * angle and picks colours for its state; the three functions share no state.
 */
#include "panels/automap_compass.h"

#include <cmath>

void krel_automap_compass_layout(int32_t v, krel_automap_compass_arrow out[krel_automap_compass_arrows]) {
  // The diagonals lie on the same circle as the straight arrows, since 71 per cent approximates
  // the cosine of 45 degrees: for v = 250, m is 102 and d is 72.
  int32_t h = v / 2, m = v * 41 / 100, d = m * 71 / 100;
  int32_t small = v * 20 / 250, large = v / 10;
  const krel_automap_compass_arrow arrows[krel_automap_compass_arrows] = {
      {"N", h, h - m, 0, small, 7, 1},
      {"S", h, h + m, 180, small, 3, 16},
      {"E", h + m, h, 90, small, 1, 4},
      {"W", h - m, h, 270, small, 5, 64},
      {"D", v * 92 / 100, v * 92 / 100, 180, small, 9, 512},
      {"U", v * 92 / 100, v * 8 / 100, 0, small, 10, 256},
      {"NW", h - d, h - d, -45, large, 6, 128},
      {"NE", h + d, h - d, 45, large, 8, 2},
      {"SW", h - d, h + d, -135, large, 4, 32},
      {"SE", h + d, h + d, 135, large, 2, 8},
  };
  for (int i = 0; i < krel_automap_compass_arrows; i++) out[i] = arrows[i];
}

void krel_automap_arrow_points(int32_t size, int32_t angle, krel_point out[7]) {
  // Whole-number division: sizes 20 to 23 all give 5, and a size from 0 to 3 shrinks the arrow to
  // a point.
  double e = size / 4;
  double t = angle * 3.1415926536 / 180.0;
  double ax = e * std::cos(t), ay = e * std::sin(t);
  double bx = -e * std::sin(t), by = e * std::cos(t);
  // Tip, right barb, right shoulder, right foot, left foot, left shoulder, left barb.
  const double factors[7][2] = {{0, -4}, {4, 0}, {2, 0}, {2, 3}, {-2, 3}, {-2, 0}, {-4, 0}};
  for (int i = 0; i < 7; i++) {
    out[i].x = (int32_t)std::lround(factors[i][0] * ax + factors[i][1] * bx);
    out[i].y = (int32_t)std::lround(factors[i][0] * ay + factors[i][1] * by);
  }
}

krel_automap_arrow_colours krel_automap_arrow_style(bool exit, bool highlighted) {
  const krel_rgb white{255, 255, 255};
  // Must come first, as each single test below would also match this case.
  if (exit && highlighted) return {white, {64, 160, 64}, white};
  if (exit) return {white, {32, 64, 32}, white};
  if (highlighted) return {{128, 128, 128}, {64, 32, 32}, white};
  return {{96, 96, 96}, {32, 32, 32}, {96, 96, 96}};
}
