#include "runtime/watchdog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/logfile.h"
#include "runtime/signal_handlers.h"
#include "runtime/test_clock.h"
#include "runtime/whole_file_save.h"
#include "support/child_process.h"
#include "support/hook_recorder.h"
#include "support/log_capture.h"
#include "support/scratch_directory.h"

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

// A stretch of the program on the test clock: the loop passes at the given times and the
// watchdog's alarm comes first first_alarm_us after the boot's pass (at 0), then
// whenever the last one asked; but from stop_at_us the process is stopped for stop_us
// (job control, a debugger), and what fell due meanwhile runs when it goes on: the
// alarm first, then the pass.
struct stretch {
  std::vector<int64_t> passes_at_us;
  int64_t stop_at_us, stop_us;
  int64_t until_us;
  int64_t first_alarm_us;

  int64_t run_at(int64_t due) const {
    return due >= stop_at_us && due < stop_at_us + stop_us ? stop_at_us + stop_us : due;
  }

  void run() const {
    hook_recorder hooks;
    krel_test_clock_install(1000LL * 1000000);
    krel_watchdog_pass();
    int64_t now = 0;
    int64_t alarm_due = first_alarm_us;
    size_t next_pass = 0;
    for (;;) {
      const int64_t alarm_at = run_at(alarm_due);
      const int64_t pass_at = next_pass < passes_at_us.size() ? run_at(passes_at_us[next_pass]) : INT64_MAX;
      const int64_t at = std::min(alarm_at, pass_at);
      if (at > until_us) return;
      krel_test_clock_advance(at - now);
      now = at;
      if (alarm_at <= pass_at) {
        alarm_due = at + krel_watchdog_step();
      } else {
        krel_watchdog_pass();
        next_pass++;
      }
    }
  }
};

// Passes from first_us on, every period_us until until_us.
std::vector<int64_t> passes_every(int64_t first_us, int64_t period_us, int64_t until_us) {
  std::vector<int64_t> passes;
  for (int64_t at = first_us; at <= until_us; at += period_us) passes.push_back(at);
  return passes;
}

// Passes at the given times, then every 0.02 s (an active loop) for a few seconds.
std::vector<int64_t> passes_then_active(std::vector<int64_t> passes, int64_t from_us) {
  for (int64_t at : passes_every(from_us, 20000, from_us + 3000000)) passes.push_back(at);
  return passes;
}

// Time in which the process could not take its alarms is no stall of the loop, while
// a stall before or after it still counts: the lag dump at two seconds of it, the end
// past 119.
TEST(watchdog_stopped, time_the_alarms_could_not_run_is_no_stall) {
  struct stopped_case {
    const char *name;
    std::vector<int64_t> passes_at_us;
    int64_t stop_at_us, stop_us, until_us;
    size_t dumps;
    int exit_status;
  };
  const int64_t s = 1000000;
  const stopped_case cases[] = {
      {"resting, stopped 3 s", passes_every(s, s, 12 * s), 2500000, 3 * s, 12 * s, 0, child_returned},
      {"resting, stopped 130 s", passes_every(s, s, 140 * s), 2500000, 130 * s, 140 * s, 0, child_returned},
      {"resting late by 0.9 s, stopped 3 s", passes_every(1900000, 1900000, 12 * s), 3700000, 3 * s, 12 * s, 0,
       child_returned},
      {"stopped 3 s in a stall of 1.5 s", passes_then_active({s}, 5700000), 2500000, 3 * s, 9 * s, 0, child_returned},
      {"stopped 130 s in a stall of 1.5 s", passes_then_active({s}, 132700000), 2500000, 130 * s, 136 * s, 0,
       child_returned},
      {"a stall going on for 2 s after a stop of 3 s", passes_then_active({s}, 7500000), 2500000, 3 * s, 11 * s, 1,
       child_returned},
      {"a stall of 2 s", passes_then_active({s}, 3 * s), 20 * s, 0, 7 * s, 1, child_returned},
      {"a stall of 119.5 s", passes_then_active({s}, 120500000), 200 * s, 0, 124 * s, 1, child_returned},
      {"a stall of 121 s", passes_then_active({s}, 122 * s), 200 * s, 0, 126 * s, 1, krel_exit_status_watchdog},
      {"a stall of 121 s after a stop of 130 s", passes_then_active({s}, 253 * s), 2500000, 130 * s, 257 * s, 1,
       krel_exit_status_watchdog},
  };
  for (const stopped_case &c : cases) {
    for (int64_t first_alarm_us : {1000, 300000, 999000}) {
      const stretch program = {c.passes_at_us, c.stop_at_us, c.stop_us, c.until_us, first_alarm_us};
      const child_outcome outcome = run_in_child([&program] { program.run(); });
      EXPECT_EQ(outcome.exit_status, c.exit_status) << c.name << ", first alarm " << first_alarm_us;
      EXPECT_EQ(occurrences(outcome.log, "\nServer lag detected, strings are:\n"), c.dumps)
          << c.name << ", first alarm " << first_alarm_us;
      EXPECT_EQ(occurrences(outcome.log, "Infinite loop detected"), c.exit_status == child_returned ? 0u : 1u)
          << c.name << ", first alarm " << first_alarm_us;
    }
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

// The watchdog's end leaves no temporary of a save that the stall held: the old file
// stays, and nothing beside it.
TEST(watchdog_exit, removes_the_temporary_of_a_save_it_cuts) {
  scratch_directory scratch;
  static std::string target;
  target = scratch.write_file("settings.cfg", "old");
  const child_outcome outcome = run_in_child([] {
    hook_recorder hooks;
    krel_test_clock_install(1000LL * 1000000);
    krel_watchdog_pass();
    krel_whole_file_save save;
    fputs("new", save.begin(target.c_str()));
    for (int second = 0; second < 130; second++) {
      krel_test_clock_advance(1000000);
      krel_watchdog_step();
    }
  });
  EXPECT_EQ(outcome.exit_status, krel_exit_status_watchdog) << outcome.log;
  EXPECT_EQ(scratch.read_file("settings.cfg"), "old");
  for (const auto &entry : std::filesystem::directory_iterator(scratch.path()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

}  // namespace
