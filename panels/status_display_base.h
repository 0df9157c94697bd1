#pragma once
// What the status display and the status bar share: bevel edges on chosen sides, the
// flash of those edges that the server can ask for, and the hand-over of the keyboard
// focus (a panel never keeps it: the command line gets it back at once). Also the tool
// tip, which is set only when its text changes, since every mouse event over a panel
// asks for one. Main thread only.

#include <wx/event.h>

#include <cstdint>

#include "widgets/embedded_window.h"

class krel_status_display_base : public krel_embedded_window {
 public:
  krel_status_display_base(wxWindow *parent, wxWindowID id, const wxString &name);

  void button_font_changed() override;
  void button_theme_changed() override;

  // Flashes the edges for about four seconds (20 fires 200 ms apart: light, dark, ...,
  // then none). A flash already running starts over; the window frees its timer.
  void start_flash();

  // Bit 1 top, 2 right, 4 bottom, 8 left; 0 draws none.
  void set_edge_flags(int32_t flags) { edge_flags = flags; }
  int32_t get_edge_flags() const { return edge_flags; }
  int32_t get_flash_state() const { return flash_state; }

 protected:
  // Sets the tool tip to text (null: none) unless it already is that text. The text must
  // outlive the window: the panels pass their fixed texts.
  void show_tooltip(const char *text);

  int32_t edge_flags;
  // krel_flash_off, krel_flash_light or krel_flash_dark.
  int32_t flash_state;
  // The running flash, or null.
  tick_timer *flash = nullptr;

 private:
  static void on_flash(void *user_data, tick_timer *timer);
  void on_set_focus(wxFocusEvent &event);

  // The text last given to show_tooltip; null for none.
  const char *shown_tooltip;
  // Whether shown_tooltip is valid; false until the first tool tip is set.
  bool tooltip_known;

  wxDECLARE_EVENT_TABLE();
};
