#pragma once
// The application's own tick: one repeating toolkit timer whose every firing advances
// the widget layer's light tick timers (widgets/tick_timer.h) by the nominal period.
// The period is a wish (tick_period) that the timer follows: changing it restarts the
// timer at the next opportunity, and 0 stops it. While no tick timer runs the timer
// rests (stopped, so an idle program is not woken 50 times a second for nothing);
// a tick timer that starts wakes it (wake, from the widget layer's start hook). The toolkit timer itself stays behind
// krel_tick_driver, so that the arithmetic runs without a display. Main thread only.

#include <cstdint>

// What the tick needs of a repeating timer.
class krel_tick_driver {
 public:
  virtual ~krel_tick_driver() = default;
  // (Re)starts the timer, repeating every period_ms milliseconds (above 0).
  virtual void start_repeating(int32_t period_ms) = 0;
  virtual void stop() = 0;
};

class krel_app_tick {
 public:
  explicit krel_app_tick(krel_tick_driver *driver) : driver(driver) {}

  // Both periods back to 0; the timer is left as it is.
  void reset();
  // Stores the period. 0 (or less) stops the timer; the period the timer already
  // runs with changes nothing; any other restarts it with that period.
  void set_tick_period(int32_t period_ms);
  // Starts the timer when a period is set, whether or not it already runs.
  void start_if_set();
  // One firing: advances every tick timer by the period, then follows a period that
  // changed meanwhile; a period of 0 stops the timer instead, and so does a firing
  // after which no tick timer is left running (the tick rests).
  void on_tick();
  // A tick timer started: a resting tick starts again with its period.
  void wake();

  // The period the tick should run with; 0: stopped.
  int32_t tick_period = 0;
  // The period the timer was last started with; 0 when stopped or resting.
  int32_t running_period = 0;

 private:
  void restart(int32_t period_ms);
  void halt();

  krel_tick_driver *driver;
};
