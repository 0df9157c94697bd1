#include "widgets/tick_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "runtime/void_pointer_container.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's hook registration (g++ ships no header for it).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void *, size_t),
                                                         void (*free_hook)(const volatile void *));
#endif

namespace {

// Counts every allocation of the process while switched on: through the sanitizer's
// hooks (which see malloc and calloc too) when it is there, else through operator new.
std::atomic<bool> counting{false};
std::atomic<int> allocations{0};

#if defined(__SANITIZE_ADDRESS__)
void on_malloc(const volatile void *, size_t) {
  if (counting) allocations++;
}
void on_free(const volatile void *) {}
[[maybe_unused]] const int hooks_installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
#endif

}  // namespace

#if !defined(__SANITIZE_ADDRESS__)
void *operator new(size_t size) {
  if (counting) allocations++;
  void *p = malloc(size ? size : 1);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void operator delete(void *p) noexcept {
  free(p);
}
void operator delete(void *p, size_t) noexcept {
  free(p);
}
#endif

namespace {

constexpr int tick = 20;

// What a timer's callback saw: the tick number and the index of each fire. Fixed
// storage, so that recording allocates nothing.
struct fire_log {
  static constexpr int capacity = 512;
  int ticks[capacity];
  int indexes[capacity];
  int count = 0;
  int now = 0;  // the tick being run, set by the fixture

  void add(int index) {
    if (count < capacity) {
      ticks[count] = now;
      indexes[count] = index;
    }
    count++;
  }
  std::vector<int> fire_ticks() const { return std::vector<int>(ticks, ticks + std::min(count, capacity)); }
};

struct recorded_timer {
  fire_log *log;
  // Run inside the callback after recording, with the timer.
  void (*action)(recorded_timer *self, tick_timer *timer) = nullptr;
  tick_timer *other = nullptr;
  int countdown = 0;
};

void record_fire(void *user_data, tick_timer *timer) {
  auto *self = static_cast<recorded_timer *>(user_data);
  self->log->add(timer->index);
  if (self->action) self->action(self, timer);
}

tick_timer_counts counts() {
  tick_timer_counts c;
  tick_timer_get_counts(&c);
  return c;
}

void expect_counts(int deleted, int pending, int active, int idle) {
  tick_timer_counts c = counts();
  EXPECT_EQ(c.deleted, deleted);
  EXPECT_EQ(c.pending, pending);
  EXPECT_EQ(c.active, active);
  EXPECT_EQ(c.idle, idle);
}

class TickTimer : public testing::Test {
 protected:
  tick_timer *make(recorded_timer *context) {
    tick_timer *timer = tick_timer_create();
    timer->user_data = context;
    timer->callback = record_fire;
    return timer;
  }

  void run_ticks(int n) {
    for (int i = 0; i < n; i++) {
      log.now++;
      tick_timer_tick_all(tick);
    }
  }

  // Every test leaves no timer behind: whatever is freed on a list goes on the next tick.
  void TearDown() override {
    tick_timer_tick_all(tick);
    expect_counts(0, 0, 0, 0);
    EXPECT_EQ(tick_timer_registry().count, 0);
  }

  fire_log log;
};

TEST_F(TickTimer, BlinkOfTwentyFiresRunsOnTheFirstTickThenEveryTenthAndParksAfterTheLast) {
  recorded_timer context{&log};
  tick_timer *timer = make(&context);
  tick_timer_start_count(timer, 20, 200);
  EXPECT_EQ(timer->index, -1);

  run_ticks(191);
  std::vector<int> expected_ticks;
  for (int k = 0; k < 20; k++) expected_ticks.push_back(1 + 10 * k);
  EXPECT_EQ(log.fire_ticks(), expected_ticks);
  for (int k = 0; k < 20; k++) EXPECT_EQ(log.indexes[k], k);
  // The twentieth fire stopped it; it is parked by the following tick.
  EXPECT_EQ(timer->idle, 1);
  expect_counts(0, 0, 0, 1);
  EXPECT_FALSE(tick_timer_registry().contains(timer));

  run_ticks(1);
  EXPECT_TRUE(tick_timer_registry().contains(timer));
  run_ticks(100);
  EXPECT_EQ(log.count, 20);
  tick_timer_free(timer);
  EXPECT_EQ(tick_timer_registry().count, 0);
}

struct period_case {
  int period;
  std::vector<int> fire_ticks;  // within the first 10 ticks of 20 ms
};

TEST_F(TickTimer, PeriodAgainstTheTickFiresAtMostOncePerTickAndCarriesTheOvershoot) {
  const period_case cases[] = {
      {0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},  // below the tick: once per tick, never twice
      {20, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {30, {1, 3, 4, 6, 7, 9, 10}},  // 20 ms overshoot carried: two fires in three ticks
      {60, {1, 4, 7, 10}},
      {200, {1}},
  };
  for (const period_case &c : cases) {
    SCOPED_TRACE(c.period);
    fire_log own;
    recorded_timer context{&own};
    tick_timer *timer = make(&context);
    tick_timer_start(timer, c.period);
    for (int i = 1; i <= 10; i++) {
      own.now = i;
      tick_timer_tick_all(tick);
    }
    EXPECT_EQ(own.fire_ticks(), c.fire_ticks);
    for (int k = 0; k < own.count; k++) EXPECT_EQ(own.indexes[k], k);
    tick_timer_free(timer);
    tick_timer_tick_all(tick);
  }
}

TEST_F(TickTimer, FreeFromInsideItsOwnCallbackEndsItAtTheNextTick) {
  recorded_timer context{&log};
  context.action = [](recorded_timer *, tick_timer *timer) { tick_timer_free(timer); };
  tick_timer *timer = make(&context);
  tick_timer_start_count(timer, 3, 20);

  run_ticks(1);
  EXPECT_EQ(log.count, 1);
  expect_counts(1, 0, 0, 0);
  // The next tick deletes it without a second fire; the fixture checks nothing is left.
  run_ticks(3);
  EXPECT_EQ(log.count, 1);
  expect_counts(0, 0, 0, 0);
}

TEST_F(TickTimer, TimerFreedBeforeItsFirstTickNeverFires) {
  recorded_timer context{&log};
  tick_timer *timer = make(&context);
  tick_timer_start(timer, 20);
  expect_counts(0, 1, 0, 0);
  tick_timer_free(timer);
  expect_counts(1, 0, 0, 0);
  run_ticks(2);
  EXPECT_EQ(log.count, 0);
  expect_counts(0, 0, 0, 0);
}

TEST_F(TickTimer, FreeingALaterTimerFromACallbackStopsItFiringInTheSameTick) {
  recorded_timer second_context{&log};
  tick_timer *second = make(&second_context);
  recorded_timer first_context{&log};
  first_context.other = second;
  first_context.action = [](recorded_timer *self, tick_timer *) {
    if (self->other) tick_timer_free(self->other);
    self->other = nullptr;
  };
  tick_timer *first = make(&first_context);
  // Started in this order, the first is walked first.
  tick_timer_start(first, 20);
  tick_timer_start(second, 20);

  run_ticks(2);
  EXPECT_EQ(log.count, 2);  // the first timer, on both ticks
  tick_timer_free(first);
}

TEST_F(TickTimer, StopAndRestartBeforeTheNextTickKeepsOneListEntry) {
  recorded_timer context{&log};
  tick_timer *timer = make(&context);

  // While pending.
  tick_timer_start(timer, 20);
  tick_timer_stop(timer);
  tick_timer_start(timer, 20);
  expect_counts(0, 1, 0, 0);
  run_ticks(1);
  EXPECT_EQ(log.count, 1);
  expect_counts(0, 0, 1, 0);

  // While active: the restart resets the index and fires once on the next tick.
  tick_timer_stop(timer);
  expect_counts(0, 0, 0, 1);
  tick_timer_start(timer, 20);
  expect_counts(0, 0, 1, 0);
  run_ticks(1);
  EXPECT_EQ(log.count, 2);
  EXPECT_EQ(log.indexes[1], 0);

  tick_timer_free(timer);
}

TEST_F(TickTimer, CallbackRestartingItsCountedTimerOnTheLastFireKeepsItRunning) {
  recorded_timer context{&log};
  context.countdown = 1;
  context.action = [](recorded_timer *self, tick_timer *timer) {
    if (timer->index == timer->max_fires - 1 && self->countdown-- > 0) tick_timer_start_count(timer, 2, 20);
  };
  tick_timer *timer = make(&context);
  tick_timer_start_count(timer, 3, 20);
  run_ticks(10);
  EXPECT_EQ(log.fire_ticks(), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(std::vector<int>(log.indexes, log.indexes + 5), (std::vector<int>{0, 1, 2, 0, 1}));
  EXPECT_TRUE(tick_timer_registry().contains(timer));
  tick_timer_free(timer);
}

TEST_F(TickTimer, TimerStartedFromACallbackFiresFromTheNextTickOn) {
  recorded_timer later_context{&log};
  tick_timer *later = make(&later_context);
  recorded_timer starter_context{&log};
  starter_context.other = later;
  starter_context.action = [](recorded_timer *self, tick_timer *timer) {
    tick_timer_start(self->other, 20);
    tick_timer_stop(timer);
  };
  tick_timer *starter = make(&starter_context);
  tick_timer_start(starter, 20);

  run_ticks(1);
  EXPECT_EQ(log.count, 1);
  expect_counts(0, 1, 0, 1);
  run_ticks(1);
  EXPECT_EQ(log.count, 2);
  tick_timer_free(starter);
  tick_timer_free(later);
}

TEST_F(TickTimer, StartOnAFreedTimerChangesItsFieldsButDoesNotActivateIt) {
  recorded_timer context{&log};
  tick_timer *timer = make(&context);
  tick_timer_start(timer, 20);
  run_ticks(1);
  tick_timer_stop(timer);
  tick_timer_free(timer);  // still on the active list: deferred

  tick_timer_start_count(timer, 5, 60);
  EXPECT_EQ(timer->period, 60);
  EXPECT_EQ(timer->accumulated, 60);
  EXPECT_EQ(timer->max_fires, 5);
  EXPECT_EQ(timer->index, -1);
  EXPECT_EQ(timer->idle, 1);
  tick_timer_resume(timer);
  EXPECT_EQ(timer->idle, 1);
  expect_counts(1, 0, 0, 0);
  run_ticks(3);
  EXPECT_EQ(log.count, 1);
}

TEST_F(TickTimer, TimerWithoutCallbackOnlyCounts) {
  tick_timer *timer = tick_timer_create();
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(timer->period, 200);
  EXPECT_EQ(timer->idle, 1);
  tick_timer_start_count(timer, 4, 40);
  run_ticks(20);
  EXPECT_EQ(timer->index, 3);
  EXPECT_TRUE(tick_timer_registry().contains(timer));
  tick_timer_free(timer);
}

TEST_F(TickTimer, CountsNameEveryPlaceATimerCanBe) {
  recorded_timer context{&log};
  tick_timer *parked = make(&context);
  tick_timer *stopped = make(&context);
  tick_timer *freed = make(&context);
  tick_timer *running[2] = {make(&context), make(&context)};
  tick_timer *waiting = make(&context);
  for (tick_timer *t : {stopped, freed, running[0], running[1]}) tick_timer_start(t, 20);
  run_ticks(1);
  tick_timer_stop(stopped);
  tick_timer_free(freed);
  tick_timer_start(waiting, 20);

  expect_counts(1, 1, 2, 2);
  for (tick_timer *t : {parked, stopped, running[0], running[1], waiting}) tick_timer_free(t);
  expect_counts(5, 0, 0, 0);
}

TEST_F(TickTimer, CountingNeverOverflowsWhateverThePeriodOrTheNumberOfFires) {
  recorded_timer context{&log};
  tick_timer *timer = make(&context);
  // A period far below zero: each fire would add two thousand million ms to the count.
  tick_timer_start(timer, -2000000000);
  run_ticks(4);
  EXPECT_EQ(log.count, 4);
  EXPECT_GE(timer->accumulated, 0);

  // A timer that has fired for years: the index wraps and its low bit still alternates.
  tick_timer_start(timer, 20);
  run_ticks(1);
  timer->index = INT32_MAX - 1;
  run_ticks(2);
  EXPECT_EQ(log.indexes[log.count - 2], INT32_MAX);
  EXPECT_EQ(log.indexes[log.count - 1], INT32_MIN);
  tick_timer_free(timer);
}

TEST_F(TickTimer, TickingAllocatesNothingEvenWhenEveryTimerIsParkedAtOnce) {
  constexpr int n = 300;
  recorded_timer contexts[n];
  tick_timer *timers[n];
  // Each is started as soon as it exists, so the registry never held more than one
  // before the ticks park them all.
  for (int i = 0; i < n; i++) {
    contexts[i].log = &log;
    timers[i] = make(&contexts[i]);
    tick_timer_start(timers[i], 20);
  }
  // Callbacks that stop, restart and free timers take part as well.
  contexts[0].action = [](recorded_timer *, tick_timer *timer) { tick_timer_stop(timer); };
  contexts[1].action = [](recorded_timer *, tick_timer *timer) { tick_timer_start(timer, 40); };
  const krel_void_pointer_slot *slots_before = tick_timer_registry().slots;

  counting = true;
  run_ticks(3);
  for (int i = 2; i < n; i++) tick_timer_stop(timers[i]);
  tick_timer_free(timers[1]);
  run_ticks(2);
  counting = false;

  EXPECT_EQ(allocations.load(), 0);
  EXPECT_EQ(tick_timer_registry().slots, slots_before);
  expect_counts(0, 0, 0, n - 1);
  for (int i = 0; i < n; i++) {
    if (i != 1) tick_timer_free(timers[i]);
  }
}

}  // namespace
