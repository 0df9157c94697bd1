/*
 * Checks the indented start and end lines that resize_debug_function logs for nested size changes,
 * and the global depth behind them. A start adds 3 to the depth and an end takes 3 off, even when
 * nothing is printed. A fixed clock makes the bracketed milliseconds predictable.
 */
#include "app/resize_debug.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/report.h"
#include "runtime/test_clock.h"
#include "support/log_capture.h"

namespace {

// 123 ms past a whole second.
constexpr int64_t clock_useconds = 1700000000LL * 1000000 + 123456;

class resize_debug : public testing::Test {
 protected:
  void SetUp() override { krel_test_clock_install(clock_useconds); }
  void TearDown() override {
    // Each call in the loops moves the depth 3 towards zero, so a test that left -3 needs one
    // extra start.
    krel_test_clock_uninstall();
    // The depth is global: leave it as found.
    while (resize_debug_depth() > 0) resize_debug_function("", krel_resize_end, 0, 0);
    while (resize_debug_depth() < 0) resize_debug_function("", krel_resize_start, 0, 0);
  }

  report_state_guard state;
};

TEST_F(resize_debug, nested_changes_indent_by_three) {
  log_capture log;
  resize_debug_function("frame", krel_resize_start, 984, 728);
  resize_debug_function("display", krel_resize_start, 700, 500);
  resize_debug_function("display", krel_resize_end, 700, 512);
  resize_debug_function("frame", krel_resize_end, 984, 728);
  // An end lines up with its own start, so the depth drops before an end is printed and grows
  // after a start.
  EXPECT_EQ(log.text(),
            "frame - start [123]  984,  728\n"
            "   display - start [123]  700,  500\n"
            "   display - end   [123]  700,  512\n"
            "frame - end   [123]  984,  728\n");
  EXPECT_EQ(resize_debug_depth(), 0);
}

TEST_F(resize_debug, prints_only_above_debug_level_2_but_keeps_the_depth) {
  log_capture log;
  krel_debug_level = 2;
  resize_debug_function("frame", krel_resize_start, 1, 2);
  EXPECT_EQ(resize_debug_depth(), 3);
  resize_debug_function("frame", krel_resize_end, 1, 2);
  EXPECT_EQ(log.text(), "");
}

TEST_F(resize_debug, unmatched_end_reports_negative_depth) {
  log_capture log;
  krel_debug_level = 1;
  resize_debug_function("frame", krel_resize_end, 1, 2);
  EXPECT_EQ(log.text(), "Error in resize_debug_function(), negative depth -3?\n");
  krel_debug_level = 0;
  resize_debug_function("frame", krel_resize_end, 1, 2);
  // The captured text accumulates, so finding the same single line means the second call printed
  // nothing at level 0.
  EXPECT_EQ(log.text(), "Error in resize_debug_function(), negative depth -3?\n");
}

}  // namespace
