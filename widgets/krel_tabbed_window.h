#pragma once
// A row of tab buttons above one content area, in which the panel of the current tab
// is shown. The tabs are listed on two pages: the paging button at the row's right end
// switches the row between them, and a small button inside each tab moves that tab to
// the other page. Each page remembers its current tab across page switches. A
// placeholder panel, when given, is shown while the current page has no tab.
//
// The tabbed window is a layout group (krel_transparent_window) in its parent window,
// created hidden. It owns the panel parent (the bordered area whose children are the
// panels' content windows), the paging button, the placeholder and every tab with its
// tab button. What a panel shows is the business of a subclass of
// krel_tabbed_window_single_panel. Every change (tabs added, selected, moved, pages
// switched) ends by showing the windows again with the stored visible flag, so a hidden
// tabbed window stays hidden.
//
// The windows it owns are children of its parent window: destroy the tabbed window
// before the parent window destroys its children. Main (GUI) thread only.

#include <cstdint>

#include "runtime/pointer_array.h"
#include "widgets/embedded_window.h"
#include "widgets/tab_strip_layout.h"
#include "widgets/tabbed_window_buttons.h"
#include "widgets/transparent_window.h"

class krel_tabbed_window;

// One tab: its name (also the tab's label), its page and its tab button. Not a window:
// the subclass places and shows the panel's content.
class krel_tabbed_window_single_panel {
 public:
  static constexpr int name_size = 40;

  // The name keeps its first 39 characters (a longer one is reported); the tab button
  // is made hidden in the owner's parent window.
  krel_tabbed_window_single_panel(krel_tabbed_window *owner, const char *name, int page);
  // Destroys the tab button.
  virtual ~krel_tabbed_window_single_panel();
  krel_tabbed_window_single_panel(const krel_tabbed_window_single_panel &) = delete;
  krel_tabbed_window_single_panel &operator=(const krel_tabbed_window_single_panel &) = delete;

  // Places the content, in the panel parent's coordinates.
  virtual void set_size(int x, int y, int w, int h) = 0;
  // Shows or hides the content.
  virtual void show(int on) = 0;

  void set_shown(int on);
  // Asks the owner to make this the current tab.
  void select();
  // Lists the tab on the other page and lays the owner out again.
  void move_to_other_page();

  const char *get_name() const { return name; }
  int get_page() const { return page; }
  int get_shown() const { return shown; }
  krel_tabbed_window *get_owner() const { return owner; }
  krel_tabbed_window_tab_button *get_tab_button() const { return tab_button; }

 protected:
  krel_tabbed_window_tab_button *tab_button;
  krel_tabbed_window *owner;
  int32_t shown;
  int32_t page;
  char name[name_size];
};

// The area behind the panels: black with a white frame that opens under the tab that is
// shown, so that the tab runs into its panel.
class krel_tabbed_window_panel_parent : public krel_embedded_window {
 public:
  krel_tabbed_window_panel_parent(wxWindow *parent, krel_tabbed_window *owner);
  ~krel_tabbed_window_panel_parent() override;

  void redraw(bool) override {}
  void paint(krel_bitmap &target) override;

 private:
  krel_tabbed_window *owner;
};

class krel_tabbed_window : public krel_transparent_window {
 public:
  explicit krel_tabbed_window(wxWindow *parent);
  ~krel_tabbed_window() override;
  krel_tabbed_window(const krel_tabbed_window &) = delete;
  krel_tabbed_window &operator=(const krel_tabbed_window &) = delete;

  void show(bool visible) override;
  // Lays out from the stored geometry (set_geometry stores it first).
  void move_resize(int x, int y, int w, int h) override;
  // Destroys every tab and shows the windows again; the placeholder stays.
  virtual void clear_tabs();

  // Tab list linkage. A null tab does nothing. A reference that is in the list places
  // the tab right after (before) it; a null reference appends it (puts it first); a
  // reference not in the list is reported and treated as null. 0 when the list could
  // not grow: the tab is then not listed and still belongs to the caller.
  int add_tab_after_linkage(krel_tabbed_window_single_panel *tab, krel_tabbed_window_single_panel *reference);
  int add_tab_before_linkage(krel_tabbed_window_single_panel *tab, krel_tabbed_window_single_panel *reference);
  // The linkage, then relayout.
  int add_tab_after(krel_tabbed_window_single_panel *tab, krel_tabbed_window_single_panel *reference);
  int add_tab_before(krel_tabbed_window_single_panel *tab, krel_tabbed_window_single_panel *reference);

  // Lays out and shows again with the stored geometry and visible flag.
  void relayout();
  void layout();
  // A listed tab becomes current.
  void select_tab(krel_tabbed_window_single_panel *tab);
  void switch_page();
  // Makes the first tab of the current page current when the current tab is missing or
  // on the other page; keeps it when the page has no tab.
  void update_current();
  // Takes the panel over (destroying the one before); null removes the placeholder.
  void set_placeholder_panel(krel_tabbed_window_single_panel *panel);
  void destroy_tabs();

  krel_tabbed_window_panel_parent *get_panel_parent() const { return panel_parent; }
  krel_tabbed_window_paging_button *get_paging_button() const { return paging_button; }
  krel_tabbed_window_single_panel *get_placeholder() const { return placeholder; }
  krel_tabbed_window_single_panel *get_current_tab() const { return current_tab; }
  int get_current_page() const { return current_page; }
  int tab_count() const { return tabs.count; }
  krel_tabbed_window_single_panel *tab_at(int index) const;
  int index_of(const krel_tabbed_window_single_panel *tab) const;
  // The tab whose content is shown: the current tab when it is on the current page,
  // else the placeholder (either may be null).
  krel_tabbed_window_single_panel *open_tab() const;

 protected:
  krel_tabbed_window_panel_parent *panel_parent;
  krel_tabbed_window_single_panel *placeholder;
  krel_pointer_array tabs;
  krel_tabbed_window_single_panel *current_tab;
  krel_tabbed_window_single_panel *previous_tab;
  int32_t current_page;
  krel_tabbed_window_paging_button *paging_button;
};
