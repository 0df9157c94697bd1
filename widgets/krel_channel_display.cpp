/*
 * Paints the text view through the base class, then fills a black strip over the top frame edge
 * where the panel's tab button stands. The strip is left out when framed is 0, there is no panel,
 * or the frame has no width.
 */
#include "widgets/krel_channel_display.h"

#include <algorithm>

#include "widgets/krel_channel_window.h"

krel_channel_display::krel_channel_display(wxWindow *parent, wxWindowID id, const wxString &name,
                                           krel_channel_window_panel *owner_panel)
    : krel_ansi_display(parent, id, name), panel(owner_panel) {
  framed = 1;
  frame_only_when_locked = 1;
}

krel_channel_display::~krel_channel_display() = default;

void krel_channel_display::paint(krel_bitmap &target) {
  krel_ansi_display::paint(target);
  if (!framed || panel == nullptr) return;
  const text_display_style &s = get_style();
  const int64_t b = (int64_t)s.inner_width + s.outer_width;
  if (b < 1) return;
  // The tab button and this view have different parents: compare both in the
  // coordinates of the tabbed window's parent window.
  const krel_tabbed_window_tab_button *tab = panel->get_tab_button();
  const int64_t tx = tab->GetPosition().x;
  const int64_t tw = tab->GetSize().GetWidth();
  const int64_t dx = (int64_t)GetParent()->GetPosition().x + GetPosition().x;
  // With the tab at 50, 80 wide, and the view at 10, the strip runs from 40 to 119. A tab beyond
  // either side is clamped to just outside the bitmap, and the 64-bit sums cannot overflow on the
  // way.
  const int left = (int)std::clamp<int64_t>(tx - dx, -1, target.GetWidth());
  const int right = (int)std::clamp<int64_t>(tx - dx + tw - 1, -1, target.GetWidth());
  const int bottom = (int)std::min<int64_t>(b - 1, target.GetHeight());
  static constexpr krel_rgb black{0, 0, 0};
  target.DrawFilledRectangle(left, 0, right, bottom, black);
}
