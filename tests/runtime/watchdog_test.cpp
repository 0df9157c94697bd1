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
