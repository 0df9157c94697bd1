#pragma once
// One of the server's pop-up windows: a small tool frame that floats over the main
// frame, filled by its text display (a wendle_ansi_window over the whole client area).
// The server writes into the display by diverting or appending game text to it; the
// player opens and closes the window through its button (popup_button.h), the Popups
// menu, Control with a digit, or the frame's close box, which only hides it: a window
// lives until its button is deleted (every disconnection and the shutdown).
//
// The window keeps the command the server gave it (sent when the window is opened) and
// the columns and rows it asked for, from which it sizes itself. Its sizes are fitted to
// the player's monitors, whatever the server asks for or the settings file holds, and
// its display holds a bitmap of its size only while the window is shown: a window
// never opened costs its text, not its pixels. Main thread only.
//
// A window comes back at the size inside its frame that it was saved with: the frame a
// window manager puts around it is known only once it is shown, differs between window
// managers and between the main frame and tool windows, so an outer size set before
// that would come back smaller or larger by the difference on every run.

#include <cstdint>

#include "panels/popup_limits.h"
#include "widgets/krel_frame.h"

class krel_popup_button;
class wendle_ansi_window;
class wxCloseEvent;
class wxIconizeEvent;

class krel_popup_window : public krel_frame {
 public:
  // parent: the main frame; title: the server's display name as 8-bit text.
  krel_popup_window(wxWindow *parent, wxWindowID id, const char *title);
  ~krel_popup_window() override;

  // A window asked to show itself while minimised is restored first.
  bool Show(bool show = true) override;
  void notify_of_resize() override;

  // Client size of columns by rows cells of the display's font, plus half a row, for a
  // window at place: cut to fit the monitor there (krel_popup_fit_cells_size).
  void size_from_cells(int32_t columns, int32_t rows, wxPoint place);
  // A stored size for a window at place, inside the frame (client) or, from records
  // that have only that, outside it (outer): fitted as krel_popup_fit_stored_size
  // fits it.
  void restore_client_size(wxSize client, wxPoint place);
  void restore_outer_size(wxSize outer, wxPoint place);
  // The outer size of krel_popup_least_columns by krel_popup_least_rows cells: the
  // least that a stored size may give the window.
  wxSize least_size() const;
  // The command to send when opened; a longer text keeps its first 255 characters.
  void set_command(const char *text);
  // Hands the command to the command processor (also when it is empty).
  void send_command();
  // The frame's close box: the controller closes the window (hiding it).
  void close_handler();

  wendle_ansi_window *get_display() const { return display; }
  const char *get_command() const { return command; }
  krel_popup_button *controller = nullptr;
  // What the server asked for, bounded (popup_limits.h).
  int32_t columns = krel_popup_default_columns;
  int32_t rows = krel_popup_default_rows;

 private:
  // The client size that shows columns by rows cells of the display's font.
  wxSize client_size_of_cells(int32_t columns, int32_t rows) const;
  // What the frame adds around the client area, as the toolkit knows it now.
  wxSize frame_size() const { return GetSize() - GetClientSize(); }
  void on_close(wxCloseEvent &event);
  void on_iconize(wxIconizeEvent &event);

  wendle_ansi_window *display = nullptr;
  char command[krel_popup_command_size] = {};

  wxDECLARE_EVENT_TABLE();
};
