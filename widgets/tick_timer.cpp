/*
 * Moves timer records between the idle registry and two singly linked lists, and fires the running
 * ones. Starting a timer takes it out of the registry and puts it on the pending list; a tick
 * first empties that list and then walks the active one. Whether the registry could remove a timer
 * tells the code if a list may still hold it, which decides between linking and leaving it, or
 * between deleting and flagging it.
 */
#include "widgets/tick_timer.h"

#include <algorithm>
#include <climits>
#include <new>

#include "runtime/void_pointer_container.h"

namespace {

tick_timer *pending_head = nullptr;
tick_timer *active_head = nullptr;
// Told when a timer starts running (tick_timer_set_start_hook).
void (*start_hook)() = nullptr;
// Timers created and not yet deleted, wherever they are.
int32_t live_timers = 0;

void set_defaults(tick_timer *timer) {
  timer->next = nullptr;
  timer->deleted = 0;
  timer->idle = 1;
  timer->index = -1;
  timer->max_fires = 0;
  timer->accumulated = 0;
  timer->period = 200;
  timer->user_data = nullptr;
  timer->callback = nullptr;
}

void destroy(tick_timer *timer) {
  delete timer;
  live_timers--;
}

// Every live timer may end up in the registry at once, and ticks park timers there:
// the table grows here, at creation, so that parking never has to.
void reserve_registry() {
  krel_void_pointer_container &registry = tick_timer_registry();
  // With 16 slots, for example, the tenth live timer makes the table grow, because 9 is more than
  // 8.
  while (static_cast<int64_t>(live_timers) - 1 > static_cast<int64_t>(registry.slot_count / 2)) {
    if (!registry.grow()) return;
  }
}

int32_t saturated(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

void fire(tick_timer *timer, int elapsed) {
  if (timer->accumulated >= timer->period) {
    // The period is taken off before the callback, so a restart inside the callback, which sets
    // accumulated afresh, is not undone. With period 200 and ticks of 20, a started timer goes
    // from 200 to 0, ends the tick at 20, and is back at 200 for its next fire ten ticks later.
    timer->accumulated = saturated(static_cast<int64_t>(timer->accumulated) - timer->period);
    // Wraps instead of overflowing on a timer that runs for years; its low bit keeps
    // alternating.
    timer->index = static_cast<int32_t>(static_cast<uint32_t>(timer->index) + 1u);
    if (timer->callback) timer->callback(timer->user_data, timer);
    // Checked after the callback: a restart there has set index to -1, which matches no positive
    // limit, so the new run goes on.
    if (timer->max_fires > 0 && timer->index == timer->max_fires - 1) timer->idle = 1;
  }
  timer->accumulated = saturated(static_cast<int64_t>(timer->accumulated) + elapsed);
}

void start(tick_timer *timer, int fires, int period) {
  timer->max_fires = fires;
  timer->index = -1;
  // A full period is credited at the start, which makes the first fire due on the next tick.
  timer->accumulated = period;
  timer->period = period;
  if (!timer->deleted) tick_timer_activate(timer);
}

}  // namespace

krel_void_pointer_container &tick_timer_registry() {
  static krel_void_pointer_container registry;
  return registry;
}

tick_timer *tick_timer_create() {
  tick_timer *timer = new (std::nothrow) tick_timer;
  if (timer == nullptr) return nullptr;
  set_defaults(timer);
  if (!tick_timer_registry().add(timer)) {
    // A plain delete, not destroy, because live_timers has not counted this record yet.
    delete timer;
    return nullptr;
  }
  live_timers++;
  reserve_registry();
  return timer;
}

void tick_timer_init(tick_timer *timer) {
  if (timer) set_defaults(timer);
}

void tick_timer_start(tick_timer *timer, int period) {
  if (timer) start(timer, 0, period);
}

void tick_timer_start_count(tick_timer *timer, int fires, int period) {
  if (timer) start(timer, fires, period);
}

void tick_timer_activate(tick_timer *timer) {
  if (timer == nullptr) return;
  timer->idle = 0;
  // A failed removal means that a list already holds the timer or that it was never registered.
  // Linking it again could break a list, so clearing idle is all that happens.
  if (!tick_timer_registry().remove(timer)) return;
  timer->next = pending_head;
  pending_head = timer;
  // Runs after the linking, so tick_timer_any_listed already answers 1 inside the hook.
  if (start_hook) start_hook();
}

int tick_timer_any_listed() {
  return pending_head || active_head ? 1 : 0;
}

void tick_timer_set_start_hook(void (*hook)()) {
  start_hook = hook;
}

void tick_timer_resume(tick_timer *timer) {
  if (timer && !timer->deleted) tick_timer_activate(timer);
}

void tick_timer_stop(tick_timer *timer) {
  if (timer) timer->idle = 1;
}

void tick_timer_free(tick_timer *timer) {
  if (timer == nullptr) return;
  if (tick_timer_registry().remove(timer)) {
    destroy(timer);
  } else {
    timer->deleted = 1;
  }
}

void tick_timer_tick_all(int elapsed_ms) {
  krel_void_pointer_container &registry = tick_timer_registry();

  // The pending list is emptied first, so timers started since the last tick can fire in this one,
  // while those that callbacks start below wait for the next.
  while (pending_head) {
    tick_timer *timer = pending_head;
    pending_head = timer->next;
    timer->next = nullptr;
    if (timer->deleted) {
      destroy(timer);
    } else if (timer->idle) {
      registry.add(timer);
    } else {
      // Pushing at the head undoes the reversal of the pending list: timers started as A, B wait
      // as B, A and run as A, B.
      timer->next = active_head;
      active_head = timer;
    }
  }

  // Callbacks may start timers (they go onto the pending list) and stop or free any
  // timer (flags only), so the active list's links change only here.
  tick_timer **link = &active_head;
  while (*link) {
    tick_timer *timer = *link;
    if (timer->deleted) {
      *link = timer->next;
      destroy(timer);
    } else if (timer->idle) {
      *link = timer->next;
      timer->next = nullptr;
      registry.add(timer);
    } else {
      fire(timer, elapsed_ms);
      // Reading the record after its callback is sound because freeing a listed timer only sets
      // its flag.
      link = &timer->next;
    }
  }
}

void tick_timer_get_counts(tick_timer_counts *out) {
  if (out == nullptr) return;
  *out = {0, 0, 0, tick_timer_registry().count};
  auto count_list = [out](const tick_timer *timer, int32_t *running) {
    for (; timer; timer = timer->next) {
      // Deleted is tested before idle, as in the tick, so a timer both stopped and freed counts
      // once.
      if (timer->deleted) {
        out->deleted++;
      } else if (timer->idle) {
        out->idle++;
      } else {
        (*running)++;
      }
    }
  };
  count_list(pending_head, &out->pending);
  count_list(active_head, &out->active);
}
