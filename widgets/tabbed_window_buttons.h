#pragma once
// The buttons of the tabbed window (krel_tabbed_window.h). A tab button shows its tab's
// name in one of three looks chosen by its state: selected (normal look), something
// new while not selected (pressed look: red text) and plain (disabled look); it holds a
// small paging button that moves its tab to the other page. The row's paging button
// switches the row between the two pages and shows a falling diagonal on page 0, a
// rising one on page 1. Both react only to the left button going down, show no hover
// look and send no button-clicked event. Main (GUI) thread only.

#include <cstdint>

#include "widgets/krel_button.h"

class krel_tabbed_window;
class krel_tabbed_window_single_panel;
class krel_tabbed_window_tab_button;

class krel_tabbed_window_paging_button : public krel_button {
 public:
  // For the row's button, tabbed window set and no owner tab; for a tab's page button,
  // the owner tab and no tabbed window.
  krel_tabbed_window_paging_button(wxWindow *parent, wxWindowID id, krel_tabbed_window *window,
                                   krel_tabbed_window_tab_button *owner);
  ~krel_tabbed_window_paging_button() override;

  void render_state_bitmaps() override;

 private:
  void on_mouse(wxMouseEvent &event);

  krel_tabbed_window_tab_button *owner_tab;
  krel_tabbed_window *tabbed_window;

  wxDECLARE_EVENT_TABLE();
};

class krel_tabbed_window_tab_button : public krel_button {
 public:
  krel_tabbed_window_tab_button(krel_tabbed_window_single_panel *owner, wxWindow *parent, wxWindowID id);
  ~krel_tabbed_window_tab_button() override;

  // Each does nothing when the flag is unchanged, and otherwise picks the look for both
  // this button and its page button.
  void set_selected(int on);
  void set_attention(int on);
  int get_selected() const { return selected; }
  int get_attention() const { return attention; }
  krel_tabbed_window_single_panel *get_owner() const { return owner_panel; }
  krel_tabbed_window_paging_button *get_page_button() const { return page_button; }

  // The page button sits inside the tab at its right end.
  void set_size(int x, int y, int w, int h) override;
  void resize(int w, int h) override;
  void render_state_bitmaps() override;

 private:
  void choose_look();
  void on_mouse(wxMouseEvent &event);

  krel_tabbed_window_single_panel *owner_panel;
  // A child window of this button, destroyed with it.
  krel_tabbed_window_paging_button *page_button;
  int32_t attention;
  int32_t selected;

  wxDECLARE_EVENT_TABLE();
};
