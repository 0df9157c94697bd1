// The signals that ask for the program's end while the host carries such an end out on
// its loop: the handler notes the request and wakes the loop; a loop that does not end
// the process within the bound, and a second such signal, end it the old way (dump,
// status 6). The fault signals keep their immediate dumps. Each case runs in a child of
// its own with the boot's handlers and the recording hooks installed.

#include "runtime/orderly_exit.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "runtime/logfile.h"
#include "runtime/signal_handlers.h"
#include "runtime/watchdog.h"
#include "support/child_process.h"
#include "support/hook_recorder.h"
#include "support/log_order.h"

namespace {

// A child's boot as the client's: the orderly end on, the handlers, the watchdog's alarm.
void boot_with_the_orderly_end() {
  krel_orderly_exit_enable();
  krel_install_signal_handlers();
  krel_watchdog_start();
}

std::string headline(int signal_number) {
  return "\nSignal " + std::to_string(signal_number) + " caught.  Exiting.\n";
}

bool wake_fd_readable() {
  pollfd wake = {krel_orderly_exit_wake_fd(), POLLIN, 0};
  return poll(&wake, 1, 0) == 1 && (wake.revents & POLLIN);
}

// What the child reports back through its exit status.
enum noted_outcome { noted = 0, not_requested = 1, loop_not_woken = 2, wake_not_drained = 3, request_lost = 4 };

// The child's side: the signal raised with the orderly end on -> how the request stands.
int raise_and_check(int signal_number) {
  raise(signal_number);
  krel_log_write("[handler returned]\n");
  if (krel_orderly_exit_requested() != signal_number) return not_requested;
  if (!wake_fd_readable()) return loop_not_woken;
  krel_orderly_exit_drain();
  if (wake_fd_readable()) return wake_not_drained;
  if (krel_orderly_exit_requested() != signal_number) return request_lost;
  return noted;
}

struct signal_case {
  const char *name;
  int signal_number;
  // Left to the host's loop; else the old end at once.
  bool left_to_the_loop;
};

const signal_case signal_cases[] = {
    {"terminate", SIGTERM, true}, {"hangup", SIGHUP, true},  {"interrupt", SIGINT, true},
    {"quit", SIGQUIT, true},      {"abort", SIGABRT, false}, {"bus_error", SIGBUS, false},
};

class orderly_exit_signal : public testing::TestWithParam<signal_case> {};

TEST_P(orderly_exit_signal, is_left_to_the_loop_or_ends_at_once) {
  static int signal_number;
  signal_number = GetParam().signal_number;
  child_outcome outcome = run_in_child([] {
    hook_recorder hooks;
    if (!krel_orderly_exit_enable()) _exit(50);
    krel_install_signal_handlers();
    _exit(raise_and_check(signal_number));
  });
  if (GetParam().left_to_the_loop) {
    EXPECT_EQ(outcome.exit_status, noted) << outcome.log;
    expect_in_order(outcome.log, {headline(signal_number), "[handler returned]\n"});
    // No dump on an orderly end: a player reads one as a crash.
    EXPECT_EQ(outcome.log.find("[crash_dump_hook]"), std::string::npos) << outcome.log;
    EXPECT_EQ(outcome.log.find("[signal_hook"), std::string::npos) << outcome.log;
  } else {
    EXPECT_EQ(outcome.exit_status, krel_exit_status_signal) << outcome.log;
    expect_in_order(outcome.log, {headline(signal_number), "[crash_dump_hook]\n", "\nShutting down.\n\n",
                                  "[signal_hook " + std::to_string(signal_number) + "]\n"});
    EXPECT_EQ(outcome.log.find("[handler returned]"), std::string::npos) << outcome.log;
  }
}

INSTANTIATE_TEST_SUITE_P(signals, orderly_exit_signal, testing::ValuesIn(signal_cases),
                         [](const testing::TestParamInfo<signal_case> &info) { return info.param.name; });

// A loop that never ends the process: its passes stopped (stuck), or going on without
// anyone carrying the end out (the boot before the frame can act).
struct loop_case {
  const char *name;
  bool passes;
};

const loop_case loop_cases[] = {{"stuck_loop", false}, {"loop_that_does_not_act", true}};

class orderly_exit_bound : public testing::TestWithParam<loop_case> {};

TEST_P(orderly_exit_bound, ends_the_process_the_old_way) {
  static bool passes;
  passes = GetParam().passes;
  const auto started = std::chrono::steady_clock::now();
  child_outcome outcome = run_in_child([] {
    hook_recorder hooks;
    boot_with_the_orderly_end();
    raise(SIGTERM);
    // Long past the bound the child gives up and returns: the end never came.
    for (int waited_ms = 0; waited_ms < 10000; waited_ms += 20) {
      if (passes) krel_watchdog_pass();
      usleep(20000);
    }
  });
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(outcome.exit_status, krel_exit_status_signal) << outcome.log;
  expect_in_order(
      outcome.log,
      {headline(SIGTERM), "\nThe exit on signal 15 did not finish within 3 seconds, strings are:\n",
       "[crash_dump_hook]\n", "Stack backtrace raw addresses:\n", "\nShutting down.\n\n", "[signal_hook 15]\n"});
  // The watchdog's alarm, about once a second, measures the bound.
  EXPECT_GE(seconds, krel_orderly_exit_bound_seconds);
  EXPECT_LT(seconds, krel_orderly_exit_bound_seconds + 2.0);
}

INSTANTIATE_TEST_SUITE_P(loops, orderly_exit_bound, testing::ValuesIn(loop_cases),
                         [](const testing::TestParamInfo<loop_case> &info) { return info.param.name; });

TEST(orderly_exit, a_second_signal_during_the_end_ends_it_at_once_the_old_way) {
  const auto started = std::chrono::steady_clock::now();
  child_outcome outcome = run_in_child([] {
    hook_recorder hooks;
    boot_with_the_orderly_end();
    raise(SIGINT);
    krel_log_write("[first one noted]\n");
    raise(SIGTERM);
    krel_log_write("[second one noted]\n");
  });
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(outcome.exit_status, krel_exit_status_signal) << outcome.log;
  expect_in_order(outcome.log, {headline(SIGINT), "[first one noted]\n", headline(SIGTERM), "[crash_dump_hook]\n",
                                "\nShutting down.\n\n", "[signal_hook 15]\n"});
  EXPECT_EQ(outcome.log.find("[second one noted]"), std::string::npos) << outcome.log;
  EXPECT_LT(seconds, 1.0);
}

// A process stopped after the request (SIGSTOP, a debugger) for longer than the bound is
// not taken for a stuck one when it goes on: the bound counts the seconds it ran.
TEST(orderly_exit, a_stop_after_the_request_does_not_count_toward_the_bound) {
  child_outcome outcome = run_in_child([] {
    hook_recorder hooks;
    boot_with_the_orderly_end();
    raise(SIGTERM);
    // Someone else continues this process, well past the bound.
    const pid_t stopped = getpid();
    if (fork() == 0) {
      sleep(krel_orderly_exit_bound_seconds + 2);
      kill(stopped, SIGCONT);
      _exit(0);
    }
    raise(SIGSTOP);
    // The loop goes on and carries the end out within the bound.
    for (int waited_ms = 0; waited_ms < 500; waited_ms += 20) {
      krel_watchdog_pass();
      usleep(20000);
    }
    krel_log_write("[ended by the loop]\n");
    _exit(0);
  });
  EXPECT_EQ(outcome.exit_status, 0) << outcome.log;
  expect_in_order(outcome.log, {headline(SIGTERM), "[ended by the loop]\n"});
  EXPECT_EQ(outcome.log.find("did not finish"), std::string::npos) << outcome.log;
}

// A program that does not carry the end out (the test server, the tools) keeps the
// immediate end.
TEST(orderly_exit, off_the_signals_end_the_process_at_once) {
  child_outcome outcome = run_in_child([] {
    hook_recorder hooks;
    krel_install_signal_handlers();
    raise(SIGTERM);
    krel_log_write("[handler returned]\n");
  });
  EXPECT_EQ(outcome.exit_status, krel_exit_status_signal) << outcome.log;
  expect_in_order(outcome.log, {headline(SIGTERM), "[crash_dump_hook]\n", "[signal_hook 15]\n"});
  EXPECT_EQ(outcome.log.find("[handler returned]"), std::string::npos) << outcome.log;
  EXPECT_EQ(krel_orderly_exit_wake_fd(), -1);
}

}  // namespace
