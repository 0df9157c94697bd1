/*
 * Drives a krel_tick_pace through strings of steps and compares the period it gives after each
 * step with a table. A sequence starts from a new object at the active period, so the count of
 * quiet ticks carries from step to step but not between sequences. The delay of a resting tick is
 * checked apart, from wall-clock times alone.
 */
#include "app/tick_pace.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// What happened before each tick: the tick found the loop at rest ('r'), busy ('b'),
// or work arrived between ticks ('w', no tick).
struct pace_case {
  // Becomes part of the gtest name, so it must be unique and hold only letters, digits and
  // underscores.
  const char *name;
  const char *steps;
  // The period after each step.
  std::vector<int32_t> periods;
};

constexpr int32_t active = krel_tick_pace::active_period_ms;
constexpr int32_t resting = krel_tick_pace::resting_period_ms;

// The tenth quiet tick in a row is the first to return the resting period: nine 'r' then 'b' stay
// active, and ten more 'r' are needed to rest.
const pace_case pace_cases[] = {
    {"busy_stays_active", "bbb", {active, active, active}},
    {"rests_after_ten_quiet_ticks",
     "rrrrrrrrrrr",
     {active, active, active, active, active, active, active, active, active, resting, resting}},
    {"a_busy_tick_starts_the_count_again",
     "rrrrrrrrrbrrrrrrrrrr",
     {active, active, active, active, active, active, active, active, active, active,
      active, active, active, active, active, active, active, active, active, resting}},
    {"busy_tick_while_resting_wakes",
     "rrrrrrrrrrb",
     {active, active, active, active, active, active, active, active, active, resting, active}},
    {"work_between_ticks_wakes",
     "rrrrrrrrrrw",
     {active, active, active, active, active, active, active, active, active, resting, active}},
    {"woken_rests_again_after_ten",
     "rrrrrrrrrrwrrrrrrrrrr",
     {active, active, active, active, active, active, active, active, active, resting, active,
      active, active, active, active, active, active, active, active, active, resting}},
};

class tick_pace_sequence : public testing::TestWithParam<pace_case> {};

TEST_P(tick_pace_sequence, gives_the_period) {
  krel_tick_pace pace;
  EXPECT_EQ(pace.period(), active);
  std::vector<int32_t> periods;
  for (const char *step = GetParam().steps; *step; step++) {
    // Any letter other than 'w' and 'r' counts as a busy tick.
    periods.push_back(*step == 'w' ? pace.wake() : pace.after_tick(*step == 'r'));
    EXPECT_EQ(pace.period(), periods.back());
    EXPECT_EQ(pace.resting(), periods.back() == resting);
  }
  // Compares lengths too, so a row needs one period per letter of its steps.
  EXPECT_EQ(periods, GetParam().periods);
}

INSTANTIATE_TEST_SUITE_P(sequences, tick_pace_sequence, testing::ValuesIn(pace_cases),
                         [](const testing::TestParamInfo<pace_case> &info) { return info.param.name; });

TEST(tick_pace, a_resting_tick_comes_just_after_the_next_whole_second) {
  const struct {
    int64_t wall_ms;
    int32_t delay_ms;
  } cases[] = {
      {1700000000000, 1002},  // on a whole second: the next one
      {1700000000001, 1001}, {1700000000500, 502}, {1700000000998, 4}, {1700000000999, 3},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(krel_tick_pace::resting_delay_ms(c.wall_ms), c.delay_ms) << c.wall_ms;
    // At 999 ms past the second, the delay of 3 lands 2 ms into the next one.
    EXPECT_EQ((c.wall_ms + c.delay_ms) % 1000, krel_tick_pace::resting_margin_ms) << c.wall_ms;
  }
}

}  // namespace
