// What the pop-up windows take from the server, bounded, and the rules that keep a
// window on the display and lay out the button row; no display needed.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panels/popup_limits.h"

namespace {

struct place_case {
  int x, y, w, display_w, display_h;
  int want_x, want_y, want_moved;
};

// A 200-pixel window on a 1280 by 1024 display: x must lie strictly between -100 and
// 1180, y from 0 to below 1004.
const place_case place_cases[] = {
    {300, 200, 200, 1280, 1024, 300, 200, 0},
    {-100, 200, 200, 1280, 1024, 48, 200, 1},
    {-99, 200, 200, 1280, 1024, -99, 200, 0},
    {1179, 200, 200, 1280, 1024, 1179, 200, 0},
    {1180, 200, 200, 1280, 1024, 48, 200, 1},
    {300, 0, 200, 1280, 1024, 300, 0, 0},
    {300, -1, 200, 1280, 1024, 300, 48, 2},
    {300, 1003, 200, 1280, 1024, 300, 1003, 0},
    {300, 1004, 200, 1280, 1024, 300, 48, 2},
    {-5000, 5000, 200, 1280, 1024, 48, 48, 3},
    // An odd width: w / 2 rounds down, so -(w / 2) is -100 for 201 pixels.
    {-100, 10, 201, 1280, 1024, 48, 10, 1},
    {-99, 10, 201, 1280, 1024, -99, 10, 0},
};

// A monitor whose whole area is also its usable one.
krel_display_area monitor(int x, int y, int width, int height) {
  return {wxRect(x, y, width, height), wxRect(x, y, width, height)};
}

TEST(popup_limits, a_window_off_the_display_comes_back_to_48) {
  for (const place_case &c : place_cases) {
    int x = c.x;
    int y = c.y;
    const int moved = krel_popup_keep_on_display(&x, &y, c.w, {monitor(0, 0, c.display_w, c.display_h)});
    EXPECT_EQ(x, c.want_x) << "x " << c.x << " w " << c.w;
    EXPECT_EQ(y, c.want_y) << "y " << c.y;
    EXPECT_EQ(moved, c.want_moved) << c.x << ", " << c.y;
  }
}

// Desktops of several monitors, the primary one first, and a 400-pixel window on them.
const std::vector<krel_display_area> one_monitor = {monitor(0, 0, 1920, 1080)};
const std::vector<krel_display_area> side_by_side = {monitor(0, 0, 1920, 1080), monitor(1920, 0, 1920, 1080)};
const std::vector<krel_display_area> one_above_another = {monitor(0, 1080, 1920, 1080), monitor(0, 0, 1920, 1080)};
const std::vector<krel_display_area> left_of_the_origin = {monitor(0, 0, 1920, 1080), monitor(-1280, 56, 1280, 1024)};
const std::vector<krel_display_area> with_a_gap = {monitor(0, 0, 1920, 1080), monitor(2400, 0, 1920, 1080)};
// The primary monitor right of another: a window on neither comes home to it.
const std::vector<krel_display_area> primary_on_the_right = {monitor(1920, 0, 1920, 1080), monitor(0, 0, 1920, 1080)};

TEST(popup_limits, a_window_on_any_monitor_keeps_its_place_and_one_on_none_comes_home) {
  const struct {
    const char *layout_name;
    const std::vector<krel_display_area> &layout;
    int x, y;
    int want_x, want_y, want_moved;
  } cases[] = {
      {"one monitor", one_monitor, 300, 200, 300, 200, 0},
      {"one monitor", one_monitor, 2500, 200, 48, 200, 1},
      {"side by side", side_by_side, 2500, 100, 2500, 100, 0},
      {"side by side", side_by_side, 2900, 1000, 2900, 1000, 0},
      // The second monitor's own edges: half the window off its right side, its top 20
      // pixels above its bottom.
      {"side by side", side_by_side, 3840 - 200 - 1, 1080 - 21, 3840 - 201, 1059, 0},
      {"side by side", side_by_side, 3840 - 200, 100, 48, 100, 1},
      {"side by side", side_by_side, 2500, 1080 - 20, 48, 48, 3},
      // Across the seam between the two: on the one that holds the most of it.
      {"side by side", side_by_side, 1800, 100, 1800, 100, 0},
      {"side by side", side_by_side, 1600, 100, 1600, 100, 0},
      {"one above another", one_above_another, 100, 1500, 100, 1500, 0},
      {"one above another", one_above_another, 100, 500, 100, 500, 0},
      {"one above another", one_above_another, 100, 2200, 100, 1080 + 48, 2},
      {"one above another", one_above_another, 2000, 500, 48, 1080 + 48, 3},
      {"left of the origin", left_of_the_origin, -1000, 300, -1000, 300, 0},
      {"left of the origin", left_of_the_origin, -1280 - 199, 56, -1479, 56, 0},
      {"left of the origin", left_of_the_origin, -1280 - 200, 300, 48, 300, 1},
      {"left of the origin", left_of_the_origin, -1000, 40, 48, 40, 1},
      // Between two monitors, in the gap: on neither.
      {"with a gap", with_a_gap, 2000, 100, 48, 100, 1},
      {"with a gap", with_a_gap, 2300, 100, 2300, 100, 0},
      {"primary on the right", primary_on_the_right, 500, 300, 500, 300, 0},
      {"primary on the right", primary_on_the_right, 5000, 5000, 1920 + 48, 48, 3},
  };
  for (const auto &c : cases) {
    int x = c.x;
    int y = c.y;
    const int moved = krel_popup_keep_on_display(&x, &y, 400, c.layout);
    EXPECT_EQ(wxPoint(x, y), wxPoint(c.want_x, c.want_y))
        << c.layout_name << " at " << c.x << ", " << c.y << " went to " << x << ", " << y;
    EXPECT_EQ(moved, c.want_moved) << c.layout_name << " at " << c.x << ", " << c.y;
  }
  // With no monitor known, the window goes to 48, 48.
  int x = 300;
  int y = 200;
  EXPECT_EQ(krel_popup_keep_on_display(&x, &y, 400, {}), 3);
  EXPECT_EQ(wxPoint(x, y), wxPoint(48, 48));
}

TEST(popup_limits, a_stored_size_fits_the_usable_area_of_its_monitor_and_shows_a_few_cells) {
  const wxSize least(100, 60);
  // Desktop panels take the top 30 and the left 50 pixels of the primary monitor.
  const std::vector<krel_display_area> panels = {{wxRect(0, 0, 1920, 1080), wxRect(50, 30, 1870, 1050)},
                                                 monitor(1920, 0, 1280, 1024)};
  const std::vector<krel_display_area> tiny = {monitor(0, 0, 80, 50)};
  const std::vector<krel_display_area> none;
  const struct {
    const char *layout_name;
    const std::vector<krel_display_area> &layout;
    wxSize stored;
    wxPoint place;
    wxSize want;
  } cases[] = {
      {"panels", panels, {-5, 0}, {300, 200}, {100, 60}},
      {"panels", panels, {0, 500}, {300, 200}, {100, 500}},
      {"panels", panels, {1, 1}, {300, 200}, {100, 60}},
      {"panels", panels, {99999999, 99999999}, {300, 200}, {1870, 1050}},
      {"panels", panels, {1870, 1050}, {300, 200}, {1870, 1050}},
      {"panels", panels, {1871, 1051}, {300, 200}, {1870, 1050}},
      {"panels", panels, {640, 480}, {300, 200}, {640, 480}},
      // On the second monitor: its size bounds the window.
      {"panels", panels, {99999999, 99999999}, {2500, 100}, {1280, 1024}},
      {"panels", panels, {1600, 1040}, {2500, 100}, {1280, 1024}},
      {"panels", panels, {1280, 1024}, {2500, 100}, {1280, 1024}},
      // A place on no monitor: the primary one's area bounds it, where it will come home.
      {"panels", panels, {99999999, 99999999}, {9000, 9000}, {1870, 1050}},
      // A monitor smaller than the least size: the window still fits it.
      {"tiny", tiny, {500, 500}, {10, 10}, {80, 50}},
      // No monitor known: only the stored limit.
      {"none", none, {99999999, -3}, {10, 10}, {krel_popup_max_pixels, 60}},
  };
  for (const auto &c : cases) {
    const wxSize size = krel_popup_fit_stored_size(c.stored, c.place, least, c.layout);
    EXPECT_EQ(size, c.want) << c.layout_name << ": " << c.stored.x << "x" << c.stored.y << " at " << c.place.x << ", "
                            << c.place.y << " gave " << size.x << "x" << size.y;
  }
}

// A size from the server's cells opens whole on the monitor of its place: cut to the
// usable area and to the room right of and below the place, but not below the least
// size by that second cut.
TEST(popup_limits, a_size_from_cells_fits_the_room_beyond_its_place) {
  const wxSize least(100, 60);
  // Desktop panels take the top 24 pixels of the primary monitor.
  const std::vector<krel_display_area> panels = {{wxRect(0, 0, 1280, 1024), wxRect(0, 24, 1280, 1000)},
                                                 monitor(1280, 0, 1024, 768)};
  const std::vector<krel_display_area> tiny = {monitor(0, 0, 80, 50)};
  const std::vector<krel_display_area> none;
  const struct {
    const char *layout_name;
    const std::vector<krel_display_area> &layout;
    wxSize outer;
    wxPoint place;
    wxSize want;
  } cases[] = {
      {"panels", panels, {200, 100}, {48, 48}, {200, 100}},
      // 400 by 200 cells of the default font, at the place a new window takes.
      {"panels", panels, {2400, 3208}, {48, 48}, {1232, 976}},
      {"panels", panels, {1232, 976}, {48, 48}, {1232, 976}},
      {"panels", panels, {1233, 977}, {48, 48}, {1232, 976}},
      // Near the monitor's corner: no smaller than the least size by the place.
      {"panels", panels, {2400, 3208}, {1250, 1000}, {100, 60}},
      {"panels", panels, {50, 40}, {1250, 1000}, {50, 40}},
      // Above the usable area: the usable area's height bounds it.
      {"panels", panels, {2400, 3208}, {48, 10}, {1232, 1000}},
      {"panels", panels, {2400, 3208}, {1500, 100}, {804, 668}},
      // A place on no monitor: the primary one's usable area.
      {"panels", panels, {2400, 3208}, {9000, 9000}, {1280, 1000}},
      {"panels", panels, {0, -4}, {48, 48}, {1, 1}},
      // A monitor smaller than the least size.
      {"tiny", tiny, {2400, 3208}, {10, 10}, {80, 50}},
      {"none", none, {2400, 3208}, {48, 48}, {2400, 3208}},
  };
  for (const auto &c : cases) {
    const wxSize size = krel_popup_fit_cells_size(c.outer, c.place, least, c.layout);
    EXPECT_EQ(size, c.want) << c.layout_name << ": " << c.outer.x << "x" << c.outer.y << " at " << c.place.x << ", "
                            << c.place.y << " gave " << size.x << "x" << size.y;
  }
}

TEST(popup_limits, sizes_from_the_server_are_bounded) {
  const struct {
    int32_t asked, columns, rows;
  } cases[] = {
      {0, 80, 24},     {-5, 80, 24},    {1, 1, 1},       {40, 40, 40},           {200, 200, 200},
      {201, 201, 200}, {400, 400, 200}, {401, 400, 200}, {2147483647, 400, 200}, {-2147483647 - 1, 80, 24},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(krel_popup_columns(c.asked), c.columns) << c.asked;
    EXPECT_EQ(krel_popup_rows(c.asked), c.rows) << c.asked;
  }
  // Stored outer sizes from the settings file.
  EXPECT_EQ(krel_popup_stored_pixels(-3), 1);
  EXPECT_EQ(krel_popup_stored_pixels(640), 640);
  EXPECT_EQ(krel_popup_stored_pixels(2000000000), krel_popup_max_pixels);
}

TEST(popup_limits, client_size_is_the_cells_and_half_a_row) {
  int width = 0;
  int height = 0;
  krel_popup_client_size(80, 24, 7, 13, &width, &height);
  EXPECT_EQ(width, 560);
  EXPECT_EQ(height, 24 * 13 + 6);
  krel_popup_client_size(0, -2, 7, 13, &width, &height);
  EXPECT_EQ(width, 7);
  EXPECT_EQ(height, 13 + 6);
}

TEST(popup_limits, names_are_cut_to_99_bytes) {
  char out[krel_popup_name_size];
  const struct {
    std::string name;
    int cut;
    size_t kept;
  } cases[] = {
      {"", 0, 0},
      {"who", 0, 3},
      {std::string(99, 'a'), 0, 99},
      {std::string(100, 'b'), 1, 99},
      {std::string(5000, 'c'), 1, 99},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(krel_popup_cut_name(c.name.c_str(), out), c.cut) << c.name.size();
    EXPECT_EQ(std::string(out), c.name.substr(0, c.kept));
  }
  EXPECT_EQ(krel_popup_cut_name(nullptr, out), 0);
  EXPECT_STREQ(out, "");
}

TEST(popup_limits, row_buttons_are_squares_seven_short_of_the_row) {
  EXPECT_EQ(krel_popup_button_side(46), 39);
  EXPECT_EQ(krel_popup_button_side(8), 1);
  EXPECT_EQ(krel_popup_button_side(7), 1);
  EXPECT_EQ(krel_popup_button_side(0), 1);
}

}  // namespace

namespace {

TEST(popup_limits, options_are_whole_words_in_any_case) {
  const struct {
    std::string text;
    int hide_scrollbar, no_wrap, menu_only;
  } cases[] = {
      {"", 0, 0, 0},
      {"noscroll", 1, 0, 0},
      {" NoScroll\tnowrap\nMENUONLY ", 1, 1, 1},
      {"noscrollx xnowrap menu only", 0, 0, 0},
      {"nowrap,menuonly", 0, 0, 0},
      {std::string("now\0rap menuonly", 16), 0, 0, 1},
  };
  for (const auto &c : cases) {
    const krel_popup_options o = krel_popup_read_options(c.text.data(), c.text.size());
    EXPECT_EQ(o.hide_scrollbar, c.hide_scrollbar) << c.text;
    EXPECT_EQ(o.no_wrap, c.no_wrap) << c.text;
    EXPECT_EQ(o.menu_only, c.menu_only) << c.text;
  }
}

}  // namespace
