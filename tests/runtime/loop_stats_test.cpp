/*
 * Checks the statistics kept on the time between loop iterations: minimum, maximum, mean, and the
 * excess above the lag threshold. Each update feeds two independent sets, and a set is cleared by
 * its own reader. An interval beyond the stall threshold also calls a hook, which the recorder
 * notes. The clock has to be advanced, then read by krel_update_time, and only then do the
 * statistics see the interval.
 */
#include "runtime/loop_stats.h"

#include <gtest/gtest.h>

#include "runtime/loop_clock.h"
#include "runtime/test_clock.h"
#include "support/hook_recorder.h"

namespace {

// A start with a fraction of a second; intervals are exact whatever the start.
constexpr int64_t start_useconds = 1600000000LL * 1000000 + 20000;
constexpr double precision = 1e-12;

struct stats_reading {
  double minimum, maximum, mean, excess;
};

// Reading has a side effect: the reader empties the set it reports, so each call covers just the
// iterations since the last one.
stats_reading read_set(void (*reader)(double *, double *, double *, double *)) {
  stats_reading r;
  reader(&r.minimum, &r.maximum, &r.mean, &r.excess);
  return r;
}

class loop_stats : public testing::Test {
 protected:
  // The reset comes after the clock has been read, so the first interval is measured from the
  // start time set here.
  void SetUp() override {
    krel_test_clock_install(start_useconds);
    krel_update_time();
    krel_loop_stats_reset();
  }
  void TearDown() override {
    // The thresholds are global and survive a test, so the one second that the other tests count
    // on is put back here.
    krel_set_stall_threshold(1.0);
    krel_set_lag_threshold(1.0);
    krel_test_clock_uninstall();
  }

  // One iteration's statistics step, the given time after the previous one.
  void iterate_after(int64_t useconds) {
    krel_test_clock_advance(useconds);
    krel_update_time();
    krel_loop_stats_update();
  }

  hook_recorder hooks;
};

TEST_F(loop_stats, empty_sets_read_as_zero) {
  for (auto reader : {krel_loop_stats_read_and_reset, krel_loop_stats2_read_and_reset}) {
    stats_reading r = read_set(reader);
    EXPECT_EQ(r.minimum, 0);
    EXPECT_EQ(r.maximum, 0);
    EXPECT_EQ(r.mean, 0);
    EXPECT_EQ(r.excess, 0);
  }
}

struct stall_case {
  int64_t interval_useconds;
  bool reported;
  double excess;
};

class loop_stall : public loop_stats, public testing::WithParamInterface<stall_case> {};

TEST_P(loop_stall, reports_and_counts_beyond_one_second) {
  iterate_after(GetParam().interval_useconds);
  double interval = GetParam().interval_useconds / 1000000.0;
  if (GetParam().reported) {
    ASSERT_EQ(hooks.stalls.size(), 1u);
    EXPECT_EQ(hooks.stalls[0], interval);
  } else {
    EXPECT_TRUE(hooks.stalls.empty());
  }
  for (auto reader : {krel_loop_stats_read_and_reset, krel_loop_stats2_read_and_reset}) {
    stats_reading r = read_set(reader);
    EXPECT_DOUBLE_EQ(r.excess, GetParam().excess);
    EXPECT_NEAR(r.mean, interval, precision);
  }
}

// Both limits are strict: exactly one second either way is not reported. 1.5 seconds is reported
// with an excess of 0.5, while a clock set back by 1.2 seconds is reported with no excess, though
// it still enters the mean as a negative interval.
INSTANTIATE_TEST_SUITE_P(intervals, loop_stall,
                         testing::Values(stall_case{1000000, false, 0}, stall_case{1500000, true, 0.5},
                                         stall_case{20000, false, 0}, stall_case{-1200000, true, 0},
                                         stall_case{-1000000, false, 0}));

TEST_F(loop_stats, sets_are_read_and_reset_separately) {
  iterate_after(20000);
  iterate_after(60000);
  stats_reading first = read_set(krel_loop_stats_read_and_reset);
  EXPECT_NEAR(first.minimum, 0.02, precision);
  EXPECT_NEAR(first.maximum, 0.06, precision);
  EXPECT_NEAR(first.mean, 0.04, precision);
  // The first set now holds only this interval, with a mean of 0.03, while the second still holds
  // all three: (0.02 + 0.06 + 0.03) / 3.
  iterate_after(30000);
  EXPECT_NEAR(read_set(krel_loop_stats_read_and_reset).mean, 0.03, precision);
  stats_reading second = read_set(krel_loop_stats2_read_and_reset);
  EXPECT_NEAR(second.minimum, 0.02, precision);
  EXPECT_NEAR(second.maximum, 0.06, precision);
  EXPECT_NEAR(second.mean, 0.11 / 3, precision);
}

TEST_F(loop_stats, thresholds_are_settable) {
  krel_set_stall_threshold(0.1);
  krel_set_lag_threshold(0.05);
  // The two thresholds act separately: 0.2 seconds passes the stall limit of 0.1 and is reported
  // once, and its excess is counted from the lag limit, 0.2 - 0.05 = 0.15.
  iterate_after(200000);
  EXPECT_EQ(hooks.stalls.size(), 1u);
  EXPECT_NEAR(read_set(krel_loop_stats_read_and_reset).excess, 0.15, precision);
}

}  // namespace
