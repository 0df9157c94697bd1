// The automap's drawing checked on the pixel bytes of the map picture, without a
// display: the generator against the C library's, the terrain colours, the corner
// blend, each pass, and the centre mark of the view.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "client/idle_main_frame.h"
#include "client/main_frame_services.h"
#include "client/wendle_rpc_messages.pb.h"
#include "panels/automap_drawing.h"
#include "panels/automap_random.h"
#include "panels/automap_sample_maps.h"
#include "panels/automap_state.h"
#include "panels/automap_terrain.h"

namespace {

// A black square picture, sized for cells of c pixels, that a drawing pass can write to. The
// surface points into bytes, so a copied picture would still draw into the first one's buffer. The
// order of the members matters: side is initialised first because the size of bytes is computed
// from it.
struct picture {
  int side;
  std::vector<uint8_t> bytes;
  krel_pixel_surface surface;

  explicit picture(int c) : side(krel_automap_map_pixels(c)), bytes((size_t)side * side * 4) {
    surface.data = bytes.data();
    surface.width = side;
    surface.height = side;
    surface.stride = side * 4;
    surface.clear({0, 0, 0});
  }
  // Reads the three colour bytes and leaves out the fourth, so the comparisons in these tests say
  // nothing about that one.
  krel_rgb at(int x, int y) const {
    const uint8_t *p = surface.pixel(x, y);
    return {p[0], p[1], p[2]};
  }
  // Scans the whole picture. An exact count beside a few probed pixels shows that a pass painted
  // nothing else in that colour.
  int count(const krel_rgb &colour) const {
    int n = 0;
    for (int y = 0; y < side; y++) {
      for (int x = 0; x < side; x++) n += at(x, y) == colour;
    }
    return n;
  }
};

std::string show(const krel_rgb &c) {
  return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

// The middle pixel of cell i along either axis. Cell i covers the pixels c * i + 1 to c * i + c:
// with c = 9, cell 10 covers 91 to 99 and its middle is 90 + 4 + 1 = 95.
int centre(int c, int i) {
  return c * i + c / 2 + 1;
}

// Fills the terrain table, which belongs to no object and so outlasts the test that set it. The
// number of terrains is taken from base alone, so shade and highlight must be at least as long. A
// 0 in either asks for a colour derived from the base.
void set_table(std::vector<uint32_t> base, std::vector<uint32_t> shade, std::vector<uint32_t> highlight) {
  std::vector<uint32_t> extra(base.size(), 0);
  krel_automap_set_terrain_table((int)base.size(), base.data(), extra.data(), shade.data(), highlight.data());
}

// Fills the first four words of a room cell. Rooms sit at odd coordinates, the links between them
// where one coordinate is even, and the corners where both are. The fifth word, which holds the
// walls of links and corners, is left as it is; tests write it directly.
void room(krel_automap_grid &grid, int x, int y, int terrain, int flags, int seed, int markers) {
  grid.at(x, y).word[0] = terrain;
  grid.at(x, y).word[1] = flags;
  grid.at(x, y).word[2] = seed;
  grid.at(x, y).word[3] = markers;
}

class automap_drawing : public ::testing::Test {
 protected:
  // Terrain 0 has the same grey as base, shade and highlight, so its dots can't be told from its
  // ground.
  void SetUp() override {
    grid.clear();
    set_table({0x646464, 0xc8c8c8, 0xc864b0}, {0x646464, 0, 0}, {0x646464, 0, 0});
  }
  krel_automap_grid grid;
  krel_automap_random random;
};

// Both generators are seeded alike and then drawn in step, one number from each per round. They
// stay in step only while nothing else calls rand(), whose state is shared by the whole process.
// The seeds from 0x80000000 up are negative when read as signed 32-bit numbers, and 0 would stay 0
// under plain multiplication, so those are the likeliest to differ.
TEST(automap_random, follows_the_c_library) {
  krel_automap_random mine;
  for (uint32_t seed : {0u, 1u, 2u, 42u, 12345u, 0x7fffffffu, 0x80000000u, 0xffffffffu, 4000000000u}) {
    srand(seed);
    mine.seed(seed);
    for (int i = 0; i < 2000; i++) ASSERT_EQ(mine.next(), rand()) << "seed " << seed << " draw " << i;
  }
}

// Terrain 0 gives no shade or highlight, so they come from the base at 85 and 120 percent: 200
// gives 170 and 240. Fractions are dropped, as with terrain 2, where 240 and 214 give 204 and 181
// (from 181.9). Terrain 1 gives both, and they are taken as they are.
TEST(automap_terrain, colours_and_their_defaults) {
  set_table({0xc8c8c8, 0x102030, 0xfff0d6}, {0, 0x010203, 0}, {0, 0x0a0b0c, 0});
  struct {
    int index;
    int found;
    krel_rgb base, shade, highlight;
  } table[] = {
      {0, 1, {200, 200, 200}, {170, 170, 170}, {240, 240, 240}},
      {1, 1, {16, 32, 48}, {1, 2, 3}, {10, 11, 12}},
      // 214 x 120 and 240 x 120 pass 25600: capped at 255; 255 x 120 too.
      {2, 1, {255, 240, 214}, {216, 204, 181}, {255, 255, 255}},
      {3, 0, {7, 7, 7}, {7, 7, 7}, {7, 7, 7}},
      {-1, 0, {7, 7, 7}, {7, 7, 7}, {7, 7, 7}},
      {-192, 0, {7, 7, 7}, {7, 7, 7}, {7, 7, 7}},
  };
  for (const auto &row : table) {
    // The 7s are there before the call. A refused index must leave all three colours untouched,
    // and 3 is the first index past this table.
    krel_rgb base{7, 7, 7}, shade{7, 7, 7}, highlight{7, 7, 7};
    EXPECT_EQ(krel_automap_terrain_colours(row.index, &base, &shade, &highlight), row.found) << row.index;
    EXPECT_EQ(base, row.base) << row.index << " " << show(base);
    EXPECT_EQ(shade, row.shade) << row.index << " " << show(shade);
    EXPECT_EQ(highlight, row.highlight) << row.index << " " << show(highlight);
  }
  // The edge of the cap at 120 percent: 213 gives 255.6, which is cut to 255, while 214 gives
  // 256.8 and is capped. In the second colour 212, 211 and 210 give 254, 253 and 252, all below
  // the cap.
  EXPECT_EQ(krel_automap_scale_colour(0xd5d6ff, 120), (krel_rgb{255, 255, 255}));
  EXPECT_EQ(krel_automap_scale_colour(0xd4d3d2, 120), (krel_rgb{254, 253, 252}));
}

// The four lists have 3, 2, 4 and 3 entries, so only two terrains have a value in each list and
// the table stops there. The base colours differ from one another, which lets the colour read back
// show which entry was used.
TEST(automap_terrain, table_from_the_message_takes_the_shortest_list) {
  wendle_rpc::room_terrain_metadata message;
  for (uint32_t c : {0x010101u, 0x020202u, 0x030303u}) message.add_base_colors(c);
  for (int i = 0; i < 2; i++) message.add_extra_colors(0);
  for (int i = 0; i < 4; i++) message.add_shade_colors(0);
  for (int i = 0; i < 3; i++) message.add_highlight_colors(0);
  krel_automap_set_terrain_table(message);
  EXPECT_EQ(krel_automap_terrain_count(), 2);
  krel_rgb base{};
  // Null may be passed for a colour that the caller doesn't want.
  EXPECT_EQ(krel_automap_terrain_colours(1, &base, nullptr, nullptr), 1);
  EXPECT_EQ(base, (krel_rgb{2, 2, 2}));
  // One empty list empties the table, even though the table held two terrains before this message.
  message.clear_extra_colors();
  krel_automap_set_terrain_table(message);
  EXPECT_EQ(krel_automap_terrain_count(), 0);
  // Now the shortest list has 5000 entries, and the table's own bound decides the count.
  for (int i = 0; i < 5000; i++) {
    message.add_base_colors(1);
    message.add_extra_colors(1);
    message.add_shade_colors(1);
    message.add_highlight_colors(1);
  }
  krel_automap_set_terrain_table(message);
  EXPECT_EQ(krel_automap_terrain_count(), krel_automap_max_terrains);
}

// The blend goes down the two sides first and then across, and each division truncates. With only
// the up-left room, the left side falls by 25 a row: 75, 50, 25. Crossing from 75 to 0 takes steps
// of -18, giving 57, 39, 21; from 50 the steps are -12, giving 38, 26, 14. Blending across first
// would give the same table with rows and columns swapped, so the expected numbers fix the order
// as well.
TEST_F(automap_drawing, corner_patch_blends_in_quarter_steps) {
  struct {
    const char *name;
    int ul, ur, dl, dr;  // base grey of each room, -1 for none
    int expected[3][3];  // rows j, columns i
  } table[] = {
      {"only down-right", -1, -1, -1, 100, {{6, 12, 18}, {12, 24, 36}, {18, 36, 54}}},
      // (0 - 100) / 4 truncates toward 0: -25; then -75 / 4 gives -18, not -19.
      {"only up-left", 100, -1, -1, -1, {{57, 39, 21}, {38, 26, 14}, {19, 13, 7}}},
      {"all four alike", 100, 100, 100, 100, {{100, 100, 100}, {100, 100, 100}, {100, 100, 100}}},
  };
  for (const auto &row : table) {
    SCOPED_TRACE(row.name);
    grid.clear();
    set_table({0x646464}, {0x646464}, {0x646464});
    int corners[4][3] = {{row.ul, 9, 9}, {row.ur, 11, 9}, {row.dl, 9, 11}, {row.dr, 11, 11}};
    for (auto &r : corners) {
      // Only the sign of the number counts here: it says whether the room exists. The grey itself
      // comes from terrain 0 of the table set above.
      if (r[0] >= 0) room(grid, r[1], r[2], 0, 0, 5, 0);
    }
    picture map(9);
    krel_automap_draw_terrain(map.surface, grid, 9, random);
    int cx = centre(9, 10), cy = centre(9, 10);
    for (int j = 0; j < 3; j++) {
      for (int i = 0; i < 3; i++) {
        int v = row.expected[j][i];
        EXPECT_EQ(map.at(cx - 1 + i, cy - 1 + j), (krel_rgb{v, v, v})) << i << "," << j;
      }
    }
  }
}

// With c = 9 the upper room's square starts at pixel 96, and the same number serves for x and y
// because the room lies on the grid's diagonal. The link columns beside it have their centres at
// 95 and 113, so the seams cover 94 to 96 and 112 to 114. That is why left - 2 and left + 18 are
// painted while left - 3 and left + 19 stay black.
TEST_F(automap_drawing, terrain_squares_seams_and_dots) {
  set_table({0x646464, 0xc8c8c8}, {0x0a0a0a, 0}, {0xfafafa, 0});
  room(grid, 11, 11, 0, 0, 77, 0);
  room(grid, 11, 13, 1, 0, 78, 0);
  picture map(9);
  krel_automap_draw_terrain(map.surface, grid, 9, random);
  // The square reaches half a cell beyond the room cell on each side.
  // Its edges carry the seams toward the missing neighbours (three pixels across the
  // link's centre line), its inside the dots.
  int left = 9 * 11 - 4 + 1;
  // Runs over the 15 by 15 pixels inside the seams, where only the room's own base, highlight and
  // shade may appear.
  for (int y = left + 1; y < left + 16; y++) {
    for (int x = left + 1; x < left + 16; x++) {
      krel_rgb p = map.at(x, y);
      EXPECT_TRUE(p == (krel_rgb{100, 100, 100}) || p == (krel_rgb{250, 250, 250}) || p == (krel_rgb{10, 10, 10}))
          << x << "," << y << " " << show(p);
    }
  }
  EXPECT_EQ(map.at(left - 3, left + 5), (krel_rgb{0, 0, 0}));
  EXPECT_NE(map.at(left - 2, left + 5), (krel_rgb{0, 0, 0}));
  EXPECT_NE(map.at(left + 18, left + 5), (krel_rgb{0, 0, 0}));
  EXPECT_EQ(map.at(left + 19, left + 5), (krel_rgb{0, 0, 0}));
  // The seam between them runs from the upper room's grey toward the lower's.
  int cx = centre(9, 11), cy = centre(9, 12);
  krel_rgb top = map.at(cx, cy - 1), bottom = map.at(cx, cy + 1);
  EXPECT_GT(top.r, 100);
  EXPECT_LT(top.r, bottom.r);
  EXPECT_LT(bottom.r, 200);

  // w = 15, 225 / 32 = 7 dots of each kind, where the C library's rand() puts them.
  picture dots(9);
  krel_automap_grid one;
  one.clear();
  room(one, 5, 5, 0, 0, 77, 0);
  krel_automap_draw_terrain(dots.surface, one, 9, random);
  // The room's third word is the seed of its dots, so seeding the C library with the same 77 must
  // give the same places.
  srand(77);
  picture expected(9);
  expected.surface.fill_rectangle(9 * 5 - 4 + 1, 9 * 5 - 4 + 1, 9 * 5 - 4 + 18, 9 * 5 - 4 + 18, {100, 100, 100});
  // The highlights come first and the shades second, so a shade dot that falls on a highlight
  // replaces it. Each dot takes two draws, x before y; swapping them or the passes would move the
  // dots.
  for (int pass = 0; pass < 2; pass++) {
    for (int i = 0; i < 7; i++) {
      // Keeps 15 bits of the draw and scales them to 0 to 14: the largest, 32767 * 15 >> 15, is
      // 14. The added 2 skips the square's outermost pixel, which belongs to the seam.
      int x = 9 * 5 - 4 + 2 + (((rand() & 0x7FFF) * 15) >> 15);
      int y = 9 * 5 - 4 + 2 + (((rand() & 0x7FFF) * 15) >> 15);
      expected.surface.set_pixel(x, y, pass == 0 ? krel_rgb{250, 250, 250} : krel_rgb{10, 10, 10});
    }
  }
  for (int y = 9 * 5 - 4 + 2; y < 9 * 5 - 4 + 2 + 15; y++) {
    for (int x = 9 * 5 - 4 + 2; x < 9 * 5 - 4 + 2 + 15; x++) {
      EXPECT_EQ(dots.at(x, y), expected.at(x, y)) << x << "," << y;
    }
  }
  // The loop above looks only inside the square. Equal counts over the whole picture show that no
  // dot fell outside it.
  EXPECT_EQ(dots.count({250, 250, 250}), expected.count({250, 250, 250}));
  EXPECT_EQ(dots.count({10, 10, 10}), expected.count({10, 10, 10}));
}

// The inside of the square is 7 pixels wide at this cell size, and 49 / 32 = 1. The sum is 2 only
// while seed 3 puts the two dots on different pixels; a seed that put both on one would count 1.
TEST_F(automap_drawing, cell_size_5_gives_one_dot_of_each_kind) {
  set_table({0x646464}, {0x0a0a0a}, {0xfafafa});
  room(grid, 5, 5, 0, 0, 3, 0);
  picture map(5);
  krel_automap_draw_terrain(map.surface, grid, 5, random);
  EXPECT_EQ(map.count({250, 250, 250}) + map.count({10, 10, 10}), 2);
}

TEST_F(automap_drawing, empty_table_draws_black_terrain_but_markers) {
  set_table({}, {}, {});
  room(grid, 11, 11, 0, 0, 9, 2);
  picture map(9);
  krel_automap_draw_map(map.surface, grid, 9, random);
  // Black terrain, the white bevels of a room without neighbours, and its marker.
  EXPECT_EQ(map.count({0, 0, 0}) + map.count(automap_colour::red) + map.count(automap_colour::white),
            map.side * map.side);
  EXPECT_GT(map.count(automap_colour::red), 10);
  EXPECT_GT(map.count(automap_colour::white), 10);
}

TEST_F(automap_drawing, rooms_pass_closes_and_bevels_corners) {
  const int c = 9, h = 4, q = 2;
  int cx = centre(c, 10), cy = centre(c, 10);
  {
    // Closed corner: a stub toward each link that holds something.
    grid.at(10, 10).word[4] = 4 | (4 << 16);
    grid.at(10, 9).word[4] = 2;
    picture map(c);
    krel_automap_draw_rooms(map.surface, grid, c);
    for (int y = cy - h - 1; y <= cy + 1; y++) EXPECT_EQ(map.at(cx, y), automap_colour::white) << y;
    EXPECT_EQ(map.at(cx - 1, cy - h), automap_colour::white);
    EXPECT_EQ(map.at(cx, cy + 2), automap_colour::black);
    EXPECT_EQ(map.at(cx - h, cy), automap_colour::black);
    // With h = 4 that makes 17 pixels. The exact number rules out a stub toward the three links
    // that hold nothing.
    EXPECT_EQ(map.count(automap_colour::white), 3 * h + 5);
  }
  {
    // Only the up-left room: its diagonal (first value 2) is bevelled on both sides,
    // with the green mark on the side toward the missing up-right room.
    grid.clear();
    room(grid, 9, 9, 0, 0, 5, 0);
    grid.at(10, 10).word[4] = 2;
    picture map(c);
    krel_automap_draw_rooms(map.surface, grid, c);
    EXPECT_EQ(map.at(cx, cy - h), automap_colour::white);
    EXPECT_EQ(map.at(cx + h, cy), automap_colour::white);
    EXPECT_EQ(map.at(cx - h, cy), automap_colour::white);
    EXPECT_EQ(map.at(cx, cy + h), automap_colour::white);
    EXPECT_EQ(map.at(cx + q - 1, cy - q + 1), automap_colour::dark_green);
    EXPECT_EQ(map.count(automap_colour::dark_red), 0);
  }
  {
    // All four rooms present: nothing to bevel.
    grid.clear();
    for (int x : {9, 11}) {
      for (int y : {9, 11}) room(grid, x, y, 0, 0, 5, 0);
    }
    picture map(c);
    krel_automap_draw_rooms(map.surface, grid, c);
    for (int y = cy - h - 1; y <= cy + h + 1; y++) {
      for (int x = cx - h - 1; x <= cx + h + 1; x++) EXPECT_EQ(map.at(x, y), automap_colour::black) << x << "," << y;
    }
  }
}

// The flag 2 in a room's second word puts it on a road, 4 on a trail. A path is drawn between two
// neighbours that both have one, and it is a road only if both are on a road. A 4 in the link or
// diagonal between them stops it.
TEST_F(automap_drawing, paths_join_rooms_unless_walled) {
  const int c = 9;
  int xl = centre(c, 9), xr = centre(c, 11), cy = centre(c, 9);
  room(grid, 9, 9, 0, 2, 5, 0);
  room(grid, 11, 9, 0, 2, 6, 0);
  picture road(c);
  krel_automap_draw_paths(road.surface, grid, c, random);
  EXPECT_EQ(road.at(xl - 1, cy), automap_colour::road);
  EXPECT_EQ(road.at(xr + 1, cy), automap_colour::road);
  // Each column between the rooms has exactly one pixel of the road colour within three rows.
  // Which row it is isn't fixed, as the line may wander.
  for (int x = xl; x < xr; x++) {
    int brown = 0;
    for (int y = cy - 1; y <= cy + 1; y++) brown += road.at(x, y) == automap_colour::road;
    EXPECT_EQ(brown, 1) << x;
  }
  // The generator has already been used for the first picture. Equal bytes show that its earlier
  // state doesn't matter, so a road keeps its shape each time the same map is drawn.
  picture again(c);
  krel_automap_draw_paths(again.surface, grid, c, random);
  EXPECT_EQ(road.bytes, again.bytes);

  // One room only on a trail: a trail, at most one pixel per column.
  grid.at(11, 9).word[1] = 4;
  picture trail(c);
  krel_automap_draw_paths(trail.surface, grid, c, random);
  EXPECT_EQ(trail.count(automap_colour::road_edge), 0);
  // The rooms' centres are 18 pixels apart, so the count must lie from 10 to 19: a trail may leave
  // gaps but never doubles a column.
  EXPECT_GT(trail.count(automap_colour::road), (xr - xl) / 2);
  EXPECT_LE(trail.count(automap_colour::road), xr - xl + 1);

  grid.at(10, 9).word[4] = 4;
  picture walled(c);
  krel_automap_draw_paths(walled.surface, grid, c, random);
  EXPECT_EQ(walled.count(automap_colour::black), walled.side * walled.side);

  // Diagonal roads: up-right to down-left, stopped by the corner's first value.
  grid.clear();
  room(grid, 11, 9, 0, 2, 5, 0);
  room(grid, 9, 11, 0, 2, 6, 0);
  picture diagonal(c);
  krel_automap_draw_paths(diagonal.surface, grid, c, random);
  EXPECT_GT(diagonal.count(automap_colour::road), 2 * c);
  EXPECT_GT(diagonal.count(automap_colour::road_edge), 2 * c);
  // This sets the second value, which belongs to the other diagonal, so the picture must not
  // change by a single byte. The same 4 as the first value, below, stops the road.
  grid.at(10, 10).word[4] = 4 << 16;
  picture other_gate(c);
  krel_automap_draw_paths(other_gate.surface, grid, c, random);
  EXPECT_EQ(other_gate.bytes, diagonal.bytes);
  grid.at(10, 10).word[4] = 4;
  picture gated(c);
  krel_automap_draw_paths(gated.surface, grid, c, random);
  EXPECT_EQ(gated.count(automap_colour::black), gated.side * gated.side);
}

TEST_F(automap_drawing, markers_by_priority) {
  const int c = 9;
  int cx = centre(c, 11), cy = centre(c, 11), r = c - 2;
  // Each row but the last sets a marker together with one that ranks below it, and the lower one's
  // colour must be missing. The order isn't that of the bit values: among the marker bits it runs
  // 1, 2, 4, 32, 16, 8.
  struct {
    const char *name;
    int flags, markers;
    krel_rgb shown;
    krel_rgb absent;
  } table[] = {
      {"black star wins over everything", 1 | 32, 2, automap_colour::black, automap_colour::red},
      {"yellow triangle before the marker bits", 32, 1, automap_colour::yellow, automap_colour::green},
      {"green square", 0, 1 | 2, automap_colour::green, automap_colour::red},
      {"red pentagon", 0, 2 | 4, automap_colour::red, automap_colour::cyan},
      {"cyan star", 0, 4 | 32, automap_colour::cyan, automap_colour::light_blue},
      {"light-blue star before the octagon", 0, 32 | 16, automap_colour::light_blue, automap_colour::magenta},
      {"magenta octagon", 0, 16 | 8, automap_colour::magenta, automap_colour::orange},
      {"orange hexagon", 0, 8, automap_colour::orange, automap_colour::magenta},
  };
  for (const auto &row : table) {
    SCOPED_TRACE(row.name);
    grid.clear();
    room(grid, 11, 11, 0, row.flags, 5, row.markers);
    picture map(c);
    // A ground that no marker uses. On a black one the black star couldn't be counted.
    map.surface.clear({1, 2, 3});
    krel_automap_draw_markers(map.surface, grid, c);
    EXPECT_GT(map.count(row.shown), 5);
    EXPECT_EQ(map.count(row.absent), 0);
  }
  grid.clear();
  room(grid, 11, 11, 0, 8 | 16, 5, 0);
  picture arrows(c);
  krel_automap_draw_markers(arrows.surface, grid, c);
  arrows.surface.clear({9, 9, 9});
  krel_automap_draw_markers(arrows.surface, grid, c);
  int e = c / 3;
  // The first pair is spelled out because the type of the list is deduced from it; the bare braces
  // after it are then converted to the same type.
  for (auto [x, y] : {std::pair{cx, cy - r},
                      {cx - e, cy - r + e},
                      {cx + e, cy - r + e + 1},
                      {cx, cy + r},
                      {cx + e, cy + r - e},
                      {cx - e, cy + r - e - 1}}) {
    EXPECT_EQ(arrows.at(x, y), automap_colour::black) << x << "," << y;
  }
  // Two arrows have four arms, each e + 1 = 4 steps long and two pixels thick, which makes 32. The
  // arms of an arrow share the two pixels at its tip, so 4 are taken off and 28 remain.
  EXPECT_EQ(arrows.count(automap_colour::black), 4 * (e + 1) * 2 - 4);
}

// Four vertices on a circle of radius 7, one of them straight up, give a diamond. Each side adds 7
// pixels when every vertex is counted once, hence 28. Asked for 0 vertices, the function draws
// nothing.
TEST(automap_polygon, vertices_on_the_circle) {
  picture map(5);
  krel_automap_draw_polygon(map.surface, 30, 30, 7, 1, 4, automap_colour::white);
  for (auto [x, y] : {std::pair{30, 23}, {23, 30}, {30, 37}, {37, 30}}) {
    EXPECT_EQ(map.at(x, y), automap_colour::white) << x << "," << y;
  }
  EXPECT_EQ(map.count(automap_colour::white), 4 * 7);
  picture none(5);
  krel_automap_draw_polygon(none.surface, 30, 30, 7, 1, 0, automap_colour::white);
  EXPECT_EQ(none.count(automap_colour::white), 0);
}

// The value of a link picks its bar: 2 is one dark green line, 3 one dark red line, and 4 a white
// bar three pixels thick around the same centre line. The link with 1 adds to none of the three
// counts. A bar is as long as one cell and lies across the way between the two rooms.
TEST_F(automap_drawing, link_bars) {
  const int c = 9;
  grid.at(1, 2).word[4] = 2;
  grid.at(3, 2).word[4] = 4;
  grid.at(2, 1).word[4] = 3;
  grid.at(2, 3).word[4] = 1;
  picture map(c);
  krel_automap_draw_links(map.surface, grid, c);
  for (int x = c + 1; x <= 2 * c; x++) EXPECT_EQ(map.at(x, 2 * c + c / 2 + 1), automap_colour::dark_green) << x;
  for (int dy = 0; dy < 3; dy++) {
    for (int x = 3 * c + 1; x <= 4 * c; x++) EXPECT_EQ(map.at(x, 2 * c + c / 2 + dy), automap_colour::white);
  }
  for (int y = c + 1; y <= 2 * c; y++) EXPECT_EQ(map.at(2 * c + c / 2 + 1, y), automap_colour::dark_red) << y;
  EXPECT_EQ(map.count(automap_colour::dark_green), c);
  EXPECT_EQ(map.count(automap_colour::white), 3 * c);
  EXPECT_EQ(map.count(automap_colour::dark_red), c);
}

// A main frame whose player is logged in (or not).
class login_frame : public krel_idle_main_frame {
 public:
  // The value 2 counts as logged in; the tests use 1 and 3 for a player who isn't. It is public so
  // that a test can change it between two maps.
  int32_t state = 2;
  int32_t login_state() override { return state; }
};

// Installs its own main frame for each test and puts the previous one back afterwards. The frame
// is a member of the fixture, so it must not stay installed once the test is over.
class automap_view : public ::testing::Test {
 protected:
  void SetUp() override { previous = krel_install_main_frame(&frame); }
  void TearDown() override { krel_install_main_frame(previous); }
  login_frame frame;
  krel_main_frame_services *previous = nullptr;
};

// Each channel of the mark is chosen alone: 255 where the room's base is below 176, otherwise 0.
// The base 0xc864b0 has the channels 200, 100 and 176, which gives 0, 255, 0.
TEST_F(automap_view, centre_mark_contrasts_with_the_centre_room) {
  set_table({0xc864b0, 0xafafaf, 0xb0b0b0}, {0, 0, 0}, {0, 0, 0});
  struct {
    const char *name;
    int terrain;  // -1: no room
    krel_rgb mark;
  } table[] = {
      {"no room: white", -1, {255, 255, 255}},
      {"each channel below 176 gives 255", 0, {0, 255, 0}},
      {"175 everywhere", 1, {255, 255, 255}},
      {"176 everywhere", 2, {0, 0, 0}},
      {"unknown terrain reads as black", 60, {255, 255, 255}},
  };
  for (const auto &row : table) {
    SCOPED_TRACE(row.name);
    auto state = std::make_unique<krel_automap_state>();
    // Builds a whole map text by hand. The leading lines hold nothing but "@", then come 11 rows
    // of 11 rooms with four characters each. Only the middle room, row 5 and column 5 counted from
    // 0, can differ from "@@@@".
    std::string text = "@";
    for (int k = 0; k < 12; k++) text += "@\n";
    for (int k = 0; k < 11; k++) text += "@\n";
    for (int k = 0; k < 24; k++) text += "@\n";
    for (int k = 0; k < 11; k++) {
      for (int j = 0; j < 11; j++) {
        text += (k == 5 && j == 5 && row.terrain >= 0) ? std::string{automap_char(row.terrain), '@', 'E', '@'}
                                                       : std::string("@@@@");
      }
      text += "\n";
    }
    state->display_socket_data(text.data(), (int64_t)text.size());
    EXPECT_EQ(state->centre_mark_colour(), row.mark);
    int v = state->view_size, h = v / 2, d = state->cell_size / 2;
    picture view(1);
    std::vector<uint8_t> bytes((size_t)v * v * 4);
    krel_pixel_surface surface{bytes.data(), v, v, v * 4};
    state->paint_view(surface);
    auto at = [&](int x, int y) {
      const uint8_t *p = surface.pixel(x, y);
      return krel_rgb{p[0], p[1], p[2]};
    };
    // Two diamonds, the second a pixel smaller; the centre itself stays the room's.
    for (auto [x, y] : {std::pair{h, h - d}, {h + d, h}, {h, h + d}, {h - d, h}, {h, h - d + 1}, {h + d - 1, h}}) {
      EXPECT_EQ(at(x, y), row.mark) << x << "," << y;
    }
    // One pixel beyond the outer diamond's tip the mark must have ended.
    EXPECT_NE(at(h, h - d - 1), row.mark);
    if (row.terrain < 0) {
      EXPECT_EQ(at(h, h), (krel_rgb{0, 0, 0}));
    }
  }
}

TEST_F(automap_view, not_logged_in_shows_black) {
  set_table({0x646464}, {0}, {0});
  auto state = std::make_unique<krel_automap_state>();
  std::string dense = automap_dense_map('@');
  // Must be set before the map arrives, because the login state at that moment decides whether the
  // map's picture is drawn or black.
  frame.state = 1;
  state->display_socket_data(dense.data(), (int64_t)dense.size());
  int v = state->view_size;
  std::vector<uint8_t> bytes((size_t)v * v * 4);
  krel_pixel_surface surface{bytes.data(), v, v, v * 4};
  state->paint_view(surface);
  for (size_t i = 0; i < bytes.size(); i += 4) ASSERT_EQ(bytes[i] | bytes[i + 1] | bytes[i + 2], 0) << i;
  krel_pixel_surface map = state->map_surface();
  for (int i = 0; i < map.width * map.height * 4; i += 4) ASSERT_EQ(map.data[i] | map.data[i + 1] | map.data[i + 2], 0);
  // Logged in, the next map text draws.
  frame.state = 2;
  state->display_socket_data(dense.data(), (int64_t)dense.size());
  state->paint_view(surface);
  int lit = 0;
  for (size_t i = 0; i < bytes.size(); i += 4) lit += (bytes[i] | bytes[i + 1] | bytes[i + 2]) != 0;
  EXPECT_GT(lit, v * v / 3);
}

// A text block may pack thousands of maps: each is parsed at once, and the picture is
// drawn once, when someone looks, from the last map, as the player was logged in when
// that map came.
TEST_F(automap_view, a_burst_of_maps_draws_the_last_one_once_when_looked_at) {
  set_table({0x646464, 0x2f7a2f, 0xc8b070, 0x3050c0}, {0, 0, 0, 0}, {0, 0, 0, 0});
  const std::string last = automap_dense_map('@');
  // The reference: a state that has seen only the last map. The expected surface refers to this
  // state's picture, so the state has to live, and get no further map, until the last comparison.
  krel_automap_state alone;
  alone.display_socket_data(last.data(), (int64_t)last.size());
  const krel_pixel_surface expected = alone.map_surface();
  const size_t bytes = (size_t)expected.height * expected.stride;

  auto state = std::make_unique<krel_automap_state>();
  // Counted from here, so that drawing done while the state was made doesn't matter.
  const int64_t draws = state->map_draws;
  for (int i = 0; i < 200; i++) {
    // The number of letters goes from 1 to 11 and round again, so successive maps differ and
    // anything left over from them would show in the grid comparison.
    const std::string walls = "@" + std::string((size_t)(1 + i % 11), 'D') + "\n";
    state->display_socket_data(walls.data(), (int64_t)walls.size());
  }
  state->display_socket_data(last.data(), (int64_t)last.size());
  EXPECT_EQ(state->map_draws, draws);
  EXPECT_TRUE(state->map_picture_due());
  EXPECT_EQ(state->animation_pending, 1);
  EXPECT_EQ(0, memcmp(&state->grid(), &alone.grid(), sizeof alone.grid()));
  // This is the first look, and it draws the picture. The view and the update below find nothing
  // due, which leaves the count at one more than before.
  const krel_pixel_surface map = state->map_surface();
  EXPECT_EQ(0, memcmp(map.data, expected.data, bytes));
  int v = state->view_size;
  std::vector<uint8_t> view((size_t)v * v * 4);
  state->paint_view({view.data(), v, v, v * 4});
  state->update_map_picture();
  EXPECT_EQ(state->map_draws, draws + 1);

  // Logged out after the map came: the picture is the map's, drawn as it came (the view
  // shows black while logged out); a map that comes logged out draws black.
  state->display_socket_data(last.data(), (int64_t)last.size());
  frame.state = 3;
  EXPECT_EQ(0, memcmp(state->map_surface().data, expected.data, bytes));
  state->display_socket_data(last.data(), (int64_t)last.size());
  frame.state = 2;
  const krel_pixel_surface black = state->map_surface();
  for (size_t i = 0; i < bytes; i += 4) ASSERT_EQ(black.data[i] | black.data[i + 1] | black.data[i + 2], 0) << i;
  // One drawing for the burst, one for the map looked at after the logout, and one for the map
  // that came while logged out.
  EXPECT_EQ(state->map_draws, draws + 3);
}

TEST_F(automap_view, zoom_frames_and_offsets) {
  auto state = std::make_unique<krel_automap_state>();
  std::string zoom = automap_dense_map('@', 'B');
  state->display_socket_data(zoom.data(), (int64_t)zoom.size());
  ASSERT_EQ(state->zoom_counter, 9);
  int v = state->view_size, h = v / 2, c = state->cell_size;
  std::vector<uint8_t> bytes((size_t)v * v * 4);
  krel_pixel_surface surface{bytes.data(), v, v, v * 4};
  // Set by hand instead of by ticks. The frames are centred squares reaching zoom_counter cells
  // from the middle: 3 * 9 = 27 pixels, then 26 and 25 for the two inside it.
  state->zoom_counter = 3;
  state->paint_view(surface);
  auto white_at = [&](int x, int y) {
    const uint8_t *p = surface.pixel(x, y);
    return p[0] == 255 && p[1] == 255 && p[2] == 255;
  };
  for (int i = 0; i < 3; i++) {
    int f = h + i - 3 * c, g = h + 3 * c - i;
    EXPECT_TRUE(white_at(f, f) && white_at(g, f) && white_at(f, g) && white_at(g, g)) << i;
  }
  EXPECT_FALSE(white_at(h, h));

  // A positive offset shows the map moved up and left by as many pixels.
  state->zoom_counter = 0;
  state->paint_view(surface);
  // A copy, because the next painting overwrites the same buffer.
  std::vector<uint8_t> centred = bytes;
  state->offset_x = 5;
  state->offset_y = 3;
  state->paint_view(surface);
  int d = c / 2 + 1;
  for (int y = 10; y < v - 10; y += 7) {
    for (int x = 10; x < v - 10; x += 5) {
      // The centre mark stays in place while the map moves under it, so pixels near it don't
      // follow the shift. The zone is wide enough for the mark in both pictures, as the lookup is
      // 5 pixels to the right and 3 down. The loops' margin of 10 keeps that lookup inside the
      // view.
      if (std::abs(x - h) <= d + 6 && std::abs(y - h) <= d + 4) continue;
      ASSERT_EQ(0, memcmp(surface.pixel(x, y), &centred[((size_t)(y + 3) * v + x + 5) * 4], 3)) << x << "," << y;
    }
  }
}

}  // namespace
