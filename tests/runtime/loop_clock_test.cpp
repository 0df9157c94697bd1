/*
 * Checks the cached time of the main loop against a clock the tests set and move by hand.
 * krel_update_time takes one reading, and the seconds, microseconds, calendar parts and monotonic
 * values all come from it until the next call. The boot and loop time texts have refreshes of
 * their own, which must follow the update to show the new time. The fixture fixes the zone to UTC,
 * because the calendar parts and texts are local time.
 */
#include "runtime/loop_clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "runtime/test_clock.h"
#include "support/time_zone.h"

namespace {

class loop_clock : public testing::Test {
 protected:
  void TearDown() override { krel_test_clock_uninstall(); }

  time_zone_guard zone{"UTC"};
};

TEST_F(loop_clock, readings_come_from_the_runtime_clock) {
  // Wed Mar  3 14:05:09 2021 UTC, and a quarter second.
  krel_test_clock_install(1614780309LL * 1000000 + 250000);
  krel_update_time();
  EXPECT_EQ(krel_loop_seconds, 1614780309);
  EXPECT_EQ(krel_loop_useconds, 1614780309LL * 1000000 + 250000);
  EXPECT_EQ(krel_loop_year(), 2021);
  // Months count from 1 here, unlike tm_mon, where March is 2. The weekday 3 stands for Wednesday.
  EXPECT_EQ(krel_loop_month(), 3);
  EXPECT_EQ(krel_loop_day(), 3);
  EXPECT_EQ(krel_loop_weekday(), 3);
  EXPECT_EQ(krel_loop_hour(), 14);
}

// The wall readings follow a clock set back or forward; the monotonic pair, which the
// sockets' time-outs count on, moves only with real time.
TEST_F(loop_clock, the_monotonic_pair_moves_with_real_time_and_not_with_a_wall_step) {
  constexpr int64_t start = 1614780309LL * 1000000 + 250000;
  krel_test_clock_install(start);
  krel_update_time();
  EXPECT_EQ(krel_loop_monotonic_useconds, start);
  EXPECT_EQ(krel_loop_monotonic_seconds, 1614780309);
  const struct {
    int64_t wall_step;
    int64_t elapsed;
  } steps[] = {{-3600LL * 1000000, 2500000}, {3600LL * 1000000, 1000}, {0, 999000}};
  int64_t wall = start;
  int64_t monotonic = start;
  for (const auto &step : steps) {
    SCOPED_TRACE(step.wall_step);
    krel_test_clock_step_wall(step.wall_step);
    krel_test_clock_advance(step.elapsed);
    krel_update_time();
    wall += step.wall_step + step.elapsed;
    monotonic += step.elapsed;
    EXPECT_EQ(krel_loop_useconds, wall);
    EXPECT_EQ(krel_loop_seconds, wall / 1000000);
    EXPECT_EQ(krel_loop_monotonic_useconds, monotonic);
    EXPECT_EQ(krel_loop_monotonic_seconds, monotonic / 1000000);
  }
}

TEST_F(loop_clock, time_texts_follow_their_refreshes) {
  krel_test_clock_install(1614780309LL * 1000000);
  krel_update_time();
  krel_set_boot_time_text();
  krel_refresh_loop_time_text();
  EXPECT_STREQ(krel_get_boot_time_string(), "Wed Mar  3 14:05:09 2021");
  // The pointer is kept across the next refresh on purpose, so that refresh must not write over
  // the text it points to.
  const char *first = krel_get_loop_time_string();
  EXPECT_STREQ(first, "Wed Mar  3 14:05:09 2021");

  krel_test_clock_advance(61LL * 1000000);
  krel_update_time();
  krel_refresh_loop_time_text();
  EXPECT_STREQ(krel_get_loop_time_string(), "Wed Mar  3 14:06:10 2021");
  // A dump that took the text before the refresh still reads the whole old text.
  EXPECT_STREQ(first, "Wed Mar  3 14:05:09 2021");
  EXPECT_STREQ(krel_get_boot_time_string(), "Wed Mar  3 14:05:09 2021");

  char formatted[krel_time_text_size];
  krel_format_current_time(formatted);
  EXPECT_STREQ(formatted, "Wed Mar  3 14:06:10 2021");
}

}  // namespace
