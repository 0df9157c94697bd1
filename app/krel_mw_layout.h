#pragma once
// Where the main frame's children go. The frame has no sizer: one pass works out every
// panel's rectangle from the client size, the window layout and the character's panel
// settings, and the frame then places the panels it has. The arithmetic is a pure
// function of its inputs, so the whole table can be checked without a display.
//
// Three layouts: 0 embeds the group display and the automap in the main display; 1
// puts them in a column at the left, the automap on top; 2 the same with the automap at
// the bottom. Text column from top to bottom: the channel window (logged in only), the
// main display, the status display, the input window, the status bar; below them the
// row of function-key and pop-up buttons; at the right edge the direction and hint
// buttons from the top down. Every width and height handed out is at least 1.

#include <cstdint>

struct krel_layout_rect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;

  bool operator==(const krel_layout_rect &) const = default;
};

// Fixed sizes of the layout, in pixels.
inline constexpr int32_t krel_layout_margin = 2;
inline constexpr int32_t krel_layout_button_row_height = 46;
inline constexpr int32_t krel_layout_status_bar_height = 21;
inline constexpr int32_t krel_layout_status_row_height = 21;
inline constexpr int32_t krel_layout_left_column_width = 160;
inline constexpr int32_t krel_layout_direction_width = 97;
inline constexpr int32_t krel_layout_direction_height = 130;
// The function-key row's width for the row height: eight buttons less the last gap.
inline constexpr int32_t krel_layout_fkey_width = 8 * krel_layout_button_row_height - 10;

struct krel_layout_input {
  // The client size the pass lays out (the caller substitutes the last size for a
  // zero one).
  int32_t width = 0;
  int32_t height = 0;
  // The settings (0 means off).
  int32_t current_layout = 0;
  int32_t direction_button_enable = 0;
  int32_t hint_button_enable = 0;
  int32_t fkey_button_display = 0;
  int32_t popup_display = 0;
  int32_t status_bar = 0;
  int32_t input_height = 48;
  int32_t hpbar_enable = 0;
  int32_t exp_display = 0;
  int32_t enemy_hpbar_enable = 0;
  int32_t group_status_display = 0;
  int32_t automap_docked = 0;
  int32_t automap_display = 0;
  int32_t channel_window_enable = 0;
  int32_t channel_window_height = 25;
  // Only a logged-in player sees the channel window.
  int32_t logged_in = 0;
  // What the panels report of themselves.
  int32_t automap_width = 0;
  int32_t automap_height = 0;
  int32_t group_needed_height = 0;
  int32_t direction_width = krel_layout_direction_width;
  int32_t direction_height = krel_layout_direction_height;
  int32_t fkey_width = krel_layout_fkey_width;
};

// A panel's part of the result: whether it is shown, whether the pass places it, and
// where (meaningful only when placed).
struct krel_layout_panel {
  bool shown = false;
  bool placed = false;
  krel_layout_rect rect;

  bool operator==(const krel_layout_panel &) const = default;
};

struct krel_layout_result {
  krel_layout_panel direction_buttons;
  krel_layout_panel hint_buttons;
  // The docked automap in a left column (layouts 1 and 2); the floating automap frame's
  // client area otherwise (placed at 0, 0 in it).
  krel_layout_panel automap;
  krel_layout_panel group_display;
  krel_layout_panel fkey_manager;
  krel_layout_panel popup_manager;
  krel_layout_panel status_bar;
  krel_layout_panel input_window;
  krel_layout_panel status_display;
  // 1 or 2 rows of bars; 0 when the status display is not placed.
  int32_t status_rows = 0;
  krel_layout_panel channel_window;
  krel_layout_panel main_display;
  // The text column's left edge and width.
  int32_t text_x = 0;
  int32_t text_width = 1;
};

krel_layout_result krel_mw_compute_layout(const krel_layout_input &in);

class character_config;
// The input's part that a character's settings give, for a client area of width x
// height; the sizes of the panels that size themselves (the automap, the group display,
// the buttons) are the caller's to fill in.
krel_layout_input krel_mw_layout_input(const character_config &settings, int32_t width, int32_t height, bool logged_in);
