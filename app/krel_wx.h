#pragma once
// The application object: the client's entry into the GUI toolkit. The toolkit's
// start-up makes it through create_krel_wx, runs its initialisation (the whole boot
// sequence, client_boot.h) and then its own event loop on the main thread until the
// main frame is gone. Besides the main frame's 20 ms tick, which drives the runtime's
// loop, the application runs one tick of its own that drives the widget layer's light
// tick timers (app_tick.h), which rests while none of them runs. Main thread only.

#include <wx/app.h>

#include <cstdint>

#include "app/app_tick.h"
#include "app/quiet_repeating_timer.h"

class krel_wx : public wxApp, private krel_tick_driver {
 public:
  // Stores the one application pointer.
  krel_wx();
  ~krel_wx() override;
  krel_wx(const krel_wx &) = delete;
  krel_wx &operator=(const krel_wx &) = delete;

  // Runs the boot sequence, then starts the application tick when the boot set a
  // period. A failing boot step ends the process itself, so this never fails.
  bool OnInit() override;
  // Only after a normal end of the event loop: logs the program-exit banner.
  int OnExit() override;
  // Sees every event first: the player's input (keys, mouse, commands) wakes a resting
  // frame tick, so that what it queues for the game leaves within one active period.
  int FilterEvent(wxEvent &event) override;

  void set_tick_period(int32_t period_ms);

  krel_app_tick tick{this};

 private:
  void start_repeating(int32_t period_ms) override;
  void stop() override;

  krel_quiet_repeating_timer tick_timer;
};

// The application-creation hook that the program registers with the toolkit.
wxAppConsole *create_krel_wx();
// The one application object, or null while none exists.
krel_wx *krel_application();
// krel_wx::set_tick_period on the application object; nothing without one.
void set_tick_period(int32_t period_ms);
// "--------------------------- PROGRAM EXIT --------------------------" when the debug
// level is above 1.
void krel_log_program_exit();
