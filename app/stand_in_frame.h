#pragma once
// The main window as it stands until the real main frame replaces it: an empty frame
// titled "Localhost Test" that owns the 20 ms frame tick, which runs one pass of the
// runtime's loop, and the game connection, whose first attempt it makes when built. It
// shows nothing of the game yet (the installed main-frame services do nothing). A
// close goes through at once: the runtime is shut down and the frame destroyed, which
// ends the toolkit's loop. Main thread only.

#include <wx/timer.h>

#include "client/connection_holder.h"
#include "widgets/krel_frame.h"

inline constexpr char krel_main_frame_title[] = "Localhost Test";
constexpr int krel_main_frame_width = 984;
constexpr int krel_main_frame_height = 728;
// The frame tick's period, which is also the application tick's.
constexpr int krel_frame_tick_ms = 20;

class krel_stand_in_frame : public krel_frame {
 public:
  krel_stand_in_frame();
  ~krel_stand_in_frame() override;

  void notify_of_resize() override {}

 private:
  void on_frame_tick(wxTimerEvent &event);
  void on_close(wxCloseEvent &event);

  wxTimer frame_tick;
  connection_holder connection;

  wxDECLARE_EVENT_TABLE();
};

// Builds the main window at the toolkit's default position in its fixed size, shows
// it and makes it the application's top window.
void krel_create_main_frame();
