// The tabbed window's layout arithmetic as a table: tab widths from the strip and the
// number of tabs, capped at twenty digits of the button font, the paging button at the
// strip's end and the panel area below, down to rectangles too small for anything.

#include "widgets/tab_strip_layout.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

struct row {
  const char *what;
  int x, y, w, h, text_w, text_h, tabs;
  krel_tab_strip_layout expected;
};

TEST(TabStripLayout, Table) {
  // Twenty digits of 6 x 13 pixels: 120 by 13. A strip of 300 needs w = 300 + 13 + 7.
  const row rows[] = {
      {"five tabs on a 300-pixel strip", 10, 20, 320, 200, 120, 13, 5, {58, 17, 300, 313, 22, 13, 10, 37, 320, 183}},
      {"one tab is capped at twenty digits",
       10,
       20,
       320,
       200,
       120,
       13,
       1,
       {120, 17, 300, 313, 22, 13, 10, 37, 320, 183}},
      {"no tab takes the whole strip", 0, 0, 320, 200, 120, 13, 0, {120, 17, 300, 303, 2, 13, 0, 17, 320, 183}},
      {"three tabs share 301 pixels", 0, 0, 321, 100, 400, 13, 3, {98, 17, 301, 304, 2, 13, 0, 17, 321, 83}},
      {"a crowded page squeezes below 1", 0, 0, 320, 100, 120, 13, 200, {-1, 17, 300, 303, 2, 13, 0, 17, 320, 83}},
      {"a rectangle too narrow for a strip", 5, 5, 4, 10, 120, 13, 2, {-2, 17, 1, 9, 7, 13, 5, 22, 4, -7}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    krel_tab_strip_layout l = krel_tab_strip_measure(r.x, r.y, r.w, r.h, r.text_w, r.text_h, r.tabs);
    EXPECT_EQ(l.tab_width, r.expected.tab_width);
    EXPECT_EQ(l.tab_height, r.expected.tab_height);
    EXPECT_EQ(l.strip, r.expected.strip);
    EXPECT_EQ(l.paging_x, r.expected.paging_x);
    EXPECT_EQ(l.paging_y, r.expected.paging_y);
    EXPECT_EQ(l.paging_side, r.expected.paging_side);
    EXPECT_EQ(l.panel_x, r.expected.panel_x);
    EXPECT_EQ(l.panel_y, r.expected.panel_y);
    EXPECT_EQ(l.panel_w, r.expected.panel_w);
    EXPECT_EQ(l.panel_h, r.expected.panel_h);
  }
}

TEST(TabStripLayout, TabsStandTwoPixelsApartFromXPlusOne) {
  krel_tab_strip_layout l = krel_tab_strip_measure(10, 0, 320, 200, 120, 13, 5);
  const int64_t expected[] = {11, 71, 131, 191, 251};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(krel_tab_strip_tab_x(l, 10, i), expected[i]) << i;
  // The last tab ends inside the strip, before the paging button.
  EXPECT_LT(krel_tab_strip_tab_x(l, 10, 4) + l.tab_width, l.paging_x);
}

TEST(TabStripLayout, ExtremeSizesDoNotOverflow) {
  krel_tab_strip_layout l = krel_tab_strip_measure(INT_MAX, INT_MAX, INT_MAX, INT_MIN, INT_MAX, INT_MAX, INT_MAX);
  EXPECT_EQ(l.strip, 1);
  EXPECT_EQ(l.paging_x, INT_MAX);
  EXPECT_EQ(l.panel_h, INT_MIN);
  EXPECT_GT(krel_tab_strip_tab_x(l, INT_MAX, INT_MAX), (int64_t)INT_MAX);
}

}  // namespace
