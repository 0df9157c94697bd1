#pragma once
// A repeating timer on the toolkit's main loop for the program's heartbeats (the main
// frame's tick, the application's tick). The toolkit's own timer asks for a pass of
// idle processing after every firing, a second turn of the event loop each tick that
// an idle client pays for 50 times a second; this one asks for it only when the
// firing left events queued for the toolkit, and otherwise every idle_pass_firings
// firings, so that work the toolkit defers to idle time (pending deletions, delayed
// focus) still happens soon.
//
// A due firing waits for the toolkit's events (the player's keys and clicks, and the
// notices of what a firing changed on the X server): the toolkit takes one of them a
// turn of its loop, and a firing of the same rank that is due at every turn (a firing
// longer than the period, as under a stream of server messages) would leave it one
// event a firing, so that a key waits behind all the notices before it. Main thread
// only.

#include <cstdint>

class krel_quiet_repeating_timer {
 public:
  typedef void (*callback)(void *user_data);

  // Firings between idle passes when nothing asked for one sooner.
  static constexpr int32_t idle_pass_firings = 5;
  // The rank of the periodic firings in the toolkit's loop: just after its events
  // (G_PRIORITY_DEFAULT), before its paints.
  static constexpr int firing_priority = 1;

  krel_quiet_repeating_timer(callback fire, void *user_data) : fire(fire), user_data(user_data) {}
  ~krel_quiet_repeating_timer() {
    if (destroyed_flag) *destroyed_flag = true;
    stop();
    cancel_soon();
  }
  krel_quiet_repeating_timer(const krel_quiet_repeating_timer &) = delete;
  krel_quiet_repeating_timer &operator=(const krel_quiet_repeating_timer &) = delete;

  // (Re)starts the timer, firing every period_ms milliseconds (above 0; less is 1).
  void start(int32_t period_ms);
  void stop();
  bool running() const { return source != 0; }
  // One extra firing as soon as the main loop has done what waits for it (its events,
  // timers, paints and the toolkit's idle work come first), beside the repeating ones,
  // which keep their pace. Asking again before it ran changes nothing.
  void fire_soon();
  bool soon_pending() const { return soon_source != 0; }
  // True while the callback runs for a fire_soon firing rather than the period's.
  bool firing_soon() const { return soon_firing; }

  // One firing as the main loop runs it -> whether an idle pass was asked for. The
  // callback may destroy the timer; the firing then ends without touching it.
  bool run_firing();

 private:
  static int on_source(void *timer);
  static int on_soon(void *timer);
  void cancel_soon();
  // One firing of either kind -> whether an idle pass was asked for.
  bool run_firing_as(bool soon);

  callback fire;
  void *user_data;
  unsigned int source = 0;
  unsigned int soon_source = 0;
  bool soon_firing = false;
  int32_t firings_since_idle_pass = 0;
  // Set while a firing runs: the destructor marks it so the firing stops there.
  bool *destroyed_flag = nullptr;
};
