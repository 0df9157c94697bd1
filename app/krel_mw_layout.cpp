/*
 * Works out the panels' rectangles in one pass by cutting strips off the client area. The button
 * column at the right and the column at the left fix the text column's x and width. Then h starts
 * at the client height and shrinks as the button row, status bar, input window and status display
 * are taken from the bottom up, each placed at the new h. The channel window takes its share from
 * the top and the main display gets the rest, so the order of these steps is the order on screen.
 */
#include "app/krel_mw_layout.h"

namespace {

int32_t at_least_one(int32_t n) {
  return n < 1 ? 1 : n;
}

// Sets placed but not shown: the two are independent, and a hidden floating automap still gets a
// rectangle. Only the sizes are raised to 1; positions pass unchanged.
void place(krel_layout_panel &panel, int32_t x, int32_t y, int32_t width, int32_t height) {
  panel.placed = true;
  panel.rect = {x, y, at_least_one(width), at_least_one(height)};
}

bool docked_automap_shown(const krel_layout_input &in) {
  return in.automap_docked && in.automap_display;
}

// The group display and the docked automap at the left (layouts 1 and 2).
void lay_out_left_column(const krel_layout_input &in, krel_layout_result &out) {
  const int32_t aw = in.automap_width;
  const int32_t ah = in.automap_height;
  int32_t column_width = krel_layout_left_column_width;
  if (in.current_layout == 1) {
    int32_t group_y = krel_layout_margin;
    if (docked_automap_shown(in)) {
      place(out.automap, krel_layout_margin, krel_layout_margin, aw, ah);
      column_width = aw;
      // An automap 100 high covers y 2 to 102, and the group display starts at 112, which leaves a
      // gap of 10.
      group_y = ah + 12;
    }
    if (in.group_status_display) {
      place(out.group_display, krel_layout_margin, group_y, column_width, in.group_needed_height);
    }
    return;
  }
  int32_t group_bottom;
  if (docked_automap_shown(in)) {
    place(out.automap, krel_layout_margin, in.height - krel_layout_margin - ah, aw, ah);
    column_width = aw;
    // Measured from the bottom edge: with height 600 and an automap 100 high, the automap starts
    // at 498 and the group display ends at 488.
    group_bottom = in.height - krel_layout_margin - ah - 10;
  } else if (in.fkey_button_display || in.popup_display) {
    // Stops one margin above the button row: in a height of 600 the row starts at 554 and the
    // group display ends at 552.
    group_bottom = in.height - (krel_layout_button_row_height + krel_layout_margin);
  } else {
    group_bottom = in.height - krel_layout_margin;
  }
  if (in.group_status_display) {
    const int32_t gh = in.group_needed_height;
    place(out.group_display, krel_layout_margin, group_bottom - gh, column_width, gh);
  }
}

}  // namespace

krel_layout_result krel_mw_compute_layout(const krel_layout_input &in) {
  krel_layout_result out;
  const int32_t w0 = in.width;
  const int32_t h0 = in.height;
  const bool side_layout = in.current_layout == 1 || in.current_layout == 2;
  int32_t w = w0;
  int32_t h = h0;

  out.automap.shown = in.automap_display != 0;
  // A docked automap in layout 0 gets no rectangle at all, since the left column is laid out for
  // layouts 1 and 2 only.
  if (!in.automap_docked) place(out.automap, 0, 0, in.automap_width, in.automap_height);

  // The button column at the right keeps the direction buttons' width also when only
  // the hint buttons are shown.
  out.direction_buttons.shown = in.direction_button_enable != 0;
  out.hint_buttons.shown = in.hint_button_enable != 0;
  if (in.direction_button_enable || in.hint_button_enable) {
    const int32_t bw = in.direction_width;
    const int32_t bh = in.direction_height;
    const int32_t column_x = w0 - bw - krel_layout_margin;
    int32_t next_y = krel_layout_margin;
    if (in.direction_button_enable) {
      place(out.direction_buttons, column_x, krel_layout_margin, bw, bh);
      next_y = bh + 2 * krel_layout_margin;
    }
    if (in.hint_button_enable) place(out.hint_buttons, column_x, next_y, bw, h0 - next_y);
    // From here w is the text column's right edge. A client width of 800 and buttons 97 wide put
    // the button column at 701 and w at 699.
    w = w0 - bw - 2 * krel_layout_margin;
  }

  out.group_display.shown = in.group_status_display != 0;
  if (side_layout) lay_out_left_column(in, out);

  int32_t x = 0;
  if (side_layout) {
    if (docked_automap_shown(in)) {
      x = in.automap_width + 2 * krel_layout_margin;
    } else if (in.group_status_display) {
      x = krel_layout_left_column_width + 2 * krel_layout_margin;
    }
  }
  // With w at 699 and a docked automap 150 wide, x is 154 and the text column is 545 wide. When
  // the side columns leave no room, the width is 1.
  const int32_t mw = x < w ? w - x : 1;
  out.text_x = x;
  out.text_width = mw;

  out.fkey_manager.shown = in.fkey_button_display != 0;
  out.popup_manager.shown = in.popup_display != 0;
  if (in.fkey_button_display || in.popup_display) {
    h = h0 - krel_layout_button_row_height;
    int32_t next_x = x;
    if (in.fkey_button_display) {
      place(out.fkey_manager, x, h, in.fkey_width, krel_layout_button_row_height);
      next_x = x + in.fkey_width;
    }
    if (in.popup_display) place(out.popup_manager, next_x, h, w0 - next_x, krel_layout_button_row_height);
  }

  out.status_bar.shown = in.status_bar != 0;
  if (in.status_bar) {
    h -= krel_layout_status_bar_height;
    place(out.status_bar, x, h, mw, krel_layout_status_bar_height);
  }

  h -= in.input_height;
  out.input_window.shown = true;
  place(out.input_window, x, h, mw, in.input_height);

  const bool any_bar = in.hpbar_enable || in.exp_display || in.enemy_hpbar_enable;
  out.status_display.shown = any_bar;
  // Only the two hit point bars together need a second row; exp_display never adds one.
  if (in.hpbar_enable && in.enemy_hpbar_enable) {
    h -= 2 * krel_layout_status_row_height;
    out.status_rows = 2;
    place(out.status_display, x, h, mw, 2 * krel_layout_status_row_height);
  } else if (any_bar) {
    h -= krel_layout_status_row_height;
    out.status_rows = 1;
    place(out.status_display, x, h, mw, krel_layout_status_row_height);
  }

  int32_t top = 0;
  if (in.logged_in && in.channel_window_enable) {
    // The percentage applies to what is left above the status display, not to the client height. A
    // height of 600 with the button row, status bar, an input of 48 and one status row leaves 464;
    // 25 percent gives the channel window 116 and the main display 348.
    const int32_t ch = at_least_one(h * in.channel_window_height / 100);
    out.channel_window.shown = true;
    place(out.channel_window, x, 0, mw, ch);
    h -= ch;
    top = ch;
  }

  out.main_display.shown = true;
  place(out.main_display, x, top, mw, h);
  return out;
}
