#pragma once
// The server's pop-up windows and the row of square buttons that opens and closes
// them. The server defines each window once per connection (its name, title, size in
// cells, a command sent when it is opened, and options); the manager makes the window
// hidden, with its button and its Popups menu entry, and places the window where the
// character's settings remember it. The server then diverts or appends game text into
// a window's display, which the main frame finds by name (find_display).
//
// Buttons come in two lists, newest first: the row's buttons, and the buttons of
// windows reached only through the menu, which stay hidden. The manager owns both
// lists; each button owns its window. A reset (every disconnection and the shutdown)
// keeps every window's place and size in the settings, then deletes every button and
// window and puts the Popups menu back to "Not Connected". The frame returns its text
// output to the main display before a reset, so nothing is written into a window that
// is gone.
//
// Everything the server sends here is bounded first (popup_limits.h): names are cut the
// same way for the button, the settings record and every look-up; sizes are held to
// limits; at most krel_popup_max_windows windows exist per connection. Main thread only.

#include <cstdint>

#include "client/panel_services.h"
#include "widgets/transparent_window.h"

class krel_ansi_display;
class krel_popup_button;
class krel_popup_host;

class krel_popup_manager : public krel_transparent_window, public krel_popup_manager_services {
 public:
  // parent: the main frame, parent of every button and window; host: the frame's side,
  // which outlives the manager.
  krel_popup_manager(wxWindow *parent, krel_popup_host *host);
  // Deletes every button and window; nothing is stored.
  ~krel_popup_manager() override;
  krel_popup_manager(const krel_popup_manager &) = delete;
  krel_popup_manager &operator=(const krel_popup_manager &) = delete;

  void create_window(const wendle_rpc::popup_window &message) override;
  void reset() override;

  // The display of the window called name (cut as names are), or null.
  krel_ansi_display *find_display(const char *name) const;
  // The button of the window called name (cut as names are), or null.
  krel_popup_button *find_button(const char *name) const;

  // Shows or hides the row's buttons; menu-only buttons stay hidden.
  void show(bool visible) override;
  // Squares of side h - 7 from (x + 4, y + 4), s + 4 apart.
  void move_resize(int x, int y, int w, int h) override;

  // Toggles the n-th window (1-based), the row's buttons first, then the menu-only ones.
  void toggle_window_by_index(int32_t n);
  // Toggles the window called name; 0 when there is none.
  int toggle_window_by_name(const char *name);
  void flash_all_buttons() override;
  // Every window's place and outer size into the settings.
  void save_window_geometry();
  // Every window to (48, 48) in the size of its cells; the stored places are dropped.
  void reset_window_positions();

  krel_popup_button *first_button() const { return buttons; }
  krel_popup_button *first_menu_only() const { return menu_only; }
  // Windows made since the last reset.
  int32_t window_count() const { return count; }

 private:
  void delete_all();

  krel_popup_button *buttons = nullptr;
  krel_popup_button *menu_only = nullptr;
  krel_popup_host *host;
  int32_t count = 0;
};
