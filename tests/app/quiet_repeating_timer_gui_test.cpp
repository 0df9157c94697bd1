// The heartbeat timer on the toolkit's loop: it fires repeatedly, stops and restarts
// from its own callback, and asks the toolkit for an idle pass only when a firing
// left events queued, or after a few firings without one.

#include "app/quiet_repeating_timer.h"

#include <gtest/gtest.h>
#include <wx/app.h>

#include "widgets/window_test_support.h"

namespace {

struct firing_log {
  int count = 0;
  // Acts on the firing with this number (1 = the first); 0: none.
  int act_at = 0;
  void (*act)(firing_log *log) = nullptr;
  krel_quiet_repeating_timer *timer = nullptr;
};

void count_firing(void *user_data) {
  auto *log = static_cast<firing_log *>(user_data);
  log->count++;
  if (log->act && log->count == log->act_at) log->act(log);
}

TEST(quiet_repeating_timer, fires_from_the_loop_until_stopped) {
  firing_log log;
  krel_quiet_repeating_timer timer(count_firing, &log);
  EXPECT_FALSE(timer.running());
  timer.start(2);
  EXPECT_TRUE(timer.running());
  ASSERT_TRUE(pump_until([&] { return log.count >= 5; }));
  timer.stop();
  EXPECT_FALSE(timer.running());
  int stopped_at = log.count;
  pump_a_while();
  EXPECT_EQ(log.count, stopped_at);
  timer.stop();  // a second stop is harmless
}

TEST(quiet_repeating_timer, stops_and_restarts_from_its_own_callback) {
  firing_log stopping;
  krel_quiet_repeating_timer stops(count_firing, &stopping);
  stopping.timer = &stops;
  stopping.act_at = 2;
  stopping.act = [](firing_log *log) { log->timer->stop(); };
  stops.start(2);

  firing_log restarting;
  krel_quiet_repeating_timer restarts(count_firing, &restarting);
  restarting.timer = &restarts;
  restarting.act_at = 1;
  restarting.act = [](firing_log *log) { log->timer->start(3); };
  restarts.start(2);

  ASSERT_TRUE(pump_until([&] { return restarting.count >= 4; }));
  pump_a_while();
  EXPECT_EQ(stopping.count, 2);
  EXPECT_FALSE(stops.running());
  EXPECT_TRUE(restarts.running());
  restarts.stop();
}

// A timer that goes out of scope takes its source with it: nothing fires into freed
// memory afterwards (the sanitizer build would catch it).
TEST(quiet_repeating_timer, destruction_removes_the_source) {
  int fired = 0;
  {
    krel_quiet_repeating_timer timer([](void *count) { ++*static_cast<int *>(count); }, &fired);
    timer.start(1);
  }
  pump_a_while();
  EXPECT_EQ(fired, 0);
}

// A callback may destroy its own timer (an owner going away on its heartbeat): the
// firing ends there, and nothing fires again.
TEST(quiet_repeating_timer, its_callback_may_destroy_it) {
  firing_log log;
  log.timer = new krel_quiet_repeating_timer(count_firing, &log);
  log.act_at = 2;
  log.act = [](firing_log *firing) {
    delete firing->timer;
    firing->timer = nullptr;
  };
  log.timer->start(2);
  ASSERT_TRUE(pump_until([&] { return log.count >= 2; }));
  pump_a_while();
  EXPECT_EQ(log.count, 2);
  EXPECT_EQ(log.timer, nullptr);
}

TEST(quiet_repeating_timer, asks_for_an_idle_pass_only_when_needed) {
  wxTheApp->ProcessPendingEvents();
  ASSERT_FALSE(wxTheApp->HasPendingEvents());
  firing_log log;
  krel_quiet_repeating_timer timer(count_firing, &log);
  // Quiet firings: one idle pass every idle_pass_firings.
  for (int round = 0; round < 2; round++) {
    for (int i = 1; i < krel_quiet_repeating_timer::idle_pass_firings; i++) EXPECT_FALSE(timer.run_firing()) << i;
    EXPECT_TRUE(timer.run_firing());
  }
  // A firing that queues work for the toolkit asks at once, and the count starts over.
  EXPECT_FALSE(timer.run_firing());
  log.act_at = log.count + 1;
  log.act = [](firing_log *) { wxTheApp->CallAfter([] {}); };
  EXPECT_TRUE(timer.run_firing());
  wxTheApp->ProcessPendingEvents();
  for (int i = 1; i < krel_quiet_repeating_timer::idle_pass_firings; i++) EXPECT_FALSE(timer.run_firing()) << i;
  EXPECT_TRUE(timer.run_firing());
  EXPECT_EQ(log.count, 3 * krel_quiet_repeating_timer::idle_pass_firings + 2);
}

// A frame pass that leaves input behind asks for the next pass soon: it comes at once,
// long before the repeating period, once however often it was asked for, and the
// repeating timer runs on beside it.
TEST(quiet_repeating_timer, fire_soon_adds_one_firing_before_the_period) {
  firing_log log;
  krel_quiet_repeating_timer timer(count_firing, &log);
  timer.start(60000);
  timer.fire_soon();
  timer.fire_soon();
  EXPECT_TRUE(timer.soon_pending());
  ASSERT_TRUE(pump_until([&] { return log.count >= 1; }));
  pump_a_while();
  EXPECT_EQ(log.count, 1);
  EXPECT_FALSE(timer.soon_pending());
  EXPECT_TRUE(timer.running());
}

struct soon_chain {
  int count = 0;
  int chain = 0;
  krel_quiet_repeating_timer *timer = nullptr;
};

// A soon firing may ask for the next one (a flood read pass after pass); a timer that
// goes with a soon firing asked for takes it along.
TEST(quiet_repeating_timer, soon_firings_chain_and_go_with_the_timer) {
  soon_chain chain;
  chain.chain = 4;
  krel_quiet_repeating_timer timer(
      [](void *data) {
        auto *c = static_cast<soon_chain *>(data);
        if (++c->count < c->chain) c->timer->fire_soon();
      },
      &chain);
  chain.timer = &timer;
  timer.fire_soon();
  ASSERT_TRUE(pump_until([&] { return chain.count >= 4; }));
  pump_a_while();
  EXPECT_EQ(chain.count, 4);

  int fired = 0;
  {
    krel_quiet_repeating_timer gone([](void *count) { ++*static_cast<int *>(count); }, &fired);
    gone.fire_soon();
  }
  pump_a_while();
  EXPECT_EQ(fired, 0);
}

}  // namespace
