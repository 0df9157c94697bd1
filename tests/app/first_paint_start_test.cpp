// The frame's start that waits for the first paint: it runs exactly once, on the first
// tick after the first paint, or after the wait without any paint.

#include "app/first_paint_start.h"

#include <gtest/gtest.h>

namespace {

constexpr int32_t never = -1;

struct paint_case {
  const char *name;
  // The paint comes after this many ticks (never: no paint at all).
  int32_t paint_after_ticks;
  // The tick (counted from 1) on which the start is due.
  int32_t due_tick;
};

const paint_case paint_cases[] = {
    {"painted_before_the_first_tick", 0, 1},
    {"painted_after_three_ticks", 3, 4},
    {"painted_on_the_last_tick_of_the_wait", krel_first_paint_start::wait_ticks - 1,
     krel_first_paint_start::wait_ticks},
    {"painted_after_the_wait", krel_first_paint_start::wait_ticks + 5, krel_first_paint_start::wait_ticks},
    {"never_painted", never, krel_first_paint_start::wait_ticks},
};

class first_paint_start_case : public testing::TestWithParam<paint_case> {};

TEST_P(first_paint_start_case, is_due_once_on_its_tick_and_pending_until_then) {
  const paint_case &c = GetParam();
  krel_first_paint_start start;
  int32_t due_on = 0;
  int32_t times_due = 0;
  for (int32_t tick = 1; tick <= 3 * krel_first_paint_start::wait_ticks; tick++) {
    if (tick - 1 == c.paint_after_ticks) start.painted();
    EXPECT_EQ(start.pending(), times_due == 0) << "tick " << tick;
    if (!start.due_on_tick()) continue;
    times_due++;
    if (due_on == 0) due_on = tick;
  }
  EXPECT_EQ(due_on, c.due_tick);
  EXPECT_EQ(times_due, 1);
  EXPECT_FALSE(start.pending());
  // A paint after the start changes nothing.
  start.painted();
  EXPECT_FALSE(start.due_on_tick());
}

INSTANTIATE_TEST_SUITE_P(paints, first_paint_start_case, testing::ValuesIn(paint_cases),
                         [](const testing::TestParamInfo<paint_case> &info) { return info.param.name; });

}  // namespace
