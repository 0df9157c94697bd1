#pragma once
// Where the tabbed window puts its windows, as plain arithmetic: a row of tabs of one
// width along the top, the paging button at the row's right end, and the bordered
// panel area below. A tab is as wide as twenty digits of the button font at most, and
// a page with many tabs squeezes them into the strip.

#include <cstdint>

struct krel_tab_strip_layout {
  // Width and height of every tab button; the width may come out below 1 on a crowded
  // strip (windows are never made smaller than 1).
  int32_t tab_width;
  int32_t tab_height;
  // The width the tabs share.
  int32_t strip;
  // The paging button: a square of side paging_side.
  int32_t paging_x;
  int32_t paging_y;
  int32_t paging_side;
  // The panel area below the tabs.
  int32_t panel_x;
  int32_t panel_y;
  int32_t panel_w;
  int32_t panel_h;
};

// The layout of the rectangle (x, y, w, h) for tabs_on_page tabs on the current page,
// with text_w by text_h the extent of twenty digits in the button font.
krel_tab_strip_layout krel_tab_strip_measure(int x, int y, int w, int h, int text_w, int text_h, int tabs_on_page);
// The x of the tab button at position index (0 first) on the current page.
int64_t krel_tab_strip_tab_x(const krel_tab_strip_layout &layout, int x, int index);
