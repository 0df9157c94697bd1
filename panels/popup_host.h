#pragma once
// What the pop-up windows need of the main frame: the places and sizes kept in the
// character's settings, the Popups menu, the command processor and the keyboard focus.
// The panels sit below the main frame and its settings, so they name only these
// operations; the frame hands its own answer to the pop-up manager when it makes it.
// Main thread only.

#include <cstdint>

#include "panels/popup_limits.h"

class wxWindow;

// The stored place and size of one pop-up window; columns and rows are what the
// server asked for and are not written to the settings file. Width 0 means the window
// was never sized by the player: it then sizes itself from columns and rows. The size
// is kept twice: outside the frame (width, height) and inside it (client_width,
// client_height, 0 in records of older clients). The window comes back at the inside
// size, which no window manager changes; the outside one serves records without it.
struct krel_popup_geometry {
  int32_t x = krel_popup_home;
  int32_t y = krel_popup_home;
  int32_t columns = 0;
  int32_t rows = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t client_width = 0;
  int32_t client_height = 0;
};

class krel_popup_host {
 public:
  virtual ~krel_popup_host() = default;

  // The record of the window called name (already cut to krel_popup_name_size - 1),
  // or the defaults when none is stored.
  virtual void read_geometry(const char *name, krel_popup_geometry *geometry) = 0;
  virtual void store_geometry(const char *name, const krel_popup_geometry &geometry) = 0;
  // The Popups menu: a new entry for the window called name, the menu back to "Not
  // Connected", and the check mark of the entry of name.
  virtual void add_menu_item(const char *name) = 0;
  virtual void reset_menu() = 0;
  virtual void tick_menu_item(const char *name, int checked) = 0;
  // A line for the server that the player did not type, without local echo: it never
  // runs a client command.
  virtual void run_command(const char *line) = 0;
  // Gives the keyboard focus back to the command line.
  virtual void transfer_focus(wxWindow *window) = 0;
};
