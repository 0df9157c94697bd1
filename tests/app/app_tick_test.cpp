#include "app/app_tick.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "widgets/tick_timer.h"

namespace {

// Keeps what the tick asked of its timer, as "start N" and "stop".
class recording_driver : public krel_tick_driver {
 public:
  void start_repeating(int32_t period_ms) override { calls.push_back("start " + std::to_string(period_ms)); }
  void stop() override { calls.push_back("stop"); }

  std::vector<std::string> calls;
};

// One step on the tick: a new period (set), a firing (tick), or the start after the
// boot (start).
struct step {
  enum kind { set, tick, start } what;
  int32_t period = 0;
};

struct period_case {
  const char *name;
  std::vector<step> steps;
  std::vector<std::string> calls;
  int32_t running_period;
};

const period_case period_cases[] = {
    {"nothing_set_stays_stopped", {{step::start}}, {}, 0},
    {"first_period_starts_the_timer", {{step::set, 20}}, {"start 20"}, 20},
    {"same_period_changes_nothing", {{step::set, 20}, {step::set, 20}}, {"start 20"}, 20},
    {"zero_stops", {{step::set, 20}, {step::set, 0}}, {"start 20", "stop"}, 0},
    {"stopped_then_started_again",
     {{step::set, 20}, {step::set, 0}, {step::set, 20}},
     {"start 20", "stop", "start 20"},
     20},
    {"other_period_restarts", {{step::set, 20}, {step::set, 50}}, {"start 20", "start 50"}, 50},
    {"negative_period_stops", {{step::set, 20}, {step::set, -5}}, {"start 20", "stop"}, 0},
    // The boot set the period before the application started its timer.
    {"start_after_boot_starts_again", {{step::set, 20}, {step::start}}, {"start 20", "start 20"}, 20},
    // No tick timer runs in these sequences: a firing lets the tick rest.
    {"firing_with_nothing_running_rests", {{step::set, 20}, {step::tick}}, {"start 20", "stop"}, 0},
    {"resting_tick_starts_with_a_new_period",
     {{step::set, 20}, {step::tick}, {step::set, 40}},
     {"start 20", "stop", "start 40"},
     40},
    {"firing_without_period_stops", {{step::tick}}, {"stop"}, 0},
};

class tick_period : public testing::TestWithParam<period_case> {};

TEST_P(tick_period, drives_the_timer) {
  recording_driver driver;
  krel_app_tick tick(&driver);
  for (const step &s : GetParam().steps) {
    if (s.what == step::set) tick.set_tick_period(s.period);
    if (s.what == step::tick) tick.on_tick();
    if (s.what == step::start) tick.start_if_set();
  }
  EXPECT_EQ(driver.calls, GetParam().calls);
  EXPECT_EQ(tick.running_period, GetParam().running_period);
}

INSTANTIATE_TEST_SUITE_P(sequences, tick_period, testing::ValuesIn(period_cases),
                         [](const testing::TestParamInfo<period_case> &info) { return info.param.name; });

TEST(app_tick, firing_follows_a_period_changed_meanwhile) {
  recording_driver driver;
  krel_app_tick tick(&driver);
  // A running tick timer keeps the tick from resting.
  tick_timer *running = tick_timer_create();
  ASSERT_NE(running, nullptr);
  tick_timer_start(running, 20);
  tick.set_tick_period(20);
  tick.tick_period = 40;
  tick.on_tick();
  EXPECT_EQ(driver.calls, (std::vector<std::string>{"start 20", "start 40"}));
  EXPECT_EQ(tick.running_period, 40);
  tick.tick_period = 0;
  tick.on_tick();
  EXPECT_EQ(driver.calls.back(), "stop");
  EXPECT_EQ(tick.running_period, 0);
  tick_timer_free(running);
  tick_timer_tick_all(20);
}

// A tick timer that runs keeps the tick going; once none runs the tick rests, and the
// next one that starts wakes it through the widget layer's start hook.
TEST(app_tick, rests_while_no_tick_timer_runs_and_wakes_when_one_starts) {
  recording_driver driver;
  static krel_app_tick *woken = nullptr;
  krel_app_tick tick(&driver);
  woken = &tick;
  tick_timer_set_start_hook([] { woken->wake(); });
  tick_timer *timer = tick_timer_create();
  ASSERT_NE(timer, nullptr);
  tick.set_tick_period(20);
  tick_timer_start_count(timer, 2, 20);
  tick.on_tick();
  tick.on_tick();
  EXPECT_EQ(tick.running_period, 20) << "the timer's last fire";
  tick.on_tick();
  EXPECT_EQ(tick.running_period, 0);
  EXPECT_EQ(driver.calls, (std::vector<std::string>{"start 20", "stop"}));
  tick_timer_start(timer, 20);
  EXPECT_EQ(driver.calls.back(), "start 20");
  EXPECT_EQ(tick.running_period, 20);
  // A timer started while the tick runs changes nothing.
  tick_timer *second = tick_timer_create();
  tick_timer_start(second, 20);
  EXPECT_EQ(driver.calls.size(), 3u);
  tick_timer_set_start_hook(nullptr);
  tick_timer_free(second);
  tick_timer_free(timer);
  tick.on_tick();
}

TEST(app_tick, a_stopped_tick_is_not_woken) {
  recording_driver driver;
  krel_app_tick tick(&driver);
  tick.wake();
  tick.set_tick_period(20);
  tick.set_tick_period(0);
  tick.wake();
  EXPECT_EQ(driver.calls, (std::vector<std::string>{"start 20", "stop"}));
}

TEST(app_tick, reset_clears_both_periods) {
  recording_driver driver;
  krel_app_tick tick(&driver);
  tick.set_tick_period(20);
  tick.reset();
  EXPECT_EQ(tick.tick_period, 0);
  EXPECT_EQ(tick.running_period, 0);
  tick.start_if_set();
  EXPECT_EQ(driver.calls, (std::vector<std::string>{"start 20"}));
}

// A tick timer of 40 ms counts its fires.
struct counted_timer {
  counted_timer() {
    timer = tick_timer_create();
    timer->user_data = &fires;
    timer->callback = [](void *user_data, tick_timer *) { ++*static_cast<int *>(user_data); };
    tick_timer_start(timer, 40);
  }
  ~counted_timer() { tick_timer_free(timer); }

  tick_timer *timer;
  int fires = 0;
};

struct driving_case {
  const char *name;
  int32_t app_period;
  int ticks;
  int fires;
};

// The first fire comes on the first tick; then one every 40 ms of nominal tick time.
const driving_case driving_cases[] = {
    {"period_20_fires_every_other_tick", 20, 5, 3},
    {"period_40_fires_every_tick", 40, 5, 5},
    {"stopped_tick_drives_nothing", 0, 5, 0},
};

class tick_drives_timers : public testing::TestWithParam<driving_case> {};

TEST_P(tick_drives_timers, by_the_nominal_period) {
  recording_driver driver;
  krel_app_tick tick(&driver);
  counted_timer counted;
  tick.set_tick_period(GetParam().app_period);
  for (int i = 0; i < GetParam().ticks; i++) tick.on_tick();
  EXPECT_EQ(counted.fires, GetParam().fires);
}

INSTANTIATE_TEST_SUITE_P(periods, tick_drives_timers, testing::ValuesIn(driving_cases),
                         [](const testing::TestParamInfo<driving_case> &info) { return info.param.name; });

}  // namespace
