/*
 * Runs posted events and registered timers on whichever thread calls run. Posting and adding only
 * push onto incoming lists under briefly held mutexes; a run splices those lists into the working
 * lists and walks them with the matching working mutex held. A due event is unlinked, run and
 * deleted, while a timer stays linked until it is removed. Where both mutexes of a kind are held
 * together, the working one is taken first. Thread-local markers let a callback call back into its
 * scheduler without locking a mutex it already holds.
 */
#include "runtime/event_scheduler.h"

#include "runtime/clock.h"
#include "runtime/report.h"
#include "runtime/string_buffer.h"

namespace {

// The scheduler whose events or timers this thread is running, so that a callback
// that runs the scheduler again, or removes a timer, does not wait for itself.
thread_local const krel_event_scheduler *events_running_here = nullptr;
// Separate from the event marker because the two walks hold different mutexes: an event callback
// may still start a timer walk.
thread_local const krel_event_scheduler *timers_running_here = nullptr;

int64_t monotonic_now() {
  int64_t now = krel_monotonic_useconds();
  return now < 0 ? 0 : now;
}

}  // namespace

void krel_event_null::run() {
  if (callback) callback();
}

void krel_event_v1::run() {
  if (callback) callback(pointer);
}

// The event runs later, when the caller's own text may be gone, hence the copy.
krel_event_c1::krel_event_c1(callback_fn fn, const char *text) : callback(fn), text(krel_strdup(text)) {}

krel_event_c1::~krel_event_c1() {
  krel_free_and_clear(&text);
}

void krel_event_c1::run() {
  if (callback) callback(text);
}

krel_event_c1_c2::krel_event_c1_c2(callback_fn fn, const char *text1, const char *text2)
    : callback(fn), text1(krel_strdup(text1)), text2(krel_strdup(text2)) {}

krel_event_c1_c2::~krel_event_c1_c2() {
  krel_free_and_clear(&text1);
  krel_free_and_clear(&text2);
}

void krel_event_c1_c2::run() {
  if (callback) callback(text1, text2);
}

krel_event_c1_i1_i2::krel_event_c1_i1_i2(callback_fn fn, const char *text, int32_t i1, int32_t i2)
    : callback(fn), text(krel_strdup(text)), i1(i1), i2(i2) {}

krel_event_c1_i1_i2::~krel_event_c1_i1_i2() {
  krel_free_and_clear(&text);
}

void krel_event_c1_i1_i2::run() {
  if (callback) callback(text, i1, i2);
}

void krel_event_i1::run() {
  if (callback) callback(i1);
}

// The first firing is due one period after this call, not after add_timer; 250 ms become 250000
// microseconds. Must not be called on a linked timer, since clearing next would cut the list
// behind it.
void krel_timer::init(int32_t timer_kind, int64_t period_ms, callback_fn fn, void *arg) {
  next = nullptr;
  owner = nullptr;
  period = period_ms * 1000;
  active = 1;
  due = monotonic_now() + period;
  kind = timer_kind;
  callback = fn;
  argument = arg;
}

// Counts a full period from now and also revives a stopped or spent one-shot timer. It does not
// link the timer; that takes add_timer.
void krel_timer::restart() {
  due = monotonic_now() + period;
  active = 1;
}

// The timer stays linked and is passed over by each run until restart.
void krel_timer::stop() {
  active = 0;
}

int krel_timer::unregister() {
  return owner ? owner->remove_timer(this) : 0;
}

// The next due time is set before the callback, so the callback can override it with stop or
// restart. With a period of 1000000, due at 5000000 and fired at 7500000, the from-firing kind is
// next due at 8500000, the fixed-rate kind at 6000000. Nothing touches the timer after the
// callback, so the callback may remove and then delete it.
void krel_timer::fire(int64_t now) {
  if (kind == krel_timer_one_shot) {
    active = 0;
  } else if (kind == krel_timer_from_firing) {
    due = now + period;
  } else {
    due += period;
  }
  if (callback) callback(this, argument);
}

// Takes no lock, so other threads must have finished with the scheduler by now.
krel_event_scheduler::~krel_event_scheduler() {
  // Entries still waiting in the incoming lists belong to the scheduler as much as
  // the listed ones; leaving them would leak them.
  for (krel_timer **list : {&timers, &incoming_timers}) {
    while (*list) {
      krel_timer *timer = *list;
      *list = timer->next;
      timer->next = nullptr;
      delete timer;
    }
  }
  for (krel_event_base **list : {&events, &incoming_events}) {
    while (*list) {
      krel_event_base *event = *list;
      *list = event->next;
      delete event;
    }
  }
}

void krel_event_scheduler::post_event(krel_event_base *event, int64_t delay_ms) {
  if (!event) {
    notify_hook("Error in krel_event_scheduler::post_event(), NULL event.", krel_log_sanity, krel_fac_core);
    return;
  }
  event->due = monotonic_now() + delay_ms * 1000;
  std::lock_guard<std::mutex> guard(incoming_event_lock);
  // Pushed at the front: if A and then B are posted and both are due, B runs first.
  event->next = incoming_events;
  incoming_events = event;
  if (!incoming_events_tail) incoming_events_tail = event;
}

namespace {

// Moves a whole incoming list in front of a list, leaving the incoming list empty.
template <class node>
void splice_in_front(node *&list, node *&incoming, node *&incoming_tail) {
  if (!incoming) return;
  // The stored tail makes the splice constant time, so posters wait only briefly.
  incoming_tail->next = list;
  list = incoming;
  incoming = nullptr;
  incoming_tail = nullptr;
}

}  // namespace

void krel_event_scheduler::run_due_events() {
  // std::mutex is not recursive; without this test a callback running its own scheduler would lock
  // event_lock twice.
  if (events_running_here == this) return;
  int64_t now = monotonic_now();
  std::lock_guard<std::mutex> guard(event_lock);
  {
    // Released before the callbacks start, so they can post. Such events wait in the incoming list
    // for a later run, and one that reposts itself cannot keep this walk going.
    std::lock_guard<std::mutex> incoming_guard(incoming_event_lock);
    splice_in_front(events, incoming_events, incoming_events_tail);
  }
  // A callback may run another scheduler; this one is still running when it returns.
  const krel_event_scheduler *outer_events = events_running_here;
  events_running_here = this;
  krel_event_base **link = &events;
  while (*link) {
    // link is the address of the pointer that leads to this event, so the head needs no case of
    // its own when unlinking.
    krel_event_base *event = *link;
    if (event->due > now) {
      link = &event->next;
      continue;
    }
    *link = event->next;
    callbacks_run++;
    event->run();
    delete event;
  }
  events_running_here = outer_events;
}

// The timer must not be registered already, because its next pointer is overwritten here. Its due
// time stays as init or restart set it.
void krel_event_scheduler::add_timer(krel_timer *timer) {
  if (!timer) {
    notify_hook("Error in krel_event_scheduler::add_timer(), NULL timer.", krel_log_sanity, krel_fac_core);
    return;
  }
  std::lock_guard<std::mutex> guard(incoming_timer_lock);
  timer->owner = this;
  timer->next = incoming_timers;
  incoming_timers = timer;
  if (!incoming_timers_tail) incoming_timers_tail = timer;
}

int krel_event_scheduler::unlink_incoming_timer(krel_timer *timer) {
  std::lock_guard<std::mutex> guard(incoming_timer_lock);
  krel_timer *previous = nullptr;
  for (krel_timer *t = incoming_timers; t; previous = t, t = t->next) {
    if (t != timer) continue;
    if (previous) {
      previous->next = t->next;
    } else {
      incoming_timers = t->next;
    }
    // A tail left on the removed timer would make the next splice write through it. Removing the
    // only entry sets the tail to null, matching the empty list.
    if (incoming_timers_tail == t) incoming_timers_tail = previous;
    t->next = nullptr;
    return 1;
  }
  return 0;
}

// Called with the timer mutex held (by this call or by the running timers).
int krel_event_scheduler::unlink_timer(krel_timer *timer) {
  for (krel_timer **link = &timers; *link; link = &(*link)->next) {
    if (*link != timer) continue;
    // Must come before next is cleared. If the walk is at A with B to follow and A's callback
    // removes B, the walk goes on with C.
    if (timer_walk_next == timer) timer_walk_next = timer->next;
    *link = timer->next;
    timer->next = nullptr;
    return 1;
  }
  return 0;
}

int krel_event_scheduler::remove_timer(krel_timer *timer) {
  if (!timer) return 0;
  // Timers move only from the incoming list to the working one, so searching in this order cannot
  // miss one spliced in between. The incoming mutex is released before timer_lock is taken, as a
  // run locks them the other way round.
  if (unlink_incoming_timer(timer)) return 1;
  if (timers_running_here == this) return unlink_timer(timer);
  // Another thread waits here for a walk in progress, so the timer is not unlinked while that walk
  // is in its callback.
  std::lock_guard<std::mutex> guard(timer_lock);
  return unlink_timer(timer);
}

void krel_event_scheduler::run_due_timers() {
  if (timers_running_here == this) return;
  std::lock_guard<std::mutex> guard(timer_lock);
  // Read after the wait for the mutex, so timers that came due meanwhile are included.
  int64_t now = monotonic_now();
  {
    std::lock_guard<std::mutex> incoming_guard(incoming_timer_lock);
    splice_in_front(timers, incoming_timers, incoming_timers_tail);
  }
  const krel_event_scheduler *outer_timers = timers_running_here;
  timers_running_here = this;
  for (krel_timer *timer = timers; timer; timer = timer_walk_next) {
    // Kept in a member, not a local, so that unlink_timer can move it when a callback removes the
    // following timer.
    timer_walk_next = timer->next;
    if (timer->active && timer->due <= now) {
      callbacks_run++;
      timer->fire(now);
    }
  }
  timer_walk_next = nullptr;
  timers_running_here = outer_timers;
}

// Events go first: a timer added by an event callback joins this same run, while an event posted
// by a timer callback waits for the next.
void krel_event_scheduler::run() {
  run_due_events();
  run_due_timers();
}

krel_event_scheduler &krel_global_scheduler() {
  // The static holds only a pointer, so no destructor runs at exit; the language makes the first
  // call construct it once even when threads race.
  static krel_event_scheduler *scheduler = new krel_event_scheduler;
  return *scheduler;
}
