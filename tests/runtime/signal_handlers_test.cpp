#include "runtime/signal_handlers.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/logfile.h"
#include "runtime/main_hooks.h"
#include "runtime/test_clock.h"
#include "runtime/thread.h"
#include "runtime/watchdog.h"
#include "support/child_process.h"
#include "support/hook_recorder.h"
#include "support/log_order.h"

// AddressSanitizer gives every thread an alternate signal stack of its own: in this
// program only the runtime's may carry the fault handlers, so that a thread the runtime
// left without one fails its stack overflow's case here too.
extern "C" __attribute__((used, visibility("default"))) const char *__asan_default_options() {
  return "use_sigaltstack=0";
}

// Outside the anonymous namespace on purpose: a backtrace names only exported
// functions, and the dump of a segmentation fault must name this one.
__attribute__((noinline)) void crash_test_touch_forbidden_page() {
  void *page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  *(volatile int *)page = 1;
}

namespace {

// The recording hooks with the dump or the signal hook replaced (null keeps the
// recorder's).
void use_hooks(void (*dump)(), void (*signal)(int)) {
  static krel_main_hooks variant;
  variant = hook_recorder::table;
  if (dump) variant.crash_dump_hook = dump;
  if (signal) variant.signal_hook = signal;
  krel_set_main_hooks(&variant);
}

template <int signal_number>
void raise_signal() {
  raise(signal_number);
}

__attribute__((no_sanitize("undefined"))) void divide_by_zero() {
  volatile int numerator = 7;
  volatile int zero = 0;
  volatile int result = numerator / zero;
  (void)result;
}

// A stall of the loop on the test clock, the watchdog's alarm at each of its seconds.
void stall_for_seconds(int seconds) {
  krel_test_clock_install(1000LL * 1000000);
  krel_watchdog_pass();
  for (int i = 0; i < seconds; i++) {
    krel_test_clock_advance(1000000);
    krel_watchdog_step();
  }
}

// Deeper and deeper until the stack runs out; the flag only keeps the compiler from
// calling the recursion endless.
volatile bool keep_recursing = true;

__attribute__((noinline)) int recurse_until_the_stack_runs_out(int depth) {
  volatile char frame[1024];
  frame[0] = (char)depth;
  if (!keep_recursing) return frame[0];
  return recurse_until_the_stack_runs_out(depth + 1) + frame[0];
}

// The main thread's stack cut to a size the recursion exhausts at once, whatever the
// limit the test runs under (an unlimited one would let the stack grow into the heap).
void overflow_the_main_threads_stack() {
  struct rlimit limit;
  getrlimit(RLIMIT_STACK, &limit);
  limit.rlim_cur = 1024 * 1024;
  setrlimit(RLIMIT_STACK, &limit);
  recurse_until_the_stack_runs_out(0);
}

// A thread of the runtime's thread call overflows its stack; the main thread waits.
void overflow_a_threads_stack() {
  krel_thread_create(
      "overflow",
      [](void *) -> void * {
        recurse_until_the_stack_runs_out(0);
        return nullptr;
      },
      nullptr);
  krel_sleep_seconds(60);
}

// The first dump itself faults; the secondary handler finishes the exit.
void faulting_dump() {
  static int calls = 0;
  krel_log_write("[faulting dump]\n");
  if (++calls == 1) crash_test_touch_forbidden_page();
}

// A third fault, inside the secondary handler.
void always_faulting_dump() {
  crash_test_touch_forbidden_page();
}

// The watchdog's alarm arrives while a fatal dump is being written, in a stall long
// enough for the watchdog to end the process: it must wait until the dump is done.
// The stall's last second passes in the dump.
void alarm_raising_dump() {
  krel_log_write("[dump raises the alarm]\n");
  krel_test_clock_advance(1000000);
  raise(SIGALRM);
  krel_log_write("[dump goes on]\n");
}

template <void (*crash)()>
void crash_with_alarm_in_dump() {
  stall_for_seconds(krel_watchdog_last_count);
  use_hooks(alarm_raising_dump, nullptr);
  crash();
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

// One way for the process to end itself: what the child does (with the boot's
// handlers and the recording hooks installed), how it ends, the pieces its log shows
// in this order and the texts it must not show.
struct fatal_case {
  const char *name;
  void (*body)();
  int exit_status;
  int signal_number;
  std::vector<std::string> pieces;
  std::vector<std::string> absent;
};

fatal_case exit_signal_case(const char *name, void (*body)(), const std::string &number) {
  return {name,
          body,
          krel_exit_status_signal,
          0,
          {"\nSignal " + number + " caught.  Exiting.\n", "[crash_dump_hook]\n", "Stack backtrace raw addresses:\n",
           "\nShutting down.\n\n", "[signal_hook " + number + "]\n"},
          {}};
}

const std::string segv_headline = "\nSegmentation Fault...  strings are:\n";
const std::string graceful_tail = "\nAttempting to gracefully shut down...\n\n";
const std::string fpe_headline = "\nFloating point or divide by zero exception trapped.  Strings are:\n";
const std::string lag_headline = "\nServer lag detected, strings are:\n";
const std::string alarm_pieces[] = {"[dump raises the alarm]\n", "[dump goes on]\n"};

const fatal_case fatal_cases[] = {
    exit_signal_case("hangup", raise_signal<SIGHUP>, "1"),
    exit_signal_case("interrupt", raise_signal<SIGINT>, "2"),
    exit_signal_case("quit", raise_signal<SIGQUIT>, "3"),
    exit_signal_case("abort_signal", raise_signal<SIGABRT>, "6"),
    exit_signal_case("bus_error", raise_signal<SIGBUS>, "7"),
    exit_signal_case("terminate", raise_signal<SIGTERM>, "15"),
    exit_signal_case(
        "abort_call", [] { abort(); }, "6"),
    {"division_by_zero",
     divide_by_zero,
     krel_exit_status_fpe,
     0,
     {fpe_headline, "[crash_dump_hook]\n", "Attempting symbol print:\n", "\nShutting down.\n\n", "[signal_hook 8]\n"},
     {}},
    // The dump's backtrace names the function that faulted.
    {"segmentation_fault",
     crash_test_touch_forbidden_page,
     krel_exit_status_segv,
     0,
     {segv_headline, "[crash_dump_hook]\n", "Stack backtrace raw addresses:\n", "Attempting symbol print:\n",
      "crash_test_touch_forbidden_page", graceful_tail, "[signal_hook 11]\n"},
     {"Secondary"}},
    // The overflow of a stack: the handler runs on the thread's alternate stack.
    {"stack_overflow_on_the_main_thread",
     overflow_the_main_threads_stack,
     krel_exit_status_segv,
     0,
     {segv_headline, "[crash_dump_hook]\n", "Stack backtrace raw addresses:\n", graceful_tail, "[signal_hook 11]\n"},
     {"Secondary"}},
    {"stack_overflow_on_a_runtime_thread",
     overflow_a_threads_stack,
     krel_exit_status_segv,
     0,
     {segv_headline, "[crash_dump_hook]\n", "Stack backtrace raw addresses:\n", graceful_tail, "[signal_hook 11]\n"},
     {"Secondary"}},
    {"fault_during_the_segmentation_exit",
     [] {
       use_hooks(faulting_dump, nullptr);
       crash_test_touch_forbidden_page();
     },
     krel_exit_status_second_segv,
     0,
     {segv_headline, "[faulting dump]\n", "\nSecondary segmentation fault occurred...  strings are:\n",
      "[faulting dump]\n", "\nShutting down...\n\n"},
     {"[signal_hook"}},
    // A third fault takes the default action rather than running the handler again
    // without end.
    {"fault_inside_the_secondary_handler",
     [] {
       use_hooks(always_faulting_dump, nullptr);
       crash_test_touch_forbidden_page();
     },
     -1,
     SIGSEGV,
     {"\nSecondary segmentation fault occurred"},
     {}},
    {"segmentation_fault_with_the_alarm_in_its_dump",
     crash_with_alarm_in_dump<crash_test_touch_forbidden_page>,
     krel_exit_status_segv,
     0,
     {lag_headline, segv_headline, alarm_pieces[0], alarm_pieces[1], graceful_tail, "[signal_hook 11]\n"},
     {"Infinite loop"}},
    {"division_by_zero_with_the_alarm_in_its_dump",
     crash_with_alarm_in_dump<divide_by_zero>,
     krel_exit_status_fpe,
     0,
     {lag_headline, fpe_headline, alarm_pieces[0], alarm_pieces[1], "\nShutting down.\n\n", "[signal_hook 8]\n"},
     {"Infinite loop"}},
    {"terminate_with_the_alarm_in_its_dump",
     crash_with_alarm_in_dump<raise_signal<SIGTERM>>,
     krel_exit_status_signal,
     0,
     {lag_headline, "\nSignal 15 caught.  Exiting.\n", alarm_pieces[0], alarm_pieces[1], "\nShutting down.\n\n",
      "[signal_hook 15]\n"},
     {"Infinite loop"}},
    {"watchdog_after_120_seconds",
     [] { stall_for_seconds(120); },
     krel_exit_status_watchdog,
     0,
     {"\nServer lag detected, strings are:\n", "\nInfinite loop detected, strings are:\n",
      "[crash_dump_hook]\nStack backtrace raw addresses:\n", graceful_tail, "[signal_hook 14]\n"},
     {}},
    {"watchdog_after_119_seconds", [] { stall_for_seconds(119); }, child_returned, 0, {}, {"Infinite loop"}},
    {"watchdog_exit_that_hangs",
     [] {
       use_hooks(nullptr, hanging_signal_hook);
       stall_for_seconds(119);
       krel_test_clock_advance(1000000);
       raise(SIGALRM);
     },
     krel_exit_status_watchdog_stuck,
     0,
     {"\nInfinite loop detected, strings are:\n", "[alarm 10]\n", "\nSecondary infinite loop detected, strings are:\n",
      "[crash_dump_hook]\n", "\nShutting down.\n\n"},
     {"[signal_hook", "[hook returned]"}},
    {"fatal_exit_with_backtrace",
     [] { krel_fatal_exit(1); },
     1,
     0,
     {"Stack backtrace raw addresses:\n", "Attempting symbol print:\n"},
     {}},
    {"fatal_exit_without_backtrace", [] { krel_fatal_exit(0); }, 1, 0, {}, {"Stack backtrace"}},
};

class fatal_exit : public testing::TestWithParam<fatal_case> {};

TEST_P(fatal_exit, ends_with_its_status_and_dump) {
  static void (*body)();
  body = GetParam().body;
  child_outcome outcome = run_in_child([] {
    hook_recorder hooks;
    krel_install_signal_handlers();
    body();
  });
  EXPECT_EQ(outcome.exit_status, GetParam().exit_status) << outcome.log;
  EXPECT_EQ(outcome.signal_number, GetParam().signal_number);
  expect_in_order(outcome.log, GetParam().pieces);
  for (const std::string &text : GetParam().absent) EXPECT_EQ(outcome.log.find(text), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(paths, fatal_exit, testing::ValuesIn(fatal_cases),
                         [](const testing::TestParamInfo<fatal_case> &info) { return info.param.name; });

// One disposition of the boot: the handler and the flags it must have, and whether
// it writes a fatal dump, during which the watchdog's alarm and the exit signals
// must wait.
struct disposition_case {
  const char *name;
  int signal_number;
  void (*handler)(int);
  int flags;
  bool writes_fatal_dump;
};

const int held_during_fatal_dumps[] = {SIGALRM, SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGTERM, SIGBUS};

const disposition_case dispositions[] = {
    {"broken_pipe", SIGPIPE, SIG_IGN, 0, false},
    {"segmentation_fault", SIGSEGV, krel_segv_handler, SA_NODEFER | SA_ONSTACK, true},
    {"alarm", SIGALRM, krel_watchdog_handler, krel_watchdog_signal_flags, false},
    {"floating_point", SIGFPE, krel_fpe_handler, SA_ONSTACK, true},
    {"hangup", SIGHUP, krel_exit_signal_handler, SA_RESTART, true},
    {"interrupt", SIGINT, krel_exit_signal_handler, SA_RESTART, true},
    {"quit", SIGQUIT, krel_exit_signal_handler, SA_RESTART, true},
    {"abort", SIGABRT, krel_exit_signal_handler, SA_ONSTACK, true},
    {"terminate", SIGTERM, krel_exit_signal_handler, SA_RESTART, true},
    {"bus_error", SIGBUS, krel_exit_signal_handler, SA_ONSTACK, true},
    {"child", SIGCHLD, SIG_DFL, 0, false},
};

// The child's exit status: 0 when the disposition is as expected, else the first
// thing that differs.
enum disposition_fault { disposition_right, wrong_handler, missing_flags, signal_not_held };

int check_disposition(const disposition_case &expected) {
  struct sigaction action;
  sigaction(expected.signal_number, nullptr, &action);
  if (action.sa_handler != expected.handler) return wrong_handler;
  if ((action.sa_flags & expected.flags) != expected.flags) return missing_flags;
  if (!expected.writes_fatal_dump) return disposition_right;
  for (int held : held_during_fatal_dumps) {
    if (!sigismember(&action.sa_mask, held)) return signal_not_held;
  }
  return disposition_right;
}

class boot_disposition : public testing::TestWithParam<disposition_case> {};

TEST_P(boot_disposition, is_installed_with_its_handler_flags_and_mask) {
  static disposition_case expected;
  expected = GetParam();
  child_outcome outcome = run_in_child([] {
    krel_install_signal_handlers();
    _exit(check_disposition(expected));
  });
  EXPECT_EQ(outcome.exit_status, disposition_right);
}

INSTANTIATE_TEST_SUITE_P(signals, boot_disposition, testing::ValuesIn(dispositions),
                         [](const testing::TestParamInfo<disposition_case> &info) { return info.param.name; });

TEST(broken_pipe, is_ignored) {
  child_outcome outcome = run_in_child([] {
    krel_install_signal_handlers();
    int ends[2];
    if (pipe(ends) != 0) _exit(1);
    close(ends[0]);
    ssize_t written = write(ends[1], "x", 1);
    if (written != -1 || errno != EPIPE) _exit(2);
  });
  EXPECT_EQ(outcome.exit_status, child_returned);
  EXPECT_EQ(outcome.log, "");
}

}  // namespace
