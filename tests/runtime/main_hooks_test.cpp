/*
 * Checks that the main hooks go through a replaceable table. With no table installed, or with a
 * member left null, neutral bodies run, and the neutral shutdown hook answers 1. Installing a
 * table returns the previous one, so a caller can put it back.
 */
#include "runtime/main_hooks.h"

#include <gtest/gtest.h>

#include "support/hook_recorder.h"

namespace {

TEST(main_hooks, neutral_table_allows_the_shutdown) {
  EXPECT_EQ(krel_set_main_hooks(nullptr), krel_neutral_main_hooks());
  EXPECT_EQ(shutdown_hook(), 1);
  loop_start_hook();
  crash_dump_hook();
  stall_report(2.0);
}

TEST(main_hooks, installed_table_is_called_and_replaced) {
  {
    // The recorder's table is in force only inside this block; the check after it finds the
    // neutral table again.
    hook_recorder hooks;
    hooks.shutdown_result = 7;
    pre_startup_hook(2, nullptr);
    startup_hook();
    second_tick_hook();
    stall_report(-3.0);
    EXPECT_EQ(shutdown_hook(), 7);
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"pre_startup_hook", "startup_hook", "second_tick_hook",
                                                     "stall_report", "shutdown_hook"}));
    EXPECT_EQ(hooks.startup_argument_counts, std::vector<int>{2});
    EXPECT_EQ(hooks.stalls, std::vector<double>{-3.0});
  }
  EXPECT_EQ(krel_set_main_hooks(nullptr), krel_neutral_main_hooks());
}

TEST(main_hooks, members_left_null_run_the_neutral_bodies) {
  static krel_main_hooks partial = {};
  partial.shutdown_hook = nullptr;
  const krel_main_hooks *previous = krel_set_main_hooks(&partial);
  EXPECT_EQ(shutdown_hook(), 1);
  signal_hook(15);
  save_section_hook();
  // The local table is taken out again, so later tests do not run with it.
  krel_set_main_hooks(previous);
}

}  // namespace
