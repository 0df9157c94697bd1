#include "runtime/watchdog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "runtime/logfile.h"
#include "runtime/signal_handlers.h"
#include "runtime/test_clock.h"
#include "support/child_process.h"
#include "support/hook_recorder.h"
#include "support/log_capture.h"

namespace {

size_t occurrences(const std::string &text, const std::string &piece) {
  size_t count = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) count++;
  return count;
}

// The watchdog on the test clock, from a pass of the loop at its start.
class watchdog : public testing::Test {
 protected:
  void SetUp() override {
    krel_test_clock_install(1000LL * 1000000);
    krel_watchdog_pass();
  }
  void TearDown() override {
    krel_test_clock_uninstall();
    krel_watchdog_count.store(0);
  }

  // The alarm after more of the stall -> the delay it asks for until the next one.
  int64_t alarm_after(int64_t useconds) {
    krel_test_clock_advance(useconds);
    return krel_watchdog_step();
  }

  size_t lag_dumps() { return occurrences(capture.text(), "\nServer lag detected, strings are:\n"); }

  log_capture capture;
  hook_recorder hooks;
};

TEST_F(watchdog, one_lag_dump_per_stall_at_two_seconds) {
  for (int second = 1; second <= 5; second++) {
    alarm_after(1000000);
    EXPECT_EQ(krel_watchdog_count.load(), second);
    EXPECT_EQ(lag_dumps(), second < 2 ? 0u : 1u) << second;
  }
  EXPECT_EQ(occurrences(capture.text(), "[crash_dump_hook]\n"), 1u);
  EXPECT_EQ(hooks.section_saves.load(), 5);

  // A pass ends the stall; the next stall of two seconds dumps again.
  krel_watchdog_pass();
  EXPECT_EQ(krel_watchdog_count.load(), 0);
  alarm_after(1000000);
  EXPECT_EQ(lag_dumps(), 1u);
  alarm_after(1000000);
  EXPECT_EQ(lag_dumps(), 2u);
}

// The alarm comes a second after the last, except while a stall nears two seconds:
// then it comes at the two seconds, so the dump shows the stall while it lasts.
TEST_F(watchdog, a_stall_nearing_two_seconds_brings_the_next_alarm_to_it) {
  struct alarm_case {
    int64_t since_pass_us, next_us;
    size_t dumps;
  };
  const alarm_case alarms[] = {
      {300000, 1000000, 0}, {1400000, 600000, 0}, {1999999, 1, 0}, {2000000, 1000000, 1}, {2600000, 1000000, 1},
  };
  int64_t at = 0;
  for (const alarm_case &alarm : alarms) {
    EXPECT_EQ(alarm_after(alarm.since_pass_us - at), alarm.next_us) << alarm.since_pass_us;
    EXPECT_EQ(lag_dumps(), alarm.dumps) << alarm.since_pass_us;
    at = alarm.since_pass_us;
  }
}

// The real alarm: the handler re-arms itself and leaves errno as it found it. This
// child, whose loop never passes, waits for the alarms of three seconds of the system
// clock.
TEST(watchdog_alarm, counts_real_seconds_and_keeps_errno) {
  child_outcome outcome = run_in_child([] {
    hook_recorder hooks;
    krel_install_signal_handlers();
    krel_watchdog_pass();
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
