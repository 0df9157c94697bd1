#pragma once
// Light periodic callbacks driven by the application's one 20 ms toolkit timer: button
// blinks, colour flashes, drag auto-scroll and the automap animation. Each tick hands
// the tick's nominal length to every running timer; a timer fires when its period has
// accumulated, at most once per tick, and carries the overshoot into the next period.
//
// Every timer is in exactly one of three places: the registry of idle timers, the
// pending list (started since the last tick) or the active list (running). Starting,
// stopping and freeing only flip flags or move a timer out of the registry; the next
// tick moves stopped timers back into the registry and deletes freed ones. So a
// callback may stop, restart or free its own timer (or any other) and the record stays
// valid until the next tick. Ticking never allocates: the registry is kept large
// enough for every live timer when one is created.
//
// The creator owns a timer and must release it with tick_timer_free; it sets
// user_data and callback directly after creation. Main (GUI) thread only; no locks.

#include <cstdint>

class krel_void_pointer_container;
struct tick_timer;

typedef void (*tick_timer_callback)(void *user_data, tick_timer *timer);

struct tick_timer {
  // Next timer on the pending or active list holding this one.
  tick_timer *next;
  // Freed while a list still held it; the next tick deletes it.
  int32_t deleted;
  // Stopped; the next tick parks it in the registry.
  int32_t idle;
  // -1 before the first fire, then raised before each fire: k - 1 during the k-th.
  int32_t index;
  // 0: no limit; otherwise the timer stops itself after that many fires.
  int32_t max_fires;
  // Milliseconds counted towards the next fire.
  int32_t accumulated;
  // Milliseconds between fires.
  int32_t period;
  void *user_data;
  // May be null: the timer then only counts.
  tick_timer_callback callback;
};

// A new idle timer (period 200, no callback) in the registry; null when memory is out.
tick_timer *tick_timer_create();
// The creation defaults written into an existing record, which is not registered (so
// it cannot be started: activation only takes timers out of the registry).
void tick_timer_init(tick_timer *timer);
// Runs without limit, firing on the next tick and then every period ms.
void tick_timer_start(tick_timer *timer, int period);
// Runs for fires fires (0: without limit), the first on the next tick.
void tick_timer_start_count(tick_timer *timer, int fires, int period);
// Clears idle; a timer taken out of the registry goes onto the pending list, one that
// is still on a list keeps running there.
void tick_timer_activate(tick_timer *timer);
// tick_timer_activate unless the timer was freed.
void tick_timer_resume(tick_timer *timer);
// No more fires; the next tick parks the timer in the registry.
void tick_timer_stop(tick_timer *timer);
// Deletes an idle timer at once, one on a list at the next tick. Null is ignored.
void tick_timer_free(tick_timer *timer);
// One tick of the given length in ms (the application passes its nominal 20).
void tick_timer_tick_all(int elapsed_ms);
// 1 while a timer is on the pending or the active list: the next tick has work (right
// after a tick, only timers that run or were stopped by a callback of that tick).
int tick_timer_any_listed();
// Called whenever a timer moves from the registry onto the pending list, so that a tick
// that rests while no timer runs can start again; null for none.
void tick_timer_set_start_hook(void (*hook)());

struct tick_timer_counts {
  // Freed timers still on either list.
  int32_t deleted;
  // Running timers on the pending list.
  int32_t pending;
  // Running timers on the active list.
  int32_t active;
  // The registry's timers plus stopped timers still on either list.
  int32_t idle;
};
void tick_timer_get_counts(tick_timer_counts *out);

// The registry of idle timers (created on first use, destroyed at exit).
krel_void_pointer_container &tick_timer_registry();
