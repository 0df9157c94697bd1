#pragma once
// Drawing the automap's grid into its map picture: terrain squares with seams, blended
// corners and texture dots; bevelled corners where a room has no diagonal neighbour;
// wobbling roads and trails; markers; and the bars of passages and walls. The picture is
// (23c + 1) pixels square for cell size c, cell (x, y) starting at pixel (c x + 1,
// c y + 1). Everything works on plain pixel memory, so the same grid always gives the
// same bytes, with or without a display.

#include <cstdint>

#include "panels/automap_grid.h"
#include "widgets/pixel_surface.h"

class krel_automap_random;

// Pixels per side of the map picture for cell size c.
inline int krel_automap_map_pixels(int32_t c) {
  return 23 * c + 1;
}

// The picture cleared to black, then the five passes below in order.
void krel_automap_draw_map(const krel_pixel_surface &map, const krel_automap_grid &grid, int32_t c,
                           krel_automap_random &random);

// Pass 1: terrain squares, seams, corner blends, texture dots.
void krel_automap_draw_terrain(const krel_pixel_surface &map, const krel_automap_grid &grid, int32_t c,
                               krel_automap_random &random);
// Pass 2: closed corners and diagonal bevels.
void krel_automap_draw_rooms(const krel_pixel_surface &map, const krel_automap_grid &grid, int32_t c);
// Pass 3: roads and trails between rooms.
void krel_automap_draw_paths(const krel_pixel_surface &map, const krel_automap_grid &grid, int32_t c,
                             krel_automap_random &random);
// Pass 4: room markers and up/down arrows.
void krel_automap_draw_markers(const krel_pixel_surface &map, const krel_automap_grid &grid, int32_t c);
// Pass 5: passage and wall bars of the links.
void krel_automap_draw_links(const krel_pixel_surface &map, const krel_automap_grid &grid, int32_t c);

// A marker outline of n vertices on the circle of radius r about (cx, cy), starting at
// the top and joining every step-th vertex (step 1 a regular polygon, 2 or 3 a star).
void krel_automap_draw_polygon(const krel_pixel_surface &map, int cx, int cy, int r, int step, int n,
                               const krel_rgb &colour);

// The colours of the map.
namespace automap_colour {
constexpr krel_rgb white{255, 255, 255};
constexpr krel_rgb black{0, 0, 0};
constexpr krel_rgb green{0, 255, 0};
constexpr krel_rgb red{255, 0, 0};
constexpr krel_rgb yellow{255, 255, 0};
constexpr krel_rgb cyan{0, 255, 255};
constexpr krel_rgb magenta{255, 0, 255};
constexpr krel_rgb dark_green{0, 128, 0};
constexpr krel_rgb dark_red{192, 0, 0};
constexpr krel_rgb light_blue{5, 170, 255};
constexpr krel_rgb orange{255, 167, 0};
constexpr krel_rgb road{92, 51, 23};
constexpr krel_rgb road_edge{131, 90, 34};
}  // namespace automap_colour
