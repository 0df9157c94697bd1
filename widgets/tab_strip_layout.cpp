/*
 * Works in 64-bit steps and narrows only when a field is stored, so that extreme coordinates stop
 * at the 32-bit limits instead of overflowing.
 */
#include "widgets/tab_strip_layout.h"

#include <algorithm>
#include <climits>

namespace {

int32_t clamped(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

krel_tab_strip_layout krel_tab_strip_measure(int x, int y, int w, int h, int text_w, int text_h, int tabs_on_page) {
  krel_tab_strip_layout l;
  const int64_t th = text_h;
  l.tab_height = clamped(th + 4);
  l.strip = clamped(std::max<int64_t>(1, (int64_t)w - th - 7));
  // An empty page divides by 1, not 0. With w 300, text_h 16 and 4 tabs, strip is 277, slot 69 and
  // a tab at most 67 wide; krel_tab_strip_tab_x adds the 2 back as the gap.
  const int64_t slot = l.strip / std::max(1, tabs_on_page);
  l.tab_width = clamped(std::min<int64_t>(text_w, slot - 2));
  l.paging_x = clamped((int64_t)x + l.strip + 3);
  l.paging_y = clamped((int64_t)y + 2);
  l.paging_side = clamped(th);
  l.panel_x = x;
  l.panel_y = clamped((int64_t)y + th + 4);
  l.panel_w = w;
  l.panel_h = clamped((int64_t)h - th - 4);
  return l;
}

int64_t krel_tab_strip_tab_x(const krel_tab_strip_layout &layout, int x, int index) {
  return (int64_t)x + 1 + (int64_t)index * ((int64_t)layout.tab_width + 2);
}
