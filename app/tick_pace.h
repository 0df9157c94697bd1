#pragma once
// The pace of the main frame's tick. While anything happens the tick runs every
// active_period_ms; after rest_ticks ticks in a row that found the loop at rest (no
// input, nothing to write, nothing deferred) it slows to resting_period_ms, and the
// frame watches the loop's sockets and the player's input meanwhile: either of them
// wakes the tick back to the active pace at once. Scheduled times may then come up to
// one resting period late. An idle client thus wakes 10 times a second instead of 50.
// Plain arithmetic, no timer of its own. Main thread only.

#include <cstdint>

class krel_tick_pace {
 public:
  static constexpr int32_t active_period_ms = 20;
  static constexpr int32_t resting_period_ms = 100;
  static constexpr int32_t rest_ticks = 10;

  // After a tick, whether it found the loop at rest -> the period the timer should run
  // with from now on.
  int32_t after_tick(bool at_rest);
  // Work arrived between ticks (a readable socket, the player's input) -> the period
  // the timer should run with from now on: the active one.
  int32_t wake();
  bool resting() const { return quiet_ticks >= rest_ticks; }
  int32_t period() const { return resting() ? resting_period_ms : active_period_ms; }

 private:
  int32_t quiet_ticks = 0;
};
