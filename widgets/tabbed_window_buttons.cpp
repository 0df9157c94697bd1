/*
 * Draws each button's looks ahead of time, one bitmap per state, and turns a left press into a
 * call on the tab's panel or on the tabbed window. A change of look is then only a change of
 * state: the flag setters go through choose_look, which gives the tab and its page button the same
 * one. The bitmaps take their size from backing and their colours from the button theme at the
 * moment render_state_bitmaps runs.
 */
#include "widgets/tabbed_window_buttons.h"

#include <algorithm>

#include "widgets/krel_tabbed_window.h"
#include "widgets/themes.h"

namespace {

constexpr krel_rgb white{255, 255, 255};
constexpr krel_rgb black{0, 0, 0};
constexpr krel_rgb grey{128, 128, 128};
constexpr krel_rgb light_grey{192, 192, 192};
constexpr krel_rgb red{255, 0, 0};

// The outline of a tab: both sides two pixels wide, the top one pixel, rounded top
// corners; the bottom stays open towards the panel.
void draw_tab_outline(krel_bitmap &bitmap, const krel_rgb &colour) {
  int w = bitmap.GetWidth();
  bitmap.DrawEdges(krel_bitmap::edge_top | krel_bitmap::edge_right | krel_bitmap::edge_left, &colour, &colour);
  bitmap.SetPixel(2, 1, colour);
  bitmap.SetPixel(w - 3, 1, colour);
  // The corners come after the edges, so that black replaces whatever the edge lines left there.
  bitmap.SetPixel(0, 0, black);
  bitmap.SetPixel(w - 1, 0, black);
}

}  // namespace

krel_tabbed_window_paging_button::krel_tabbed_window_paging_button(wxWindow *parent, wxWindowID id,
                                                                   krel_tabbed_window *window,
                                                                   krel_tabbed_window_tab_button *owner)
    : krel_button(parent, id), owner_tab(owner), tabbed_window(window) {
  // A virtual call from the base constructor could not reach this class's version, so the first
  // drawing is done here.
  render_state_bitmaps();
}

krel_tabbed_window_paging_button::~krel_tabbed_window_paging_button() = default;

void krel_tabbed_window_paging_button::render_state_bitmaps() {
  const button_theme *theme = get_button_theme();
  int w = backing->GetWidth();
  int h = backing->GetHeight();
  krel_bitmap scratch(w, h);
  scratch.Clear(theme->colors[1]);
  scratch.DrawBorder(white);
  scratch.DrawLine(3, 3, w - 4, h - 4, white);
  set_normal_bitmap(scratch);
  set_normal_hover_bitmap(scratch);
  scratch.Clear(theme->colors[14]);
  scratch.DrawBorder(light_grey);
  scratch.DrawLine(3, h - 4, w - 4, 3, light_grey);
  set_pressed_bitmap(scratch);
  set_pressed_hover_bitmap(scratch);
  // A page button takes its tab's state, so it looks the same on a plain tab as on one wanting
  // attention.
  set_disabled_bitmap(scratch);
}

// No path calls Skip, so wxWidgets treats every mouse event as handled here and does not pass it
// on to the base class's event table.
void krel_tabbed_window_paging_button::on_mouse(wxMouseEvent &event) {
  if (event.GetEventType() != wxEVT_LEFT_DOWN) return;
  if (owner_tab == nullptr) {
    if (tabbed_window != nullptr) tabbed_window->switch_page();
    return;
  }
  if (owner_tab->get_owner() != nullptr) owner_tab->get_owner()->move_to_other_page();
}

krel_tabbed_window_tab_button::krel_tabbed_window_tab_button(krel_tabbed_window_single_panel *owner, wxWindow *parent,
                                                             wxWindowID id)
    : krel_button(parent, id),
      owner_panel(owner),
      page_button(new krel_tabbed_window_paging_button(this, wxID_ANY, nullptr, this)),
      attention(0),
      selected(1) {
  // The flag starts at 1 so that this call counts as a change and reaches choose_look, which needs
  // page_button and attention already set; both buttons start in the disabled look.
  set_selected(0);
  render_state_bitmaps();
}

krel_tabbed_window_tab_button::~krel_tabbed_window_tab_button() = default;

// Selection wins over attention: with both flags 1 the look is normal, and clearing selected alone
// then brings up the pressed look.
void krel_tabbed_window_tab_button::choose_look() {
  int look = selected ? krel_button_normal : attention ? krel_button_pressed : krel_button_disabled;
  set_state(look);
  page_button->set_state(look);
}

void krel_tabbed_window_tab_button::set_selected(int on) {
  if (on == selected) return;
  selected = on;
  choose_look();
}

void krel_tabbed_window_tab_button::set_attention(int on) {
  if (on == attention) return;
  attention = on;
  choose_look();
}

void krel_tabbed_window_tab_button::set_size(int x, int y, int w, int h) {
  krel_button::set_size(x, y, w, h);
  w = std::max(1, w);
  h = std::max(1, h);
  // A tab of 100 by 20 puts a 15 by 15 page button at (81, 3), which leaves 4 pixels free on its
  // right and 2 below.
  page_button->set_size(w - h + 1, 3, h - 5, h - 5);
}

void krel_tabbed_window_tab_button::resize(int w, int h) {
  wxPoint at = GetPosition();
  // Going through set_size keeps the page button at the right end when only the width or height
  // changes.
  set_size(at.x, at.y, w, h);
}

void krel_tabbed_window_tab_button::render_state_bitmaps() {
  const button_theme *theme = get_button_theme();
  krel_bitmap scratch(backing->GetWidth(), backing->GetHeight());
  scratch.Clear(theme->colors[14]);
  draw_label(scratch, label, red);
  // The outline goes on after the label, so a name that reaches the edge cannot cover it.
  draw_tab_outline(scratch, grey);
  set_pressed_bitmap(scratch);
  set_pressed_hover_bitmap(scratch);
  scratch.Clear(theme->colors[1]);
  draw_label(scratch, label, theme->colors[2]);
  draw_tab_outline(scratch, white);
  set_normal_bitmap(scratch);
  set_normal_hover_bitmap(scratch);
  scratch.Clear(theme->colors[14]);
  draw_label(scratch, label, light_grey);
  draw_tab_outline(scratch, grey);
  set_disabled_bitmap(scratch);
}

void krel_tabbed_window_tab_button::on_mouse(wxMouseEvent &event) {
  if (event.GetEventType() != wxEVT_LEFT_DOWN) return;
  if (owner_panel != nullptr && owner_panel->get_owner() != nullptr) owner_panel->get_owner()->select_tab(owner_panel);
  // Attention is cleared even when the tab has no panel or the panel no owner.
  set_attention(0);
}

// clang-format off
wxBEGIN_EVENT_TABLE(krel_tabbed_window_paging_button, krel_button)
  EVT_MOUSE_EVENTS(krel_tabbed_window_paging_button::on_mouse)
wxEND_EVENT_TABLE()

wxBEGIN_EVENT_TABLE(krel_tabbed_window_tab_button, krel_button)
  EVT_MOUSE_EVENTS(krel_tabbed_window_tab_button::on_mouse)
wxEND_EVENT_TABLE()
