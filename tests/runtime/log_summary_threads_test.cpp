// The flush of a process ending in a signal handler reads the summary without its lock
// while other threads go on logging: every count line it writes is whole, its quote is
// a line of the kind or names the first one as not yet kept, and no count is lost (one
// may come twice).

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "runtime/log_summary.h"
#include "runtime/logfile.h"
#include "runtime/report.h"
#include "runtime/test_clock.h"
#include "support/log_capture.h"

namespace {

constexpr int windows = 1000;
constexpr int lines_per_window = krel_log_summary_shown + 5;

// What the lines of a window carry: a copy torn between two windows does not match.
std::string filler(int window) {
  return std::string(20 + window % 64, (char)('a' + window % 26));
}

// Each window of the test clock: the lines shown whole, then five left out.
void churn() {
  for (int window = 0; window < windows; window++) {
    const std::string text = filler(window);
    for (int i = 0; i < lines_per_window; i++)
      krel_log_printf("Warning in churn(), window %d: %s\n", window, text.c_str());
    krel_test_clock_advance(1000001);
  }
}

// A line of the churn, whole: its text is its window's.
bool whole_churn_line(const std::string &line) {
  std::smatch match;
  static const std::regex churn_line("Warning in churn\\(\\), window ([0-9]+): ([a-z]+)");
  return std::regex_match(line, match, churn_line) && match[2] == filler(std::stoi(match[1]));
}

TEST(log_summary_threads, the_flush_without_the_lock_writes_whole_counts_while_lines_come) {
  report_state_guard state;
  krel_test_clock_install(1700000000LL * 1000000);
  log_capture log;
  std::atomic<bool> done{false};
  std::thread flusher([&done] {
    while (!done.load()) krel_log_summary_flush_in_signal();
  });
  churn();
  done.store(true);
  flusher.join();
  krel_log_summary_flush();

  const std::regex count_line("Log: ([0-9]+) more lines of this kind left out in one second, the first: (.*)");
  std::istringstream lines(log.text());
  std::string line;
  long long counted = 0;
  size_t whole = 0;
  size_t not_kept = 0;
  while (std::getline(lines, line)) {
    std::smatch match;
    if (std::regex_match(line, match, count_line)) {
      counted += std::stoll(match[1]);
      const std::string quote = match[2];
      if (quote == "(not yet kept)") {
        not_kept++;
      } else {
        ASSERT_TRUE(whole_churn_line(quote)) << line;
      }
    } else {
      ASSERT_TRUE(whole_churn_line(line)) << line;
      whole++;
    }
  }
  EXPECT_EQ(whole, (size_t)windows * krel_log_summary_shown);
  EXPECT_GE(counted, (long long)windows * (lines_per_window - krel_log_summary_shown));
  RecordProperty("count lines not yet kept", (int)not_kept);
  krel_test_clock_uninstall();
}

}  // namespace
