#include "runtime/signal_handlers.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "runtime/logfile.h"
#include "runtime/main_hooks.h"
#include "support/child_process.h"
#include "support/hook_recorder.h"

namespace {

// Each piece must appear in the log after the previous one.
void expect_in_order(const std::string &log, const std::vector<std::string> &pieces) {
  size_t at = 0;
  for (const std::string &piece : pieces) {
    size_t found = log.find(piece, at);
    ASSERT_NE(found, std::string::npos) << "missing after offset " << at << ": " << piece << "\nlog:\n" << log;
    at = found + piece.size();
  }
}

// Runs body in a child with the boot's handlers and the recording hooks.
child_outcome crash_child(void (*body)()) {
  return run_in_child([body] {
    hook_recorder hooks;
    krel_install_signal_handlers();
    body();
  });
}

void touch_forbidden_page() {
  void *page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  *(volatile int *)page = 1;
}

__attribute__((no_sanitize("undefined"))) void divide_by_zero() {
  volatile int numerator = 7;
  volatile int zero = 0;
  volatile int result = numerator / zero;
  (void)result;
}

struct exit_signal_case {
  int signal_number;
  const char *number_text;
};

class exit_signal : public testing::TestWithParam<exit_signal_case> {};

TEST_P(exit_signal, writes_the_dump_and_exits_with_six) {
  static int signal_number;
  signal_number = GetParam().signal_number;
  child_outcome outcome = crash_child([] { raise(signal_number); });
  EXPECT_EQ(outcome.exit_status, krel_exit_status_signal);
  std::string number = GetParam().number_text;
  expect_in_order(outcome.log,
                  {"\nSignal " + number + " caught.  Exiting.\n", "[crash_dump_hook]\n",
                   "Stack backtrace raw addresses:\n", "\nShutting down.\n\n", "[signal_hook " + number + "]\n"});
}

INSTANTIATE_TEST_SUITE_P(signals, exit_signal,
                         testing::Values(exit_signal_case{SIGHUP, "1"}, exit_signal_case{SIGINT, "2"},
                                         exit_signal_case{SIGQUIT, "3"}, exit_signal_case{SIGABRT, "6"},
                                         exit_signal_case{SIGBUS, "7"}, exit_signal_case{SIGTERM, "15"}));

TEST(fatal_signal, abort_ends_through_the_exit_handler) {
  child_outcome outcome = crash_child([] { abort(); });
  EXPECT_EQ(outcome.exit_status, krel_exit_status_signal);
  expect_in_order(outcome.log, {"\nSignal 6 caught.  Exiting.\n", "[crash_dump_hook]\n", "[signal_hook 6]\n"});
}

TEST(fatal_signal, division_by_zero_exits_with_seven) {
  child_outcome outcome = crash_child(divide_by_zero);
  EXPECT_EQ(outcome.exit_status, krel_exit_status_fpe);
  expect_in_order(outcome.log,
                  {"\nFloating point or divide by zero exception trapped.  Strings are:\n", "[crash_dump_hook]\n",
                   "Attempting symbol print:\n", "\nShutting down.\n\n", "[signal_hook 8]\n"});
}

TEST(fatal_signal, segmentation_fault_exits_with_two) {
  child_outcome outcome = crash_child(touch_forbidden_page);
  EXPECT_EQ(outcome.exit_status, krel_exit_status_segv);
  expect_in_order(outcome.log,
                  {"\nSegmentation Fault...  strings are:\n", "[crash_dump_hook]\n", "Stack backtrace raw addresses:\n",
                   "\nAttempting to gracefully shut down...\n\n", "[signal_hook 11]\n"});
  EXPECT_EQ(outcome.log.find("Secondary"), std::string::npos);
}

// The first dump itself faults; the secondary handler finishes the exit.
void faulting_crash_dump() {
  static int calls = 0;
  krel_log_write("[faulting dump]\n");
  if (++calls == 1) touch_forbidden_page();
}

TEST(fatal_signal, fault_during_the_segmentation_exit_exits_with_three) {
  child_outcome outcome = crash_child([] {
    static krel_main_hooks faulting = hook_recorder::table;
    faulting.crash_dump_hook = faulting_crash_dump;
    krel_set_main_hooks(&faulting);
    touch_forbidden_page();
  });
  EXPECT_EQ(outcome.exit_status, krel_exit_status_second_segv);
  expect_in_order(outcome.log, {"\nSegmentation Fault...  strings are:\n", "[faulting dump]\n",
                                "\nSecondary segmentation fault occurred...  strings are:\n", "[faulting dump]\n",
                                "\nShutting down...\n\n"});
  EXPECT_EQ(outcome.log.find("[signal_hook"), std::string::npos);
}

// A third fault, inside the secondary handler, takes the default action rather than
// running the handler again without end.
void always_faulting_crash_dump() {
  touch_forbidden_page();
}

TEST(fatal_signal, fault_inside_the_secondary_handler_is_not_caught_again) {
  child_outcome outcome = crash_child([] {
    static krel_main_hooks faulting = hook_recorder::table;
    faulting.crash_dump_hook = always_faulting_crash_dump;
    krel_set_main_hooks(&faulting);
    touch_forbidden_page();
  });
  EXPECT_EQ(outcome.signal_number, SIGSEGV);
  EXPECT_NE(outcome.log.find("\nSecondary segmentation fault occurred"), std::string::npos);
}

TEST(fatal_signal, broken_pipe_is_ignored) {
  child_outcome outcome = crash_child([] {
    int ends[2];
    if (pipe(ends) != 0) _exit(1);
    close(ends[0]);
    ssize_t written = write(ends[1], "x", 1);
    if (written != -1 || errno != EPIPE) _exit(2);
  });
  EXPECT_EQ(outcome.exit_status, child_returned);
  EXPECT_EQ(outcome.log, "");
}

TEST(fatal_signal, boot_dispositions_are_installed_with_sigaction) {
  child_outcome outcome = crash_child([] {
    struct sigaction action;
    sigaction(SIGSEGV, nullptr, &action);
    if (!(action.sa_flags & SA_NODEFER)) _exit(1);
    sigaction(SIGTERM, nullptr, &action);
    if (!sigismember(&action.sa_mask, SIGINT) || action.sa_handler != krel_exit_signal_handler) _exit(2);
    sigaction(SIGPIPE, nullptr, &action);
    if (action.sa_handler != SIG_IGN) _exit(3);
    sigaction(SIGCHLD, nullptr, &action);
    if (action.sa_handler != SIG_DFL) _exit(4);
  });
  EXPECT_EQ(outcome.exit_status, child_returned);
}

}  // namespace
