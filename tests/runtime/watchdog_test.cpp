#include "runtime/watchdog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "runtime/logfile.h"
#include "runtime/signal_handlers.h"
#include "support/child_process.h"
#include "support/hook_recorder.h"
#include "support/log_capture.h"

namespace {

size_t occurrences(const std::string &text, const std::string &piece) {
  size_t count = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) count++;
  return count;
}

void run_steps(int steps) {
  for (int i = 0; i < steps; i++) krel_watchdog_step();
}

class watchdog : public testing::Test {
 protected:
  void SetUp() override { krel_watchdog_count.store(0); }
  void TearDown() override { krel_watchdog_count.store(0); }

  log_capture capture;
  hook_recorder hooks;
};

TEST_F(watchdog, one_lag_dump_per_stall_at_the_second_count) {
  run_steps(5);
  std::string log = capture.text();
  EXPECT_EQ(occurrences(log, "\nServer lag detected, strings are:\n"), 1u);
  EXPECT_EQ(occurrences(log, "[crash_dump_hook]\n"), 1u);
  EXPECT_EQ(hooks.section_saves.load(), 5);
  EXPECT_EQ(krel_watchdog_count.load(), 5);

  // An iteration ends the stall; the next stall of two seconds dumps again.
  krel_watchdog_count.store(0);
  run_steps(1);
  EXPECT_EQ(occurrences(capture.text(), "Server lag detected"), 1u);
  run_steps(1);
  EXPECT_EQ(occurrences(capture.text(), "Server lag detected"), 2u);
}

TEST(watchdog_exit, ends_the_process_with_four_after_120_counts) {
  child_outcome outcome = run_in_child([] {
    hook_recorder hooks;
    run_steps(120);
  });
  EXPECT_EQ(outcome.exit_status, krel_exit_status_watchdog);
  EXPECT_EQ(occurrences(outcome.log, "Server lag detected"), 1u);
  size_t exit_at = outcome.log.find("\nInfinite loop detected, strings are:\n");
  ASSERT_NE(exit_at, std::string::npos);
  std::string tail = outcome.log.substr(exit_at);
  size_t dump_at = tail.find("[crash_dump_hook]\nStack backtrace raw addresses:\n");
  size_t closing_at = tail.find("\nAttempting to gracefully shut down...\n\n");
  size_t hook_at = tail.find("[signal_hook 14]\n");
  EXPECT_NE(dump_at, std::string::npos);
  EXPECT_LT(dump_at, closing_at);
  EXPECT_LT(closing_at, hook_at);
  EXPECT_NE(hook_at, std::string::npos);
}

TEST(watchdog_exit, fewer_counts_do_not_end_the_process) {
  child_outcome outcome = run_in_child([] {
    hook_recorder hooks;
    run_steps(119);
  });
  EXPECT_EQ(outcome.exit_status, child_returned);
  EXPECT_EQ(outcome.log.find("Infinite loop"), std::string::npos);
}

// The host's part of the watchdog exit hangs: when the secondary alarm comes it must
// reach its handler even though the exit runs inside the watchdog's own handler.
void hanging_signal_hook(int) {
  unsigned remaining = alarm(0);
  char text[16];
  krel_format_int(text, (int32_t)remaining);
  const char *parts[] = {"[alarm ", text, "]\n"};
  krel_global_logfile().write_parts(parts, 3);
  raise(SIGALRM);
  krel_log_write("[hook returned]\n");
}

TEST(watchdog_exit, stuck_exit_ends_with_five_from_the_secondary_handler) {
  child_outcome outcome = run_in_child([] {
    static krel_main_hooks hanging = hook_recorder::table;
    hanging.signal_hook = hanging_signal_hook;
    krel_set_main_hooks(&hanging);
    krel_install_signal_handlers();
    run_steps(119);
    raise(SIGALRM);
  });
  EXPECT_EQ(outcome.exit_status, krel_exit_status_watchdog_stuck);
  size_t exit_at = outcome.log.find("\nInfinite loop detected, strings are:\n");
  size_t alarm_at = outcome.log.find("[alarm 10]\n");
  size_t secondary_at = outcome.log.find("\nSecondary infinite loop detected, strings are:\n");
  ASSERT_NE(exit_at, std::string::npos);
  EXPECT_LT(exit_at, alarm_at);
  ASSERT_NE(alarm_at, std::string::npos);
  EXPECT_LT(alarm_at, secondary_at);
  ASSERT_NE(secondary_at, std::string::npos);
  std::string tail = outcome.log.substr(secondary_at);
  EXPECT_NE(tail.find("[crash_dump_hook]\n"), std::string::npos);
  EXPECT_NE(tail.find("\nShutting down.\n\n"), std::string::npos);
  EXPECT_EQ(tail.find("[signal_hook"), std::string::npos);
  EXPECT_EQ(outcome.log.find("[hook returned]"), std::string::npos);
}

// The real alarm: the handler re-arms itself each second and leaves errno as it
// found it. This child waits for two alarms of the system clock.
TEST(watchdog_alarm, counts_real_seconds_and_keeps_errno) {
  child_outcome outcome = run_in_child([] {
    hook_recorder hooks;
    krel_install_signal_handlers();
    errno = 1234;
    krel_watchdog_handler(SIGALRM);
    if (errno != 1234) _exit(1);
    for (int waited = 0; krel_watchdog_count.load() < 3 && waited < 100; waited++) {
      struct timespec pause_time = {0, 50 * 1000 * 1000};
      nanosleep(&pause_time, nullptr);
    }
    _exit(krel_watchdog_count.load() >= 3 ? 0 : 2);
  });
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(occurrences(outcome.log, "Server lag detected"), 1u);
}

}  // namespace
