#pragma once
// The toggle button of one pop-up window, in the row of square buttons under the main
// display (or hidden, for a window reached through the Popups menu only). It owns its
// window: deleting the button deletes the window first. Opening and closing tell the
// server with the lines "wendlewindow open " and "wendlewindow close " and the
// window's name, so that it knows where to send the window's text; the button's label
// is that name. Main thread only.

#include "panels/popup_limits.h"
#include "widgets/newbie_flashable_button.h"

class krel_popup_host;
class krel_popup_window;

class krel_popup_button : public newbie_flashable_button {
 public:
  // parent: the main frame; name: already cut (krel_popup_cut_name); window: owned from
  // now on, and its controller becomes this button.
  krel_popup_button(wxWindow *parent, const char *name, krel_popup_window *window, krel_popup_host *host);
  ~krel_popup_button() override;

  // Opens a hidden window (and keeps it on the display), closes a shown one.
  void toggle_state();
  // Tells the server, unticks the menu entry, releases the button and hides the window.
  void close();
  // Forgets window when it is the button's own (the window is going).
  void unlink_window(krel_popup_window *window);
  // A line for the server, without echo.
  void run_command(const char *line);

  krel_popup_window *get_window() const { return window; }
  krel_popup_button *next = nullptr;

 private:
  void on_click(wxCommandEvent &event);

  krel_popup_window *window;
  krel_popup_host *host;
};
