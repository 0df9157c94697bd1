// The main frame's layout arithmetic: every panel's rectangle for the three layouts and
// several client sizes, as a table.

#include "app/krel_mw_layout.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

// Found by argument lookup, so beside the type.
std::ostream &operator<<(std::ostream &out, const krel_layout_rect &r) {
  // The order matches the braces of the table rows below, so a printed rectangle can be held
  // directly against its row.
  return out << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
}

namespace {

using rect = krel_layout_rect;

// Every panel on, not logged in, the default input height.
krel_layout_input all_on(int layout, int width, int height) {
  // logged_in is not set here, so the channel window stays unplaced although it is enabled;
  // logged_in() below adds it.
  krel_layout_input in;
  in.width = width;
  in.height = height;
  in.current_layout = layout;
  in.direction_button_enable = 1;
  in.hint_button_enable = 1;
  in.fkey_button_display = 1;
  in.popup_display = 1;
  in.status_bar = 1;
  in.input_height = 48;
  in.hpbar_enable = 1;
  in.exp_display = 1;
  in.enemy_hpbar_enable = 1;
  in.group_status_display = 1;
  in.automap_docked = 1;
  in.automap_display = 1;
  in.channel_window_enable = 1;
  // A percentage of the text area, not pixels: 25 of the 571 pixels above the status display gives
  // 142, rounded down, and leaves the main display 429.
  in.channel_window_height = 25;
  in.automap_width = 200;
  in.automap_height = 150;
  in.group_needed_height = 60;
  return in;
}

// Rows fill this by position and every panel has the same type, so a field moved or inserted in
// the middle shifts the expectations without a compile error. Change the fields and all rows
// together.
struct layout_case {
  std::string name;
  krel_layout_input in;
  rect main_display;
  rect input_window;
  rect status_display;
  rect status_bar;
  rect fkey_manager;
  rect popup_manager;
  rect direction_buttons;
  rect hint_buttons;
  // Zero width: not placed.
  rect group_display;
  rect automap;
  rect channel_window;
};

// Like the other modifiers below, it takes the input by value and returns the changed copy, so
// calls can be nested around all_on() in a row.
krel_layout_input logged_in(krel_layout_input in) {
  in.logged_in = 1;
  return in;
}

krel_layout_input bare(int layout, int width, int height) {
  // Switches not set here keep the type's defaults. The bare row expects only the main display and
  // the input window: 480 - 48 leaves 432 for the main display.
  krel_layout_input in;
  in.width = width;
  in.height = height;
  in.current_layout = layout;
  in.input_height = 48;
  in.automap_docked = 1;
  return in;
}

krel_layout_input without_automap(krel_layout_input in) {
  in.automap_display = 0;
  return in;
}

krel_layout_input without_button_row(krel_layout_input in) {
  // Both panels of the bottom row go, which frees its 46 pixels: at a height of 728 the status bar
  // moves from y 661 to 707.
  in.fkey_button_display = 0;
  in.popup_display = 0;
  return in;
}

krel_layout_input hint_column_only(krel_layout_input in) {
  // The hint buttons then start at the top of the column, at y 2 instead of 134, and gain the
  // height.
  in.direction_button_enable = 0;
  return in;
}

krel_layout_input one_status_row(krel_layout_input in) {
  // The status display shrinks from two rows of 21 pixels to one, and the main display takes the
  // freed row.
  in.enemy_hpbar_enable = 0;
  return in;
}

// The text column stacks upwards from the bottom. At 984 x 728 the button row takes 46 (y 682),
// the status bar 21 (661), the input window 48 (613) and the status display 42 (571); the main
// display gets the rest. The button column takes 97 plus 2 on either side, so the text is 984 -
// 101 = 883 wide. The pop-up row begins where the 358 pixels of function keys end and runs to the
// right edge of the frame, under the button column's x range.
const std::vector<layout_case> &cases() {
  // In layouts 1 and 2 the left column is as wide as its content plus 2 on either side: 204 with
  // the 200-pixel automap, 164 with the group display alone at 160. In layout 2 the automap sits 2
  // above the frame's bottom, 728 - 150 - 2 = 576, and the group display 10 above it, 576 - 10 -
  // 60 = 506. Without the automap the group display ends 2 above the button row, 682 - 60 - 2 =
  // 620, or 2 above the bottom if there is no row, 666.
  static const std::vector<layout_case> table = {
      // Layout 0 embeds the group display and the automap in the main display.
      {"embedded_984x728",
       all_on(0, 984, 728),
       {0, 0, 883, 571},
       {0, 613, 883, 48},
       {0, 571, 883, 42},
       {0, 661, 883, 21},
       {0, 682, 358, 46},
       {358, 682, 626, 46},
       {885, 2, 97, 130},
       {885, 134, 97, 594},
       {},
       {},
       {}},
      {"embedded_984x728_logged_in",
       logged_in(all_on(0, 984, 728)),
       {0, 142, 883, 429},
       {0, 613, 883, 48},
       {0, 571, 883, 42},
       {0, 661, 883, 21},
       {0, 682, 358, 46},
       {358, 682, 626, 46},
       {885, 2, 97, 130},
       {885, 134, 97, 594},
       {},
       {},
       {0, 0, 883, 142}},
      {"embedded_1280x1024",
       all_on(0, 1280, 1024),
       {0, 0, 1179, 867},
       {0, 909, 1179, 48},
       {0, 867, 1179, 42},
       {0, 957, 1179, 21},
       {0, 978, 358, 46},
       {358, 978, 922, 46},
       {1181, 2, 97, 130},
       {1181, 134, 97, 890},
       {},
       {},
       {}},
      {"embedded_hint_column_only_one_status_row",
       one_status_row(hint_column_only(all_on(0, 800, 600))),
       {0, 0, 699, 464},
       {0, 485, 699, 48},
       {0, 464, 699, 21},
       {0, 533, 699, 21},
       {0, 554, 358, 46},
       {358, 554, 442, 46},
       {},
       {701, 2, 97, 598},
       {},
       {},
       {}},
      {"embedded_bare_640x480",
       bare(0, 640, 480),
       {0, 0, 640, 432},
       {0, 432, 640, 48},
       {},
       {},
       {},
       {},
       {},
       {},
       {},
       {},
       {}},
      // Layout 1: automap on top at the left, the group display 12 pixels below its height.
      {"left_top_984x728",
       all_on(1, 984, 728),
       {204, 0, 679, 571},
       {204, 613, 679, 48},
       {204, 571, 679, 42},
       {204, 661, 679, 21},
       {204, 682, 358, 46},
       {562, 682, 422, 46},
       {885, 2, 97, 130},
       {885, 134, 97, 594},
       {2, 162, 200, 60},
       {2, 2, 200, 150},
       {}},
      {"left_top_without_automap_1024x768",
       without_automap(all_on(1, 1024, 768)),
       {164, 0, 759, 611},
       {164, 653, 759, 48},
       {164, 611, 759, 42},
       {164, 701, 759, 21},
       {164, 722, 358, 46},
       {522, 722, 502, 46},
       {925, 2, 97, 130},
       {925, 134, 97, 634},
       {2, 2, 160, 60},
       {},
       {}},
      // Layout 2: automap at the bottom of the left column, the group display above it.
      {"left_bottom_984x728",
       all_on(2, 984, 728),
       {204, 0, 679, 571},
       {204, 613, 679, 48},
       {204, 571, 679, 42},
       {204, 661, 679, 21},
       {204, 682, 358, 46},
       {562, 682, 422, 46},
       {885, 2, 97, 130},
       {885, 134, 97, 594},
       {2, 506, 200, 60},
       {2, 576, 200, 150},
       {}},
      {"left_bottom_button_row_no_automap",
       without_automap(all_on(2, 984, 728)),
       {164, 0, 719, 571},
       {164, 613, 719, 48},
       {164, 571, 719, 42},
       {164, 661, 719, 21},
       {164, 682, 358, 46},
       {522, 682, 462, 46},
       {885, 2, 97, 130},
       {885, 134, 97, 594},
       {2, 620, 160, 60},
       {},
       {}},
      {"left_bottom_no_row_no_automap",
       without_button_row(without_automap(all_on(2, 984, 728))),
       {164, 0, 719, 617},
       {164, 659, 719, 48},
       {164, 617, 719, 42},
       {164, 707, 719, 21},
       {},
       {},
       {885, 2, 97, 130},
       {885, 134, 97, 594},
       {2, 666, 160, 60},
       {},
       {}},
  };
  return table;
}

void expect_panel(const std::string &what, const krel_layout_panel &panel, const rect &want) {
  // A zero width in the row stands for a panel that must not be placed. Its rectangle is not
  // compared, only printed on failure.
  if (want.width == 0) {
    EXPECT_FALSE(panel.placed) << what << " placed at " << panel.rect;
    return;
  }
  EXPECT_TRUE(panel.placed) << what;
  EXPECT_EQ(panel.rect, want) << what;
}

TEST(main_frame_layout, rectangles_of_every_panel) {
  for (const layout_case &c : cases()) {
    // Names the row in each failure. The checks below do not stop the test, so one run reports
    // every wrong panel of every row.
    SCOPED_TRACE(c.name);
    krel_layout_result out = krel_mw_compute_layout(c.in);
    expect_panel("main display", out.main_display, c.main_display);
    expect_panel("input window", out.input_window, c.input_window);
    expect_panel("status display", out.status_display, c.status_display);
    expect_panel("status bar", out.status_bar, c.status_bar);
    expect_panel("function keys", out.fkey_manager, c.fkey_manager);
    expect_panel("pop-up row", out.popup_manager, c.popup_manager);
    expect_panel("direction buttons", out.direction_buttons, c.direction_buttons);
    expect_panel("hint buttons", out.hint_buttons, c.hint_buttons);
    expect_panel("group display", out.group_display, c.group_display);
    expect_panel("automap", out.automap, c.automap);
    expect_panel("channel window", out.channel_window, c.channel_window);
  }
}

TEST(main_frame_layout, channel_window_only_for_a_logged_in_player) {
  krel_layout_input in = bare(0, 500, 548);
  in.channel_window_enable = 1;
  in.channel_window_height = 25;
  // Enabled with a height of 25, yet not placed: the log-in is the only thing changed before the
  // second call.
  EXPECT_FALSE(krel_mw_compute_layout(in).channel_window.placed);
  in.logged_in = 1;
  // A text area of 500 pixels above the input window: a quarter of it.
  krel_layout_result out = krel_mw_compute_layout(in);
  // 548 - 48 for the input window leaves 500, and 25 percent of that is 125. The main display
  // starts right below and keeps 375.
  EXPECT_EQ(out.channel_window.rect, (rect{0, 0, 500, 125}));
  EXPECT_EQ(out.main_display.rect, (rect{0, 125, 500, 375}));
}

TEST(main_frame_layout, frame_smaller_than_its_fixed_parts_gives_one_pixel_panels) {
  for (int layout = 0; layout <= 2; layout++) {
    SCOPED_TRACE(layout);
    // The fixed parts far exceed 50 x 40: the button column alone wants 101 across, and the rows
    // under the main display 157 down. Plain subtraction would go negative, so sizes must be held
    // at 1 or more.
    krel_layout_result out = krel_mw_compute_layout(logged_in(all_on(layout, 50, 40)));
    for (const krel_layout_panel *panel :
         {&out.main_display, &out.input_window, &out.status_display, &out.status_bar, &out.fkey_manager,
          &out.popup_manager, &out.direction_buttons, &out.hint_buttons, &out.group_display, &out.channel_window}) {
      // Which panels are placed differs by layout, as layout 0 leaves the group display to the
      // main display; an unplaced panel has no size to check.
      if (!panel->placed) continue;
      EXPECT_GE(panel->rect.width, 1) << panel->rect;
      EXPECT_GE(panel->rect.height, 1) << panel->rect;
    }
    // The text width is a result of its own, so it needs the same lower bound as the panels.
    EXPECT_GE(out.text_width, 1);
  }
}

TEST(main_frame_layout, floating_automap_fills_its_frame) {
  krel_layout_input in = all_on(1, 984, 728);
  in.automap_docked = 0;
  krel_layout_result out = krel_mw_compute_layout(in);
  // Undocked, the automap is placed from the origin of its own frame, without the 2-pixel margin
  // it has when docked.
  EXPECT_EQ(out.automap.rect, (rect{0, 0, 200, 150}));
  // The left column holds only the group display, at the default width.
  EXPECT_EQ(out.group_display.rect, (rect{2, 2, 160, 60}));
  // 2 + 160 + 2: the floating automap's 200 pixels no longer widen the left column.
  EXPECT_EQ(out.text_x, 164);
}

}  // namespace
