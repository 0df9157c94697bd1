#include "widgets/theme_background.h"

#include <cstdint>

#include "widgets/color_constants.h"
#include "widgets/krel_bitmap.h"
#include "widgets/themes.h"

Random background_random;

namespace {

constexpr int maze_cell = 5;
constexpr int bubble_band = 16;

// The row's generator state: the same for every repaint and every width.
void start_row(int seed) {
  background_random.restore_seed();
  background_random.mix(seed);
}

// Maze 1 and 2: a stroke of one cell from the corner in one of the four directions.
void straight_stroke(krel_bitmap &target, int x, int y, uint32_t v, const krel_rgb &color) {
  switch (v & 3) {
    case 0:
      target.DrawLine(x, y, x + maze_cell, y, color);
      break;
    case 1:
      target.DrawLine(x, y, x, y + maze_cell, color);
      break;
    case 2:
      target.DrawLine(x, y, x - maze_cell, y, color);
      break;
    default:
      target.DrawLine(x, y, x, y - maze_cell, color);
      break;
  }
}

void paint_maze(krel_bitmap &target, const background_theme &theme) {
  int w = target.GetWidth();
  int h = target.GetHeight();
  target.Clear(krel_color_black);
  for (int y = 0; y < h; y += maze_cell) {
    start_row(y);
    for (int x = 0; x < w; x += maze_cell) {
      uint32_t v = background_random.raw();
      switch (theme.style) {
        case background_style_maze1:
          straight_stroke(target, x, y, v, theme.c2);
          break;
        case background_style_maze2:
          straight_stroke(target, x, y, v, (v & 0x1C) == 0 ? theme.c1 : theme.c2);
          break;
        default: {  // maze 3: one diagonal of the cell
          const krel_rgb &color = (v & 2) ? theme.c2 : theme.c1;
          if (v & 1) {
            target.DrawLine(x, y, x + maze_cell, y + maze_cell, color);
          } else {
            target.DrawLine(x + maze_cell, y, x, y + maze_cell, color);
          }
          break;
        }
      }
    }
  }
}

// Four passes of rings, later passes over earlier ones; each band of 16 rows has a
// seed of its own, and the first column starts left of the target so that rings
// reach into its left edge.
void paint_bubbles(krel_bitmap &target, const background_theme &theme) {
  int w = target.GetWidth();
  int h = target.GetHeight();
  const krel_rgb *pass_colors[4] = {&theme.c3, &theme.c3, &theme.c2, &theme.c1};
  target.Clear(krel_color_black);
  int x_end = (w + 15) / bubble_band * bubble_band;
  for (int pass = 0; pass < 4; pass++) {
    const int64_t first_seed = 1097233 + 137 * pass;
    const int64_t seed_step = 128144 + 16 * pass;
    int64_t seed = first_seed;
    for (int y = 0; y < h; y += bubble_band, seed += seed_step) {
      start_row(static_cast<int>(seed));
      for (int x0 = -bubble_band; x0 < x_end; x0 += bubble_band) {
        uint32_t a = background_random.raw();
        uint32_t b = background_random.raw();
        uint32_t c = background_random.raw();
        int cx = x0 + static_cast<int>(a & 15);
        int cy = y + static_cast<int>(b & 15);
        int k = static_cast<int>((c >> 2) & 3);
        target.DrawFilledCircle(cx, cy, *pass_colors[pass], static_cast<float>(k + 2));
        target.DrawFilledCircle(cx, cy, krel_color_black, static_cast<float>(k + 1));
      }
    }
  }
}

}  // namespace

void paint_theme_background(krel_bitmap &target) {
  const background_theme &theme = *get_background_theme();
  switch (theme.style) {
    case background_style_solid:
      target.Clear(theme.c3);
      break;
    case background_style_maze1:
    case background_style_maze2:
    case background_style_maze3:
      paint_maze(target, theme);
      break;
    case background_style_bubbles:
      paint_bubbles(target, theme);
      break;
    default:
      target.Clear(krel_color_black);
      break;
  }
}
