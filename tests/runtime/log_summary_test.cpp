// Repeated log lines of one kind: the first few of a second written whole, the rest
// counted and the count written once the second is over (at the per-second tick or
// before the next line of the kind), while lines of other kinds, reports included, keep
// their own allowance. The test clock stands for the seconds.

#include "runtime/log_summary.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <csignal>
#include <ctime>
#include <string>

#include "runtime/logfile.h"
#include "runtime/process_exit.h"
#include "runtime/report.h"
#include "runtime/signal_handlers.h"
#include "runtime/test_clock.h"
#include "runtime/watchdog.h"
#include "support/child_process.h"
#include "support/hook_recorder.h"
#include "support/log_capture.h"

namespace {

constexpr int64_t start_useconds = 1700000000LL * 1000000;

size_t count_of(const std::string &text, const std::string &piece) {
  size_t count = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) count++;
  return count;
}

// Lines that begin with start.
size_t lines_of(const std::string &text, const std::string &start) {
  return count_of("\n" + text, "\n" + start);
}

const std::string warning = "process_nonbracket_ansi_code() - got unhandled code";

class log_summary_test : public testing::Test {
 protected:
  void SetUp() override { krel_test_clock_install(start_useconds); }
  void TearDown() override { krel_test_clock_uninstall(); }

  // A stray escape's warning, as the display writes it for every one.
  static void stray_escape(int code) {
    krel_log_printf("process_nonbracket_ansi_code() - got unhandled code %d.\n", code);
  }

  report_state_guard state;
  log_capture log;
};

TEST_F(log_summary_test, a_flood_of_one_warning_is_counted_and_others_still_show) {
  for (int i = 0; i < 1000; i++) {
    stray_escape(40 + i % 50);
    if (i == 500) krel_log_printf("Warning in krel_mw::process_tagged_data(), no handler for tag '%s'.\n", "foo");
  }
  std::string text = log.text();
  EXPECT_EQ(lines_of(text, warning), (size_t)krel_log_summary_shown);
  EXPECT_EQ(count_of(text, "no handler for tag 'foo'."), 1u);
  EXPECT_EQ(count_of(text, "left out"), 0u);

  // The second is over: the tick writes the count, quoting the first line left out.
  krel_test_clock_advance(1000000);
  krel_log_summary_tick();
  text = log.text();
  EXPECT_NE(text.find("Log: 980 more lines of this kind left out in one second, the first: "
                      "process_nonbracket_ansi_code() - got unhandled code 60.\n"),
            std::string::npos)
      << text;
  // Counted once: a later tick has nothing more to say.
  krel_log_summary_tick();
  EXPECT_EQ(count_of(log.text(), "left out"), 1u);

  // The next second shows the first few again.
  for (int i = 0; i < 2 * krel_log_summary_shown; i++) stray_escape(65);
  EXPECT_EQ(lines_of(log.text(), warning), 2u * krel_log_summary_shown);
}

TEST_F(log_summary_test, the_count_comes_before_the_next_line_of_its_kind_after_the_second) {
  for (int i = 0; i < krel_log_summary_shown + 3; i++) stray_escape(65);
  krel_test_clock_advance(1500000);
  stray_escape(66);
  const std::string text = log.text();
  const size_t count = text.find("Log: 3 more lines of this kind left out in one second");
  ASSERT_NE(count, std::string::npos) << text;
  EXPECT_NE(text.find("got unhandled code 66.", count), std::string::npos) << text;
}

// Reports share one format; their texts up to the first quote or digit tell them apart.
TEST_F(log_summary_test, reports_of_different_texts_are_different_kinds) {
  for (int i = 0; i < 200; i++)
    notify_hook("krel_client_system_config::set_uuid() - final uuid 'abc'", krel_log_info, krel_fac_client_configdir);
  notify_hook("Error in krel_signal_safe_logfile::write(), write failed.", krel_log_softfail, krel_fac_sigsafe_logfile);
  const std::string text = log.text();
  EXPECT_EQ(count_of(text, "final uuid 'abc'"), (size_t)krel_log_summary_shown);
  EXPECT_EQ(count_of(text, "write failed."), 1u);
}

// Server text of every length and byte: the count line stays one bounded line.
TEST_F(log_summary_test, the_quoted_line_in_a_count_is_bounded_and_printable) {
  const std::string name = "\x1b]0;owned\x07" + std::string(5000, 'n');
  for (int i = 0; i <= krel_log_summary_shown; i++)
    krel_log_printf("Warning in somewhere(), name '%s'.\n", name.c_str());
  krel_test_clock_advance(1000000);
  krel_log_summary_tick();
  const std::string text = log.text();
  const size_t count = text.find("Log: 1 more lines");
  ASSERT_NE(count, std::string::npos);
  const std::string line = text.substr(count, text.find('\n', count) - count);
  EXPECT_LT(line.size(), 400u);
  EXPECT_EQ(line.find('\x1b'), std::string::npos);
  EXPECT_NE(line.find("Warning in somewhere(), name '.]0;owned.nnn"), std::string::npos) << line;
}

// The lines of one kind held back in the last second before the process ends are
// counted on every way out: the planned end, a fatal signal, the watchdog's end, also
// when the signal comes while the summary's lock is held or the first line left out is
// being formatted. Each child writes 50 warnings of one kind within a second and then
// leaves.

// One call site, so one kind.
void flood_line(const char *text) {
  krel_log_printf("Warning in flood(), line %s.\n", text);
}

void flood(int lines) {
  for (int i = 0; i < lines; i++) {
    char number[16];
    krel_format_int(number, i);
    flood_line(number);
  }
}

char *forbidden_page() {
  return static_cast<char *>(mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
}

void touch_forbidden_page() {
  *(volatile char *)forbidden_page() = 1;
}

// A deadlock fails the test rather than hang it: the child ends by SIGUSR1, which is
// not held back while a fatal handler runs, as the alarm is.
void end_a_hang_after_seconds(int seconds) {
  struct sigevent event = {};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = SIGUSR1;
  timer_t timer;
  if (timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) _exit(90);
  struct itimerspec due = {};
  due.it_value.tv_sec = seconds;
  timer_settime(timer, 0, &due, nullptr);
}

void watchdog_end() {
  krel_watchdog_pass();
  for (;;) {
    krel_test_clock_advance(krel_watchdog_period_useconds);
    krel_watchdog_step();
  }
}

struct way_out {
  const char *name;
  void (*leave)();
  int exit_status;
  const char *count;
};

const char flood_count[] =
    "Log: 30 more lines of this kind left out in one second, the first: Warning in flood(), line 20.\n";

const way_out ways_out[] = {
    {"exit", [] { krel_exit_process(0); }, 0, flood_count},
    {"fatal_exit", [] { krel_fatal_exit(0); }, 1, flood_count},
    {"terminate", [] { raise(SIGTERM); }, krel_exit_status_signal, flood_count},
    {"segmentation_fault", touch_forbidden_page, krel_exit_status_segv, flood_count},
    {"watchdog", watchdog_end, krel_exit_status_watchdog, flood_count},
    {"terminate_while_the_lock_is_held", [] { krel_log_summary_call_locked([] { raise(SIGTERM); }); },
     krel_exit_status_signal, flood_count},
    {"fault_formatting_the_first_line_left_out", [] { flood_line(forbidden_page()); }, krel_exit_status_segv,
     "Log: 1 more lines of this kind left out in one second, the first: (not yet kept)\n"},
};

class log_summary_way_out : public testing::TestWithParam<way_out> {};

TEST_P(log_summary_way_out, writes_the_due_count) {
  static void (*leave)();
  leave = GetParam().leave;
  const bool first_line_faults = GetParam().count != flood_count;
  child_outcome outcome = run_in_child([first_line_faults] {
    hook_recorder hooks;
    krel_install_signal_handlers();
    end_a_hang_after_seconds(30);
    krel_test_clock_install(start_useconds);
    flood(first_line_faults ? krel_log_summary_shown : 50);
    leave();
  });
  EXPECT_EQ(outcome.exit_status, GetParam().exit_status) << outcome.log;
  EXPECT_EQ(lines_of(outcome.log, "Warning in flood()"), (size_t)krel_log_summary_shown) << outcome.log;
  EXPECT_EQ(count_of(outcome.log, GetParam().count), 1u) << outcome.log;
  EXPECT_EQ(count_of(outcome.log, "left out"), 1u) << outcome.log;
}

INSTANTIATE_TEST_SUITE_P(ends, log_summary_way_out, testing::ValuesIn(ways_out),
                         [](const testing::TestParamInfo<way_out> &info) { return info.param.name; });

}  // namespace
