#pragma once
// The main frame's start that waits for its first paint. Building the frame is cheap;
// the steps that follow are not (the client key's import with its full key check alone
// takes a few hundred milliseconds, the audio output's start tens), and none of them is
// needed to show the window. They run on the first tick after the frame's first paint,
// so that the player sees the window at once and the connection's first lines a moment
// later. A frame that is never painted (started minimised, or on a screen that never maps
// it) runs them after wait_ticks ticks all the same. Plain state, no timer of its own.
// Main thread only.

#include <cstdint>

class krel_first_paint_start {
 public:
  // A second of the frame's active ticks.
  static constexpr int32_t wait_ticks = 50;

  // The frame painted (any paint; only the first one counts).
  void painted() { seen_paint = true; }
  // A tick begins -> true exactly once: on the first tick after the first paint, or on
  // the wait_ticks-th tick without one.
  bool due_on_tick();
  // The start has not run yet: the tick must not rest meanwhile.
  bool pending() const { return !done; }

 private:
  bool seen_paint = false;
  bool done = false;
  int32_t ticks = 0;
};
