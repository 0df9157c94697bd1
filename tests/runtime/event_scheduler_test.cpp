/*
 * Drives the scheduler on an installed test clock, so delays elapse by advancing that clock
 * instead of sleeping. The callbacks append a line to the shared vector `calls`; a test posts
 * events or adds timers, advances the clock, calls run() and compares `calls` with the expected
 * order. Events and timers come out newest first, so expected lists read backwards from the
 * posting order. Timers living on the stack are taken off before their test ends, because the
 * scheduler deletes the timers it still holds when it is destroyed.
 */
#include "runtime/event_scheduler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/test_clock.h"
#include "support/report_recorder.h"

namespace {

constexpr int64_t start_useconds = 1709251198LL * 1000000;
// The test clock counts in microseconds while event delays and timer periods are in milliseconds:
// a delay of 1000 is over after an advance of 1000 * ms, which is 1000000.
constexpr int64_t ms = 1000;

// What the callbacks saw, in order.
std::vector<std::string> calls;

void note(const std::string &what) {
  calls.push_back(what);
}

void on_null() {
  note("null");
}
void on_v1(void *p) {
  note(std::string("v1 ") + (const char *)p);
}
void on_c1(char *t) {
  // A null pointer is spelled out, since building a std::string from one is undefined.
  note(std::string("c1 ") + (t ? t : "(null)"));
}
void on_c1_c2(char *a, char *b) {
  note(std::string("c1_c2 ") + (a ? a : "(null)") + " " + (b ? b : "(null)"));
}
void on_c1_i1_i2(char *t, int32_t i1, int32_t i2) {
  note(std::string("c1_i1_i2 ") + (t ? t : "(null)") + " " + std::to_string(i1) + " " + std::to_string(i2));
}
void on_i1(int32_t i) {
  note("i1 " + std::to_string(i));
}

// The second argument is the pointer handed to init(). Tests that pass nullptr there rely on the
// timer never firing, because note() needs real text.
void on_timer(krel_timer *timer, void *name) {
  (void)timer;
  note((const char *)name);
}

class event_scheduler_test : public testing::Test {
 protected:
  void SetUp() override {
    // The vector is global and outlives each test, so leftovers of the previous test have to go.
    calls.clear();
    krel_test_clock_install(start_useconds);
  }
  void TearDown() override { krel_test_clock_uninstall(); }

  // A member of the fixture, so every test starts with an empty scheduler; it is destroyed after
  // TearDown() has uninstalled the clock.
  krel_event_scheduler scheduler;
};

TEST_F(event_scheduler_test, each_kind_calls_back_with_its_arguments) {
  char pointer_target[] = "target";
  char text[] = "one";
  scheduler.post_event(new krel_event_null(on_null), 0);
  scheduler.post_event(new krel_event_v1(on_v1, pointer_target), 0);
  scheduler.post_event(new krel_event_c1(on_c1, text), 0);
  scheduler.post_event(new krel_event_c1_c2(on_c1_c2, "a", nullptr), 0);
  scheduler.post_event(new krel_event_c1_i1_i2(on_c1_i1_i2, nullptr, -7, 108), 0);
  scheduler.post_event(new krel_event_i1(on_i1, 2147483647), 0);
  // The event holds its own copy of the text.
  strcpy(text, "two");
  scheduler.run();
  const std::vector<std::string> expected = {
      "i1 2147483647", "c1_i1_i2 (null) -7 108", "c1_c2 a (null)", "c1 one", "v1 target", "null"};
  EXPECT_EQ(expected, calls);
  calls.clear();
  // A second run stays silent because events are used up by their first call.
  scheduler.run();
  EXPECT_TRUE(calls.empty());
}

TEST_F(event_scheduler_test, newest_events_run_first_ahead_of_waiting_ones) {
  scheduler.post_event(new krel_event_c1(on_c1, "old"), 1000);
  // This run finds "old" not yet due and leaves it waiting.
  scheduler.run();
  EXPECT_TRUE(calls.empty());
  // "old" is now due at exactly the moment A and B are posted with delay 0, so all three share one
  // due time and the order below comes from their list position alone.
  krel_test_clock_advance(1000 * ms);
  scheduler.post_event(new krel_event_c1(on_c1, "A"), 0);
  scheduler.post_event(new krel_event_c1(on_c1, "B"), 0);
  scheduler.run();
  const std::vector<std::string> expected = {"c1 B", "c1 A", "c1 old"};
  EXPECT_EQ(expected, calls);
}

TEST_F(event_scheduler_test, delay_counts_from_posting_on_the_monotonic_clock) {
  struct delay_case {
    int64_t wall_step;
    int64_t advance;
    bool runs;
  };
  // The first two rows mark the boundary: one microsecond short of 1000 ms does not run, exactly
  // 1000 ms does.
  const delay_case cases[] = {
      {0, 999999, false},
      {0, 1000000, true},
      // Setting the wall clock back or ahead neither holds the event back nor lets it run early.
      {-3600LL * 1000000, 1000000, true},
      {3600LL * 1000000, 0, false},
  };
  for (const delay_case &c : cases) {
    calls.clear();
    // A scheduler per row keeps an event that did not run from showing up in the next row. The
    // clock carries on between rows, which does no harm as the delay counts from posting.
    krel_event_scheduler local;
    local.post_event(new krel_event_i1(on_i1, 1), 1000);
    krel_test_clock_step_wall(c.wall_step);
    krel_test_clock_advance(c.advance);
    local.run();
    EXPECT_EQ(c.runs, calls.size() == 1) << "step " << c.wall_step << " advance " << c.advance;
  }
}

TEST_F(event_scheduler_test, events_posted_by_a_callback_run_at_the_next_run) {
  // Static because the callback is a plain function pointer, so its lambda cannot capture the
  // fixture's scheduler.
  static krel_event_scheduler *target;
  target = &scheduler;
  scheduler.post_event(new krel_event_null([] {
                         note("outer");
                         target->post_event(new krel_event_null([] { note("inner"); }), 0);
                         // Running the scheduler from its own callback does nothing.
                         target->run();
                       }),
                       0);
  scheduler.run();
  EXPECT_EQ(std::vector<std::string>{"outer"}, calls);
  scheduler.run();
  EXPECT_EQ((std::vector<std::string>{"outer", "inner"}), calls);
}

TEST_F(event_scheduler_test, null_event_is_reported_and_ignored) {
  report_recorder recorder;
  scheduler.post_event(nullptr, 0);
  scheduler.add_timer(nullptr);
  scheduler.run();
  EXPECT_EQ(1u, recorder.count_text("Error in krel_event_scheduler::post_event(), NULL event."));
  EXPECT_EQ(1u, recorder.count_text("Error in krel_event_scheduler::add_timer(), NULL timer."));
  EXPECT_EQ(0, scheduler.remove_timer(nullptr));
}

TEST_F(event_scheduler_test, one_shot_timer_fires_once_and_restarts) {
  krel_timer timer;
  // init() already sets the due time from the current clock, before the timer is added to a
  // scheduler.
  timer.init(krel_timer_one_shot, 100, on_timer, (void *)"once");
  EXPECT_EQ(start_useconds + 100 * ms, timer.due);
  scheduler.add_timer(&timer);
  EXPECT_EQ(&scheduler, timer.owner);
  scheduler.run();
  EXPECT_TRUE(calls.empty());
  krel_test_clock_advance(100 * ms);
  scheduler.run();
  krel_test_clock_advance(500 * ms);
  scheduler.run();
  EXPECT_EQ(std::vector<std::string>{"once"}, calls);
  // A fired one-shot is inactive but still listed, which is why restart() below works without
  // another add_timer().
  EXPECT_EQ(0, timer.active);
  // The clock stands at 600 ms, so the new due time is 700 ms: silent at 699, fired at 700.
  timer.restart();
  krel_test_clock_advance(99 * ms);
  scheduler.run();
  EXPECT_EQ(1u, calls.size());
  krel_test_clock_advance(1 * ms);
  scheduler.run();
  EXPECT_EQ(2u, calls.size());
  EXPECT_EQ(1, timer.unregister());
  EXPECT_EQ(0, timer.unregister());
}

TEST_F(event_scheduler_test, periodic_timers_run_every_250ms_with_a_100ms_period) {
  krel_timer from_firing;
  krel_timer fixed_rate;
  from_firing.init(krel_timer_from_firing, 100, on_timer, (void *)"from firing");
  fixed_rate.init(krel_timer_fixed_rate, 100, on_timer, (void *)"fixed rate");
  scheduler.add_timer(&from_firing);
  scheduler.add_timer(&fixed_rate);
  for (int run = 1; run <= 4; run++) {
    calls.clear();
    krel_test_clock_advance(250 * ms);
    scheduler.run();
    int64_t now = start_useconds + run * 250 * ms;
    // Both fire once per run; one counts from the run, the other keeps its own beat.
    EXPECT_EQ(2u, calls.size()) << "run " << run;
    EXPECT_EQ(now + 100 * ms, from_firing.due) << "run " << run;
    // Each firing moves the due time on by one period only, however late the run is. Run 1 at 250
    // ms takes it from 100 to 200 ms, run 4 at 1000 ms from 400 to 500 ms, while the other timer
    // is then due at 1100 ms.
    EXPECT_EQ(start_useconds + (run + 1) * 100 * ms, fixed_rate.due) << "run " << run;
  }
  scheduler.remove_timer(&from_firing);
  scheduler.remove_timer(&fixed_rate);
}

TEST_F(event_scheduler_test, stopped_timer_does_not_fire_and_null_callback_is_allowed) {
  krel_timer stopped;
  krel_timer silent;
  stopped.init(krel_timer_fixed_rate, 10, on_timer, (void *)"stopped");
  silent.init(krel_timer_fixed_rate, 10, nullptr, nullptr);
  stopped.stop();
  scheduler.add_timer(&stopped);
  scheduler.add_timer(&silent);
  krel_test_clock_advance(50 * ms);
  scheduler.run();
  EXPECT_TRUE(calls.empty());
  // Without a callback the timer still goes through its firing: five periods have passed, but one
  // run moves the due time by one period, from 10 to 20 ms.
  EXPECT_EQ(start_useconds + 20 * ms, silent.due);
  scheduler.remove_timer(&stopped);
  scheduler.remove_timer(&silent);
}

TEST_F(event_scheduler_test, removal_from_the_incoming_list_keeps_its_tail) {
  krel_timer t1, t2, t3, t4;
  t1.init(krel_timer_one_shot, 0, on_timer, (void *)"t1");
  t2.init(krel_timer_one_shot, 0, on_timer, (void *)"t2");
  t3.init(krel_timer_one_shot, 0, on_timer, (void *)"t3");
  t4.init(krel_timer_one_shot, 0, on_timer, (void *)"t4");
  scheduler.add_timer(&t1);
  scheduler.add_timer(&t2);
  scheduler.add_timer(&t3);
  // t1 is the incoming tail, t3 the head.
  EXPECT_EQ(1, scheduler.remove_timer(&t1));
  EXPECT_EQ(nullptr, t1.next);
  EXPECT_EQ(1, scheduler.remove_timer(&t3));
  EXPECT_EQ(0, scheduler.remove_timer(&t1));
  // Only t2 is left in the incoming list here, so t4 goes in front of it and both must survive the
  // move into the timer list.
  scheduler.add_timer(&t4);
  scheduler.run();
  EXPECT_EQ((std::vector<std::string>{"t4", "t2"}), calls);
  // Now in the timer list.
  EXPECT_EQ(1, scheduler.remove_timer(&t2));
  // One-shots that have fired can still be removed with result 1, since firing does not take them
  // off the list.
  EXPECT_EQ(1, scheduler.remove_timer(&t4));
  EXPECT_EQ(0, scheduler.remove_timer(&t4));
  // The owner stays recorded after removal.
  EXPECT_EQ(&scheduler, t2.owner);
  krel_timer never_added;
  never_added.init(krel_timer_one_shot, 0, on_timer, nullptr);
  EXPECT_EQ(0, never_added.unregister());
}

TEST_F(event_scheduler_test, timer_callback_may_remove_itself_and_the_next_timer) {
  static krel_timer *victim;
  krel_timer first, second, third;
  victim = &second;
  // Listed order after the run moves them in: third, second, first.
  first.init(krel_timer_fixed_rate, 10, on_timer, (void *)"first");
  second.init(krel_timer_fixed_rate, 10, on_timer, (void *)"second");
  // Fires first and takes both itself and its successor off the list, so the walk must find its
  // way to "first" without using either removed timer.
  third.init(
      krel_timer_fixed_rate, 10,
      [](krel_timer *self, void *) {
        note("third");
        EXPECT_EQ(1, self->unregister());
        EXPECT_EQ(1, victim->unregister());
      },
      nullptr);
  scheduler.add_timer(&first);
  scheduler.add_timer(&second);
  scheduler.add_timer(&third);
  krel_test_clock_advance(10 * ms);
  scheduler.run();
  EXPECT_EQ((std::vector<std::string>{"third", "first"}), calls);
  krel_test_clock_advance(10 * ms);
  scheduler.run();
  EXPECT_EQ((std::vector<std::string>{"third", "first", "first"}), calls);
  // The other two are already off; this one must leave before the stack timers go out of scope.
  EXPECT_EQ(1, first.unregister());
}

// The inner run must leave the outer scheduler known as running on this thread, or the
// removal below would wait for the timer lock that this very run holds.
TEST_F(event_scheduler_test, timer_callback_may_run_another_scheduler_and_still_remove_itself) {
  static krel_event_scheduler *inner;
  krel_event_scheduler other;
  inner = &other;
  other.post_event(new krel_event_i1(on_i1, 1), 0);
  krel_timer outer;
  outer.init(
      krel_timer_fixed_rate, 10,
      [](krel_timer *self, void *) {
        inner->run();
        EXPECT_EQ(1, self->unregister());
      },
      nullptr);
  scheduler.add_timer(&outer);
  krel_test_clock_advance(10 * ms);
  scheduler.run();
  EXPECT_EQ(std::vector<std::string>{"i1 1"}, calls);
  // The callback has already removed the timer, so nothing is left to unregister.
  EXPECT_EQ(0, outer.unregister());
}

// Covers four places: a waiting event, a listed timer, an incoming event and an incoming timer.
// The runs move the first two out of the incoming lists; no run follows the last two. The timers
// come from new and are not deleted here, because the scheduler takes that over.
TEST_F(event_scheduler_test, destruction_deletes_what_is_still_queued) {
  // Leak checking of the sanitizer build shows whether anything stays behind.
  krel_event_scheduler *local = new krel_event_scheduler;
  local->post_event(new krel_event_c1(on_c1, "waiting"), 60000);
  local->run();
  krel_timer *listed = new krel_timer;
  listed->init(krel_timer_one_shot, 1000, on_timer, nullptr);
  local->add_timer(listed);
  local->run();
  local->post_event(new krel_event_c1_c2(on_c1_c2, "incoming", "too"), 0);
  krel_timer *incoming = new krel_timer;
  incoming->init(krel_timer_one_shot, 1000, on_timer, nullptr);
  local->add_timer(incoming);
  delete local;
  // Deleting the scheduler drops pending work without calling it back.
  EXPECT_TRUE(calls.empty());
}

TEST_F(event_scheduler_test, global_scheduler_is_one_instance) {
  EXPECT_EQ(&krel_global_scheduler(), &krel_global_scheduler());
  krel_global_scheduler().post_event(new krel_event_i1(on_i1, 5), 0);
  // The global scheduler outlives this test, so its event is run here and does not stay queued.
  krel_global_scheduler().run();
  EXPECT_EQ(std::vector<std::string>{"i1 5"}, calls);
}

}  // namespace
