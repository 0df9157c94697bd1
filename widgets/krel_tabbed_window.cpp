/*
 * Lays out two pages of tabs over one content area and decides which panel is seen. Selecting,
 * moving and page switching change current_tab or a page number and then go through show, where
 * update_current settles the current tab first and each panel and button is shown or hidden to
 * match. The linkage methods change the list alone, until relayout is called. layout measures the
 * strip, sizes the panel area and then fits every panel into it. The frame painted by the panel
 * parent depends on open_tab and its button's position, so it is refreshed when these change.
 */
#include "widgets/krel_tabbed_window.h"

#include <algorithm>

#include "runtime/logfile.h"
#include "runtime/report.h"
#include "runtime/safe_copy.h"
#include "widgets/krel_font.h"
#include "widgets/shared_fonts.h"

namespace {

constexpr krel_rgb black{0, 0, 0};
constexpr krel_rgb white{255, 255, 255};

// The widest label a tab gets: twenty digits of the button font.
constexpr const char *tab_measure_text = "01234567890123456789";

}  // namespace

// A null name becomes an empty one. owner_window must not be null: its parent window also holds
// the tab button, which keeps button and panel area in the same coordinates. The tab is not listed
// until one of the add methods takes it.
krel_tabbed_window_single_panel::krel_tabbed_window_single_panel(krel_tabbed_window *owner_window, const char *tab_name,
                                                                 int tab_page)
    : tab_button(nullptr), owner(owner_window), shown(0), page(tab_page), name{} {
  safe_strcpy(name, tab_name != nullptr ? tab_name : "", name_size);
  tab_button = new krel_tabbed_window_tab_button(this, owner->get_parent(), wxID_ANY);
  tab_button->Hide();
  tab_button->set_label(name);
}

krel_tabbed_window_single_panel::~krel_tabbed_window_single_panel() {
  delete tab_button;
}

void krel_tabbed_window_single_panel::set_shown(int on) {
  shown = on;
  show(on);
}

void krel_tabbed_window_single_panel::select() {
  owner->select_tab(this);
}

// If this was the current tab, relayout reaches show, which picks another tab of the page or
// leaves the placeholder to be shown.
void krel_tabbed_window_single_panel::move_to_other_page() {
  page = page == 0 ? 1 : 0;
  owner->relayout();
}

krel_tabbed_window_panel_parent::krel_tabbed_window_panel_parent(wxWindow *parent, krel_tabbed_window *owner_window)
    : krel_embedded_window(parent, wxID_ANY, "tabbed window border", wxDefaultPosition, wxSize(20, 20), wxBORDER_NONE),
      owner(owner_window) {}

krel_tabbed_window_panel_parent::~krel_tabbed_window_panel_parent() = default;

void krel_tabbed_window_panel_parent::paint(krel_bitmap &target) {
  target.Clear(black);
  if (owner == nullptr) return;
  target.DrawEdges(krel_bitmap::edge_top | krel_bitmap::edge_right | krel_bitmap::edge_bottom | krel_bitmap::edge_left,
                   &white, &white);
  krel_tabbed_window_single_panel *open = owner->open_tab();
  if (open == nullptr) return;
  const krel_tabbed_window_tab_button *button = open->get_tab_button();
  // Both windows sit in the same parent, so the difference is the button's left edge in this
  // window's coordinates. With a = 1 and bw = 100 the line and the two pixels blacken columns 2 to
  // 99 of the top edge, leaving white at 1 and 100, the tab's own outer columns.
  int a = button->GetPosition().x - GetPosition().x;
  int bw = button->GetSize().GetWidth();
  target.DrawLine(a + 2, 0, a + bw - 3, 0, black);
  target.SetPixel(a + 1, 0, black);
  target.SetPixel(a + bw - 2, 0, black);
}

krel_tabbed_window::krel_tabbed_window(wxWindow *parent_window)
    : krel_transparent_window(parent_window),
      panel_parent(new krel_tabbed_window_panel_parent(parent_window, this)),
      placeholder(nullptr),
      current_tab(nullptr),
      previous_tab(nullptr),
      current_page(0),
      paging_button(new krel_tabbed_window_paging_button(parent_window, wxID_ANY, this, nullptr)) {
  visible = 0;
  paging_button->Hide();
}

krel_tabbed_window::~krel_tabbed_window() {
  // Placeholder and tabs go before the panel parent, whose children the panels' content windows
  // are.
  delete placeholder;
  placeholder = nullptr;
  destroy_tabs();
  delete paging_button;
  delete panel_parent;
}

krel_tabbed_window_single_panel *krel_tabbed_window::tab_at(int index) const {
  if (index < 0 || index >= tabs.count) return nullptr;
  return static_cast<krel_tabbed_window_single_panel *>(tabs.data[index]);
}

int krel_tabbed_window::index_of(const krel_tabbed_window_single_panel *tab) const {
  for (int i = 0; i < tabs.count; ++i) {
    if (tabs.data[i] == tab) return i;
  }
  return -1;
}

krel_tabbed_window_single_panel *krel_tabbed_window::open_tab() const {
  if (current_tab != nullptr && current_tab->get_page() == current_page) return current_tab;
  return placeholder;
}

int krel_tabbed_window::add_tab_after_linkage(krel_tabbed_window_single_panel *tab,
                                              krel_tabbed_window_single_panel *reference) {
  if (tab == nullptr) return 0;
  int at = tabs.count;
  if (reference != nullptr) {
    int found = index_of(reference);
    if (found >= 0) {
      at = found + 1;
    } else if (krel_debug_level > 0) {
      krel_log_printf("Error in krel_tabbed_window::add_tab_after_linkage(), ref not found in tab list.\n");
    }
  }
  // A tab must be listed only once: destroy_tabs deletes every entry of the list.
  return tabs.insert_at(at, tab);
}

int krel_tabbed_window::add_tab_before_linkage(krel_tabbed_window_single_panel *tab,
                                               krel_tabbed_window_single_panel *reference) {
  if (tab == nullptr) return 0;
  int at = 0;
  if (reference != nullptr) {
    int found = index_of(reference);
    if (found >= 0) {
      at = found;
    } else if (krel_debug_level > 0) {
      krel_log_printf("Error in krel_tabbed_window::add_tab_before_linkage(), ref not found in tab list.\n");
    }
  }
  return tabs.insert_at(at, tab);
}

int krel_tabbed_window::add_tab_after(krel_tabbed_window_single_panel *tab,
                                      krel_tabbed_window_single_panel *reference) {
  int added = add_tab_after_linkage(tab, reference);
  relayout();
  return added;
}

int krel_tabbed_window::add_tab_before(krel_tabbed_window_single_panel *tab,
                                       krel_tabbed_window_single_panel *reference) {
  int added = add_tab_before_linkage(tab, reference);
  relayout();
  return added;
}

void krel_tabbed_window::relayout() {
  move_resize(x, y, w, h);
  show(visible != 0);
}

// The arguments are ignored: layout reads the stored x, y, w and h.
void krel_tabbed_window::move_resize(int, int, int, int) {
  layout();
}

void krel_tabbed_window::layout() {
  int tw = 0;
  int th = 0;
  get_button_font().GetTextExtent(tab_measure_text, &tw, &th);
  int on_page = 0;
  for (int i = 0; i < tabs.count; ++i) {
    if (tab_at(i)->get_page() == current_page) ++on_page;
  }
  krel_tab_strip_layout l = krel_tab_strip_measure(x, y, w, h, tw, th, on_page);
  paging_button->set_size(l.paging_x, l.paging_y, l.paging_side, l.paging_side);
  panel_parent->set_size(l.panel_x, l.panel_y, l.panel_w, l.panel_h);
  // Taken from the panel parent after it was sized. A backing of 300 by 200 gives panels of 296 by
  // 198 at (2, 1), clear of the one-pixel frame.
  const int pw = panel_parent->get_backing().GetWidth();
  const int ph = panel_parent->get_backing().GetHeight();
  if (placeholder != nullptr) {
    placeholder->get_tab_button()->set_size(x + 1, y, l.tab_width, l.tab_height);
    placeholder->set_size(2, 1, pw - 4, ph - 2);
  }
  int position = 0;
  for (int i = 0; i < tabs.count; ++i) {
    krel_tabbed_window_single_panel *tab = tab_at(i);
    if (tab->get_page() == current_page) {
      // position counts the tabs of this page only, so tabs on the other page leave no gap. The x
      // is kept in 64 bits and clamped to what set_size can take.
      int64_t cx = krel_tab_strip_tab_x(l, x, position++);
      tab->get_tab_button()->set_size((int)std::clamp<int64_t>(cx, INT32_MIN, INT32_MAX), y, l.tab_width, l.tab_height);
    }
    tab->set_size(2, 1, pw - 4, ph - 2);
  }
  panel_parent->refresh();
}

void krel_tabbed_window::show(bool v) {
  if (current_tab == nullptr || current_tab->get_page() != current_page) update_current();
  panel_parent->Show(v);
  int on_page = 0;
  for (int i = 0; i < tabs.count; ++i) {
    krel_tabbed_window_single_panel *tab = tab_at(i);
    krel_tabbed_window_tab_button *button = tab->get_tab_button();
    if (tab->get_page() != current_page) {
      tab->set_shown(0);
      button->Hide();
      continue;
    }
    ++on_page;
    int is_current = tab == current_tab;
    tab->set_shown(is_current ? v : 0);
    button->set_selected(is_current);
    button->Show(v);
    button->refresh();
  }
  if (placeholder != nullptr) {
    placeholder->set_shown(on_page > 0 ? 0 : v);
    placeholder->get_tab_button()->Show(on_page > 0 ? false : v);
  }
  paging_button->Show(v);
}

// An unlisted tab changes nothing. A tab on the other page does not stay current when the shown
// page has a tab, because show then picks that page's first one.
void krel_tabbed_window::select_tab(krel_tabbed_window_single_panel *tab) {
  if (index_of(tab) < 0) return;
  current_tab = tab;
  panel_parent->refresh();
  show(visible != 0);
}

void krel_tabbed_window::switch_page() {
  // Each page's current tab is parked in previous_tab while the other page is shown. From A on
  // page 0 with previous_tab null, the first switch leaves A parked and update_current picks page
  // 1's first tab; the next switch swaps A back.
  std::swap(current_tab, previous_tab);
  current_page = current_page == 0 ? 1 : 0;
  update_current();
  paging_button->set_state(current_page == 1 ? krel_button_pressed : krel_button_normal);
  move_resize(x, y, w, h);
  show(visible != 0);
}

void krel_tabbed_window::update_current() {
  if (current_tab != nullptr && current_tab->get_page() == current_page) return;
  for (int i = 0; i < tabs.count; ++i) {
    krel_tabbed_window_single_panel *tab = tab_at(i);
    if (tab->get_page() == current_page) {
      current_tab = tab;
      return;
    }
  }
}

void krel_tabbed_window::set_placeholder_panel(krel_tabbed_window_single_panel *panel) {
  // Setting the same panel again must stop here, or the panel would be destroyed and then used. A
  // new panel is placed only by the next layout.
  if (panel == placeholder) return;
  delete placeholder;
  placeholder = panel;
  if (placeholder == nullptr) return;
  krel_tabbed_window_tab_button *button = placeholder->get_tab_button();
  button->set_selected(1);
  button->Show(visible != 0);
  button->get_page_button()->Hide();
  placeholder->set_shown(visible);
}

void krel_tabbed_window::destroy_tabs() {
  // Cleared before the tabs are deleted, so neither pointer is left at a destroyed tab.
  current_tab = nullptr;
  previous_tab = nullptr;
  for (int i = 0; i < tabs.count; ++i) delete tab_at(i);
  tabs.count = 0;
}

void krel_tabbed_window::clear_tabs() {
  destroy_tabs();
  show(visible != 0);
}
