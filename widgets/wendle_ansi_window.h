#pragma once
// The ANSI display of the main window's surroundings: the main display and the display
// inside every pop-up window. Its three hooks reach the main frame through
// output_window_frame.h: a clicked link is handed to the frame to open at its next
// tick, a middle click pastes the primary selection into the command line, and a change
// of scroll lock repaints the status bar, whose mark shows that state.
//
// start_flash blinks the view's frame black and white for four seconds (twenty fires
// 200 ms apart on a tick timer the window owns, so a flash never fires on a window
// that is gone). Main (GUI) thread only.

#include "widgets/krel_ansi_display.h"

class wendle_ansi_window : public krel_ansi_display {
 public:
  // Fires of a frame flash and the time between them, in ms.
  static constexpr int flash_fires = 20;
  static constexpr int flash_period = 200;

  wendle_ansi_window(wxWindow *parent, wxWindowID id, const wxString &name);
  ~wendle_ansi_window() override;

  void handle_url_click(const char *url) override;
  void handle_middle_mouse_click() override;
  void notify_scroll_lock_change() override;

  // Starts a frame flash; a flash already running starts over.
  void start_flash();

 private:
  static void flash_fired(void *window, tick_timer *timer);

  // The running frame flash, or null.
  tick_timer *frame_flash = nullptr;
};
