#pragma once
// The pace of the main frame's tick. While anything happens the tick runs every
// active_period_ms; after rest_ticks ticks in a row that found the loop at rest (no
// input, nothing to write, nothing deferred) it slows to resting_period_ms, and the
// frame watches the loop's sockets and the player's input meanwhile: either of them
// wakes the tick back to the active pace at once. A resting tick comes just after each
// whole second of the wall clock (resting_delay_ms), when the loop's per-second work
// (keep-alive, time-outs, the release of finished sounds) is due, so that work keeps
// its time; a time the scheduler holds may come up to a second late. An idle client
// thus wakes once a second (and for the watchdog's alarm) instead of 50 times.
// Plain arithmetic, no timer of its own. Main thread only.

#include <cstdint>

class krel_tick_pace {
 public:
  static constexpr int32_t active_period_ms = 20;
  static constexpr int32_t resting_period_ms = 1000;
  static constexpr int32_t rest_ticks = 10;
  // How long after the whole second a resting tick comes: past it, whatever the
  // timer's rounding.
  static constexpr int32_t resting_margin_ms = 2;

  // The delay from wall_ms (milliseconds of the wall clock) to the next resting tick:
  // resting_margin_ms past the next whole second.
  static int32_t resting_delay_ms(int64_t wall_ms) {
    return resting_period_ms - (int32_t)(wall_ms % resting_period_ms) + resting_margin_ms;
  }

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
