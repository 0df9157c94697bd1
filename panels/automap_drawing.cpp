/*
 * Paints the automap from a grid of cells in layers, each laid over the ones before. Cells with
 * two odd indices are rooms, those with two even ones are corners where four rooms meet, and mixed
 * ones are links between two neighbouring rooms. Terrain comes first, then corner walls and
 * openings, paths, markers and link bars. Word 2 of a room is non-zero where there is terrain to
 * draw and also seeds the random generator, so dots and path wobble come out the same on each
 * redraw. The cell size c, in pixels, scales the positions.
 */
#include "panels/automap_drawing.h"

#include <cmath>

#include "panels/automap_random.h"
#include "panels/automap_terrain.h"

namespace {

using namespace automap_colour;

// Centre pixel of cell index i (either axis).
int centre(int32_t c, int i) {
  // For c = 8, cells 1, 2 and 3 centre on 13, 21 and 29: neighbouring rooms lie 2 * c apart, and
  // the cell between them centres on their border.
  return c * i + c / 2 + 1;
}

// The null test lets callers ask about neighbours beyond the grid's edge, as blend_corners does
// with index -1 at corner 0.
bool has_terrain(const krel_automap_grid &grid, int x, int y) {
  const krel_automap_cell *cell = grid.find(x, y);
  return cell && cell->word[2] != 0;
}

// A room's base colour; black for a missing room or an unknown terrain.
krel_rgb base_colour(const krel_automap_grid &grid, int x, int y) {
  krel_rgb colour = black;
  if (has_terrain(grid, x, y)) krel_automap_terrain_colours(grid.at(x, y).word[0], &colour, nullptr, nullptr);
  return colour;
}

// The low six bits of word 4 hold the corner's first diagonal value, bits 16 to 21 the second:
// 0x00020004 gives 4 here and 2 from diagonal_b.
int32_t diagonal_a(const krel_automap_cell &corner) {
  return corner.word[4] & 0x3F;
}
int32_t diagonal_b(const krel_automap_cell &corner) {
  return (corner.word[4] >> 16) & 0x3F;
}

void fill_rooms(const krel_pixel_surface &map, const krel_automap_grid &grid, int32_t c) {
  for (int x = 1; x < krel_automap_cells; x += 2) {
    for (int y = 1; y < krel_automap_cells; y += 2) {
      if (!has_terrain(grid, x, y)) continue;
      // A room's square is two cells wide, reaching half a cell into the cells around its own. For
      // c = 8, room 1 covers 5 to 20 and room 3 starts at 21, so no gap is left.
      int x1 = c * x - c / 2 + 1;
      int y1 = c * y - c / 2 + 1;
      map.fill_rectangle(x1, y1, x1 + 2 * c - 1, y1 + 2 * c - 1, base_colour(grid, x, y));
    }
  }
}

// Softens the border between two neighbouring rooms with a gradient three pixels wide. A missing
// side counts as black, so terrain without a neighbour fades out there.
void draw_seams(const krel_pixel_surface &map, const krel_automap_grid &grid, int32_t c) {
  for (int x = 1; x < krel_automap_cells; x += 2) {
    for (int y = 2; y <= 20; y += 2) {
      if (!has_terrain(grid, x, y - 1) && !has_terrain(grid, x, y + 1)) continue;
      // The strip stops short of the corners: for c = 8 and x = 1 it runs from 7 to 19, between
      // the 3 by 3 blocks that blend_corners sets at 4 to 6 and 20 to 22.
      int cx = centre(c, x), cy = centre(c, y);
      map.y_gradient_rectangle(cx - c + 2, cy - 1, cx + c - 2, cy + 1, base_colour(grid, x, y - 1),
                               base_colour(grid, x, y + 1));
    }
  }
  for (int x = 2; x <= 20; x += 2) {
    for (int y = 1; y < krel_automap_cells; y += 2) {
      if (!has_terrain(grid, x - 1, y) && !has_terrain(grid, x + 1, y)) continue;
      int cx = centre(c, x), cy = centre(c, y);
      map.x_gradient_rectangle(cx - 1, cy - c + 2, cx + 1, cy + c - 2, base_colour(grid, x - 1, y),
                               base_colour(grid, x + 1, y));
    }
  }
}

// One channel of the corner blend, in quarter steps from the four rooms' channels.
int32_t blend(int32_t ul, int32_t ur, int32_t dl, int32_t dr, int i, int j) {
  // Dividing before multiplying truncates each step, so a difference below 4 changes nothing. With
  // ul = ur = 40 and dl = dr = 80 the step is 10, and rows j = 0, 1 and 2 get 50, 60 and 70.
  int32_t down_left = (dl - ul) / 4;
  int32_t down_right = (dr - ur) / 4;
  int32_t left = ul + (j + 1) * down_left;
  int32_t right = ur + (j + 1) * down_right;
  return left + (i + 1) * ((right - left) / 4);
}

void blend_corners(const krel_pixel_surface &map, const krel_automap_grid &grid, int32_t c) {
  for (int x = 0; x < krel_automap_cells; x += 2) {
    for (int y = 0; y < krel_automap_cells; y += 2) {
      if (!has_terrain(grid, x - 1, y - 1) && !has_terrain(grid, x + 1, y - 1) && !has_terrain(grid, x - 1, y + 1) &&
          !has_terrain(grid, x + 1, y + 1)) {
        continue;
      }
      krel_rgb ul = base_colour(grid, x - 1, y - 1), ur = base_colour(grid, x + 1, y - 1);
      krel_rgb dl = base_colour(grid, x - 1, y + 1), dr = base_colour(grid, x + 1, y + 1);
      int cx = centre(c, x), cy = centre(c, y);
      for (int j = 0; j < 3; j++) {
        for (int i = 0; i < 3; i++) {
          map.set_pixel(cx - 1 + i, cy - 1 + j,
                        {blend(ul.r, ur.r, dl.r, dr.r, i, j), blend(ul.g, ur.g, dl.g, dr.g, i, j),
                         blend(ul.b, ur.b, dl.b, dr.b, i, j)});
        }
      }
    }
  }
}

// Speckles a room with n highlight dots, then n shade dots, about one of each per 32 pixels of its
// inner square. For c = 8, w is 13 and n is 5; at c = 4 the square has just 25 pixels and gets
// none.
void draw_dots(const krel_pixel_surface &map, const krel_automap_grid &grid, int32_t c, krel_automap_random &random) {
  int64_t w = 2 * c - 3;
  if (w * w < 32) return;
  int64_t n = w * w / 32;
  for (int x = 1; x < krel_automap_cells; x += 2) {
    for (int y = 1; y < krel_automap_cells; y += 2) {
      const krel_automap_cell &room = grid.at(x, y);
      if (room.word[2] == 0) continue;
      krel_rgb shade = black, highlight = black;
      krel_automap_terrain_colours(room.word[0], nullptr, &shade, &highlight);
      // Seeding by word 2 ties the pattern to the room and not to its cell, so the dots stay with
      // the room when it appears elsewhere on the grid.
      random.seed((uint32_t)room.word[2]);
      int left = c * x - c / 2 + 2, top = c * y - c / 2 + 2;
      for (int pass = 0; pass < 2; pass++) {
        for (int64_t i = 0; i < n; i++) {
          // Scales a 15-bit number to 0 to w - 1: 0x7FFF with w = 13 gives 12. Both coordinates
          // come from one sequence, so swapping these two calls would change the pattern.
          int dx = (int)(((int64_t)(random.next() & 0x7FFF) * w) >> 15);
          int dy = (int)(((int64_t)(random.next() & 0x7FFF) * w) >> 15);
          map.set_pixel(left + dx, top + dy, pass == 0 ? highlight : shade);
        }
      }
    }
  }
}

// Pass 2 pieces. (cx, cy) is the corner's centre, h = c/2.

void closed_corner(const krel_pixel_surface &map, const krel_automap_grid &grid, int x, int y, int cx, int cy, int h) {
  auto linked = [&grid](int lx, int ly) {
    const krel_automap_cell *link = grid.find(lx, ly);
    return link && link->word[4] != 0;
  };
  // Each arm reaches h pixels towards its link, where a bar from krel_automap_draw_links can take
  // over: for c = 8 the left arm of corner 2 starts at 17 and the bar of link 1 ends at 16. The
  // longer middle line gives the arm a pointed end.
  if (linked(x, y - 1)) {
    map.line(cx - 1, cy - h, cx - 1, cy, white);
    map.line(cx, cy - h - 1, cx, cy + 1, white);
    map.line(cx + 1, cy - h, cx + 1, cy, white);
  }
  if (linked(x - 1, y)) {
    map.line(cx - h, cy - 1, cx, cy - 1, white);
    map.line(cx - h - 1, cy, cx + 1, cy, white);
    map.line(cx - h, cy + 1, cx, cy + 1, white);
  }
  if (linked(x + 1, y)) {
    map.line(cx, cy - 1, cx + h, cy - 1, white);
    map.line(cx - 1, cy, cx + h + 1, cy, white);
    map.line(cx, cy + 1, cx + h, cy + 1, white);
  }
  if (linked(x, y + 1)) {
    map.line(cx - 1, cy, cx - 1, cy + h, white);
    map.line(cx, cy - 1, cx, cy + h + 1, white);
    map.line(cx + 1, cy, cx + 1, cy + h, white);
  }
}

// Null means no mark. The bars in krel_automap_draw_links use the same two values and colours, so
// a change here belongs there too.
const krel_rgb *mark_colour(int32_t value) {
  if (value == 2) return &dark_green;
  if (value == 3) return &dark_red;
  return nullptr;
}

// Handles the two diagonals of a corner separately. Where a strip crosses the quadrant of a
// missing room, a white edge at 45 degrees cuts that quadrant, and gradients between the rooms at
// the strip's ends fill the space from the edge to the centre. A quadrant whose room has terrain
// is left as it is.
void bevel_corner(const krel_pixel_surface &map, const krel_automap_grid &grid, int x, int y, int cx, int cy, int h,
                  int q) {
  const krel_automap_cell &corner = grid.at(x, y);
  bool ul = has_terrain(grid, x - 1, y - 1), ur = has_terrain(grid, x + 1, y - 1);
  bool dl = has_terrain(grid, x - 1, y + 1), dr = has_terrain(grid, x + 1, y + 1);
  krel_rgb ul_colour = base_colour(grid, x - 1, y - 1), ur_colour = base_colour(grid, x + 1, y - 1);
  krel_rgb dl_colour = base_colour(grid, x - 1, y + 1), dr_colour = base_colour(grid, x + 1, y + 1);

  int32_t a = diagonal_a(corner);
  // This strip joins the upper-left and lower-right rooms. Terrain at one end is enough; a missing
  // end is black, so the strip fades out towards it.
  if (a != 4 && (ul || dr)) {
    if (!ur) {
      // Neighbouring lines shifted by a pixel make the slanted edge thick and leave no holes in
      // it.
      map.line(cx, cy - h, cx + h, cy, white);
      map.line(cx + 1, cy - h, cx + h, cy - 1, white);
      map.line(cx + 2, cy - h, cx + h, cy - 2, white);
      map.line(cx + 2, cy - h - 1, cx + h + 1, cy - 2, white);
      // The first line hugs the white edge and each next one moves a pixel towards the centre.
      // With h = 4 and the centre at (21, 21), they go from (20, 17)-(25, 22) to (20, 20)-(22,
      // 22).
      for (int i = 0; i < h; i++) map.gradient_line(cx - 1, cy - h + i, cx + h - i, cy + 1, ul_colour, dr_colour);
      if (const krel_rgb *mark = mark_colour(a)) {
        // The mark lies at right angles to the strip and must follow its gradients, which would
        // paint over it. The second line, one pixel to the right, closes the gaps of the first.
        map.line(cx + q - 1, cy - q + 1, cx - q + 1, cy + q - 1, *mark);
        map.line(cx + q, cy - q + 1, cx - q + 1, cy + q, *mark);
      }
    }
    if (!dl) {
      map.line(cx - h, cy, cx, cy + h, white);
      map.line(cx - h, cy + 1, cx - 1, cy + h, white);
      map.line(cx - h, cy + 2, cx - 2, cy + h, white);
      map.line(cx - h - 1, cy + 2, cx - 2, cy + h + 1, white);
      for (int i = 0; i < h; i++) map.gradient_line(cx - h + i, cy - 1, cx + 1, cy + h - i, ul_colour, dr_colour);
    }
  }

  int32_t b = diagonal_b(corner);
  // The mirrored strip, between the lower-left and upper-right rooms. Being drawn second, it lies
  // on top where the two cross.
  if (b != 4 && (dl || ur)) {
    if (!ul) {
      map.line(cx - h, cy, cx, cy - h, white);
      map.line(cx - h, cy - 1, cx - 1, cy - h, white);
      map.line(cx - h, cy - 2, cx - 2, cy - h, white);
      map.line(cx - h - 1, cy - 2, cx - 2, cy - h - 1, white);
      for (int i = 0; i < h; i++) map.gradient_line(cx - h + i, cy + 1, cx + 1, cy - h + i, dl_colour, ur_colour);
      if (const krel_rgb *mark = mark_colour(b)) {
        map.line(cx - q + 1, cy - q + 1, cx + q - 1, cy + q - 1, *mark);
        map.line(cx - q + 1, cy - q, cx + q, cy + q - 1, *mark);
      }
    }
    if (!dr) {
      map.line(cx, cy + h, cx + h, cy, white);
      map.line(cx + 1, cy + h, cx + h, cy + 1, white);
      map.line(cx + 2, cy + h, cx + h, cy + 2, white);
      map.line(cx + 2, cy + h + 1, cx + h + 1, cy + 2, white);
      for (int i = 0; i < h; i++) map.gradient_line(cx - 1, cy + h - i, cx + h - i, cy - 1, dl_colour, ur_colour);
    }
  }
}

// Pass 3: the sideways wobble of a path, stepped once per pixel column (or row).
struct wobble {
  // Stays within 0 to 6 and starts in the middle, where the offset of 1 means no shift from the
  // centre line.
  int t = 3;

  // Sideways offset 0, 1 or 2.
  int offset() const { return t < 2 ? 0 : (t <= 4 ? 1 : 2); }

  // Uses the low four bits of one random number: 0 to 3 move t down, 12 to 15 move it up, the rest
  // leave it. Some states are skipped: down from 5 lands on 3 and from 2 on 0, up from 1 lands on
  // 3 and from 4 on 6. After a change of offset it therefore takes at least two moves to change
  // back, which keeps the path from jittering.
  void step(krel_automap_random &random) {
    int32_t r = random.next();
    int32_t n = r & 15;
    if ((r & 12) == 0 && t > 0) {
      t--;
      if (t == 4) {
        t = 3 + (n > 11 ? 1 : 0);
        return;
      }
      if (t == 1) {
        t = n > 11 ? 1 : 0;
        return;
      }
    }
    if (n > 11 && t <= 5) t = t == 1 ? 3 : (t == 4 ? 6 : t + 1);
  }
};

// Horizontal and vertical paths share their drawing: `along` runs from the first
// centre to the second, `across` is the centre line; put() swaps them for columns.
struct straight_path {
  const krel_pixel_surface &map;
  bool vertical;

  void put(int along, int across, const krel_rgb &colour) const {
    if (vertical) {
      map.set_pixel(across, along, colour);
    } else {
      map.set_pixel(along, across, colour);
    }
  }

  // The road and its two edge pixels shift together. The ends are set on the centre line outside
  // the loop, so that roads meeting in a room join at its centre wherever the wobble stopped.
  void road(int from, int to, int across, krel_automap_random &random) const {
    wobble w;
    put(from - 1, across, automap_colour::road);
    for (int j = from; j < to; j++) {
      // Offsets 0, 1 and 2 become shifts of +1, 0 and -1.
      int side = across + 1 - w.offset();
      put(j, side, automap_colour::road);
      put(j, side - 1, road_edge);
      put(j, side + 1, road_edge);
      w.step(random);
    }
    put(to, across - 1, road_edge);
    put(to, across + 1, road_edge);
    put(to, across, automap_colour::road);
    put(to + 1, across, automap_colour::road);
  }

  // A single line with about one pixel in sixteen left out. The first pixel and the last two
  // ignore the wobble, so the trail reaches both room centres.
  void trail(int from, int to, int across, krel_automap_random &random) const {
    wobble w;
    for (int j = from; j <= to; j++) {
      bool kept = (random.next() & 0xF0) != 0;
      int side = (j == from || j >= to - 1) ? across : across + 1 - w.offset();
      if (kept) put(j, side, automap_colour::road);
      w.step(random);
    }
  }
};

// A diagonal path from the upper room's centre (x, y) down to the lower one's, moving
// dx (+1 or -1) sideways per row over `rows` rows: a staircase of two pixels per row,
// shifted sideways by the wobble.
void diagonal_path(const krel_pixel_surface &map, int x, int y, int dx, int rows, bool is_road,
                   krel_automap_random &random) {
  if (is_road) {
    // The edges are straight and come first, so that a road pixel shifted onto one replaces it.
    map.line(x - 1, y, x - 1 + dx * rows, y + rows, road_edge);
    map.line(x + 1, y, x + 1 + dx * rows, y + rows, road_edge);
  }
  wobble w;
  for (int i = 0; i <= rows; i++) {
    int px = x + dx * i + 1 - w.offset();
    int py = y + i;
    if (is_road) {
      map.set_pixel(px, py, automap_colour::road);
      // The second pixel bridges the sideways step to the next row; the last row has none to
      // reach.
      if (i < rows) map.set_pixel(px + dx, py, automap_colour::road);
    } else if (random.next() & 0xF0) {
      map.set_pixel(px, py, automap_colour::road);
    }
    w.step(random);
  }
}

bool path_room(const krel_automap_grid &grid, int x, int y) {
  const krel_automap_cell *room = grid.find(x, y);
  return room && room->word[2] != 0 && (room->word[1] & 6) != 0;
}

// Bit 2 must be set in both rooms for a road. A pair that passed path_room without that gets a
// trail.
bool road_between(const krel_automap_cell &a, const krel_automap_cell &b) {
  return (a.word[1] & 2) && (b.word[1] & 2);
}

// A factor of 2 makes the order count: rooms 5 and 9 give 10 ^ 9 = 3, but 9 and 5 give 18 ^ 5 =
// 23. The unsigned casts let a large product wrap around.
uint32_t pair_seed(const krel_automap_cell &first, const krel_automap_cell &second, int first_factor) {
  return (uint32_t)first.word[2] * (uint32_t)first_factor ^ (uint32_t)second.word[2];
}

}  // namespace

// The order matters: seams and corner blends cover the hard borders left by the fills, and the
// dots go over both.
void krel_automap_draw_terrain(const krel_pixel_surface &map, const krel_automap_grid &grid, int32_t c,
                               krel_automap_random &random) {
  fill_rooms(map, grid, c);
  draw_seams(map, grid, c);
  blend_corners(map, grid, c);
  draw_dots(map, grid, c, random);
}

void krel_automap_draw_rooms(const krel_pixel_surface &map, const krel_automap_grid &grid, int32_t c) {
  int h = c / 2, q = c / 4;
  for (int x = 0; x < krel_automap_cells; x += 2) {
    for (int y = 0; y < krel_automap_cells; y += 2) {
      const krel_automap_cell &corner = grid.at(x, y);
      int cx = c * x + h + 1, cy = c * y + h + 1;
      // With both diagonals at 4 there is no opening, just wall arms towards the links in use.
      if (diagonal_a(corner) == 4 && diagonal_b(corner) == 4) {
        closed_corner(map, grid, x, y, cx, cy, h);
      } else {
        bevel_corner(map, grid, x, y, cx, cy, h, q);
      }
    }
  }
}

void krel_automap_draw_paths(const krel_pixel_surface &map, const krel_automap_grid &grid, int32_t c,
                             krel_automap_random &random) {
  straight_path across_rows{map, false};
  straight_path down_columns{map, true};
  // Left to right between (x - 1, y) and (x + 1, y).
  for (int y = 1; y < krel_automap_cells; y += 2) {
    for (int x = 2; x <= 20; x += 2) {
      // A link value of 4 stops the path, being the one drawn as a thick white wall. Values 2 and
      // 3 let it through, and their bar is later drawn across it.
      if (!path_room(grid, x - 1, y) || !path_room(grid, x + 1, y) || grid.at(x, y).word[4] == 4) continue;
      const krel_automap_cell &left = grid.at(x - 1, y), &right = grid.at(x + 1, y);
      // Seeding for each pair keeps a path's shape independent of how many others were drawn
      // before it.
      random.seed(pair_seed(left, right, 1));
      int from = centre(c, x - 1), to = centre(c, x + 1), cy = centre(c, y);
      if (road_between(left, right)) {
        across_rows.road(from, to, cy, random);
      } else {
        across_rows.trail(from, to, cy, random);
      }
    }
  }
  // Top to bottom between (x, y - 1) and (x, y + 1).
  for (int y = 2; y <= 20; y += 2) {
    for (int x = 1; x < krel_automap_cells; x += 2) {
      if (!path_room(grid, x, y - 1) || !path_room(grid, x, y + 1) || grid.at(x, y).word[4] == 4) continue;
      const krel_automap_cell &upper = grid.at(x, y - 1), &lower = grid.at(x, y + 1);
      random.seed(pair_seed(upper, lower, 2));
      int from = centre(c, y - 1), to = centre(c, y + 1), cx = centre(c, x);
      if (road_between(upper, lower)) {
        down_columns.road(from, to, cx, random);
      } else {
        down_columns.trail(from, to, cx, random);
      }
    }
  }
  // Diagonals around corner (x, y): up-right to down-left behind the corner's first
  // value, then up-left to down-right behind its second.
  for (int pass = 0; pass < 2; pass++) {
    int upper_dx = pass == 0 ? 1 : -1;
    for (int y = 2; y <= 20; y += 2) {
      for (int x = 2; x <= 20; x += 2) {
        const krel_automap_cell &corner = grid.at(x, y);
        int32_t gate = pass == 0 ? diagonal_a(corner) : diagonal_b(corner);
        int ux = x + upper_dx, lx = x - upper_dx;
        if (gate == 4 || !path_room(grid, ux, y - 1) || !path_room(grid, lx, y + 1)) continue;
        const krel_automap_cell &upper = grid.at(ux, y - 1), &lower = grid.at(lx, y + 1);
        random.seed(pair_seed(upper, lower, 2));
        // Diagonal rooms lie two cells apart both ways, hence 2 * c rows. The path runs downwards
        // from the upper room, so its sideways step is the opposite of upper_dx.
        diagonal_path(map, centre(c, ux), centre(c, y - 1), -upper_dx, 2 * c, road_between(upper, lower), random);
      }
    }
  }
}

// Joins every step-th of n points on a circle, from the top and counter-clockwise on screen. Step
// 1 gives a plain polygon, step 2 with n = 5 a five-pointed star. The two numbers must share no
// factor, or the outline closes early: step 2 with n = 6 traces a triangle twice.
void krel_automap_draw_polygon(const krel_pixel_surface &map, int cx, int cy, int r, int step, int n,
                               const krel_rgb &colour) {
  if (n < 1) return;
  int px = cx, py = cy - r;
  for (int i = 1; i <= n; i++) {
    double angle = i * step * 6.28318530718 / n;
    int x = cx - (int)std::trunc(r * std::sin(angle));
    int y = cy - (int)std::trunc(r * std::cos(angle));
    map.line(px, py, x, y, colour);
    px = x;
    py = y;
  }
}

namespace {

// A rule applies when bit is set in the room word whose index is word; vertices and step become n
// and step of krel_automap_draw_polygon.
struct marker_rule {
  int word;
  int32_t bit;
  int vertices;
  int step;
  krel_rgb colour;
};

// The first rule that applies to a room draws its marker.
const marker_rule marker_rules[] = {
    {1, 32, 3, 1, yellow},     {3, 1, 4, 1, green},    {3, 2, 5, 1, red},    {3, 4, 7, 2, cyan},
    {3, 32, 5, 2, light_blue}, {3, 16, 8, 1, magenta}, {3, 8, 6, 1, orange},
};

// Draws a V two pixels thick with its point at tip; toward is 1 when the arms run down from it and
// -1 when they run up.
void chevron(const krel_pixel_surface &map, int cx, int tip, int e, int toward) {
  for (int row = 0; row < 2; row++) {
    int y = tip + row * toward;
    map.line(cx, y, cx - e, y + e * toward, black);
    map.line(cx, y, cx + e, y + e * toward, black);
  }
}

}  // namespace

void krel_automap_draw_markers(const krel_pixel_surface &map, const krel_automap_grid &grid, int32_t c) {
  // For c = 8 the radius is 6, so a marker around centre 13 spans 7 to 19 and stays within its
  // room's 5 to 20.
  int r = c - 2;
  for (int x = 1; x < krel_automap_cells; x += 2) {
    for (int y = 1; y < krel_automap_cells; y += 2) {
      const krel_automap_cell &room = grid.at(x, y);
      if (room.word[2] == 0) continue;
      int cx = centre(c, x), cy = centre(c, y);
      // This bit outranks the others: the room gets a black eight-pointed star and neither a
      // rule's marker nor chevrons.
      if (room.word[1] & 1) {
        krel_automap_draw_polygon(map, cx, cy, r, 3, 8, black);
        continue;
      }
      for (const marker_rule &rule : marker_rules) {
        if (room.word[rule.word] & rule.bit) {
          krel_automap_draw_polygon(map, cx, cy, r, rule.step, rule.vertices, rule.colour);
          break;
        }
      }
      int e = c / 3;
      if (room.word[1] & 8) chevron(map, cx, cy - r, e, 1);
      if (room.word[1] & 16) chevron(map, cx, cy + r, e, -1);
    }
  }
}

void krel_automap_draw_links(const krel_pixel_surface &map, const krel_automap_grid &grid, int32_t c) {
  for (int x = 0; x < krel_automap_cells; x++) {
    for (int y = 0; y < krel_automap_cells; y++) {
      // Equal parity means a room or a corner; a link has one odd and one even index.
      if ((x & 1) == (y & 1)) continue;
      int32_t value = grid.at(x, y).word[4];
      if (value < 2 || value > 4) continue;
      // Rooms above and below meet at a horizontal bar; rooms left and right at a
      // vertical one.
      bool horizontal = (x & 1) == 1;
      int along = c * (horizontal ? x : y);
      int across = c * (horizontal ? y : x) + c / 2;
      auto bar = [&](int offset, const krel_rgb &colour) {
        if (horizontal) {
          map.line(along + 1, across + offset, along + c, across + offset, colour);
        } else {
          map.line(across + offset, along + 1, across + offset, along + c, colour);
        }
      };
      if (value == 4) {
        // Three lines centred on the border, in line with the arms of closed_corner: for c = 8 and
        // index 2 they lie at 20, 21 and 22. Values 2 and 3 get the middle one alone.
        for (int offset = 0; offset < 3; offset++) bar(offset, white);
      } else {
        bar(1, value == 2 ? dark_green : dark_red);
      }
    }
  }
}

// Missing rooms rely on the black ground, and the link bars come last so that they cut across
// paths. The state of random on entry does not matter, as dots and paths seed it before use.
void krel_automap_draw_map(const krel_pixel_surface &map, const krel_automap_grid &grid, int32_t c,
                           krel_automap_random &random) {
  map.clear(black);
  krel_automap_draw_terrain(map, grid, c, random);
  krel_automap_draw_rooms(map, grid, c);
  krel_automap_draw_paths(map, grid, c, random);
  krel_automap_draw_markers(map, grid, c);
  krel_automap_draw_links(map, grid, c);
}
