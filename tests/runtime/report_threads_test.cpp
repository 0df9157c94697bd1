// Reports and log lines from several threads at once, while the main thread runs the
// scheduler and moves the log to another file or closes it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/event_scheduler.h"
#include "runtime/log_summary.h"
#include "runtime/logfile.h"
#include "runtime/report.h"
#include "runtime/test_clock.h"
#include "support/log_capture.h"
#include "support/log_lines.h"
#include "support/scratch_directory.h"

namespace {

constexpr int thread_count = 4;
constexpr int reports_per_thread = 400;

void report_from_thread(int k) {
  for (int i = 0; i < reports_per_thread; i++) {
    std::string text = "t" + std::to_string(k) + " " + std::to_string(i);
    notify_hook(text.c_str(), krel_log_softfail, krel_fac_core);
    if (i % 10 == 0) notify_hook(text.c_str(), krel_log_perf, krel_fac_bulk_allocate);
    if (i % 50 == 0) krel_log_line_pair("pair", text.c_str());
  }
}

// Of each kind a few lines a second are written whole and the rest counted: the whole
// lines and the counts together account for every report.
TEST(report_threads, lines_from_many_threads_stay_whole_and_none_is_lost) {
  report_state_guard state;
  scratch_directory scratch;
  krel_test_clock_install(1700000000LL * 1000000);
  log_capture first;
  std::string second = scratch.file("second");
  krel_global_logfile().warn = 0;
  krel_global_scheduler().run();

  std::vector<std::thread> threads;
  for (int k = 0; k < thread_count; k++) threads.emplace_back(report_from_thread, k);
  bool switched = false;
  for (int round = 0; round < 200; round++) {
    krel_global_scheduler().run();
    if (round == 20) switched = krel_global_logfile().open(second.c_str()) == 1;
    std::this_thread::yield();
  }
  for (std::thread &t : threads) t.join();
  krel_global_scheduler().run();
  krel_test_clock_advance(1000000);
  krel_log_summary_tick();
  krel_test_clock_uninstall();
  krel_global_logfile().warn = 1;
  ASSERT_TRUE(switched);

  const std::string log = first.text() + scratch.read_file("second");
  const std::regex report_line("krel_(core\\.softfail|bulk_allocate\\.perf) t[0-9]+ [0-9]+");
  const std::regex count_line(
      "Log: [0-9]+ more lines of this kind left out in one second, the first: "
      "krel_(core\\.softfail|bulk_allocate\\.perf) t[0-9]+ [0-9]+");
  std::map<std::string, int> seen;
  std::istringstream lines(log);
  std::string line;
  int stamped = 0;
  while (std::getline(lines, line)) {
    if (line.size() > 16 && line.substr(14, 2) == ": ") {
      EXPECT_EQ(14u, line.find_first_not_of("0123456789")) << line;
      EXPECT_EQ(0u, line.substr(16).rfind("pair t", 0)) << line;
      stamped++;
      continue;
    }
    EXPECT_TRUE(std::regex_match(line, report_line) || std::regex_match(line, count_line)) << line;
    EXPECT_EQ(1, ++seen[line]) << line;
  }
  EXPECT_EQ(thread_count * reports_per_thread / 50, stamped);
  EXPECT_EQ(log_lines_made(log, "krel_core.softfail t"), thread_count * reports_per_thread);
  EXPECT_EQ(log_lines_made(log, "krel_bulk_allocate.perf t"), thread_count * reports_per_thread / 10);
}

// Fills a pipe to the last byte, so that the next write to it blocks -> bytes written.
size_t fill_pipe(int fd) {
  fcntl(fd, F_SETFL, O_NONBLOCK);
  size_t filled = 0;
  char block[4096] = {};
  for (size_t size : {sizeof block, (size_t)1}) {
    for (ssize_t n; (n = write(fd, block, size)) > 0;) filled += (size_t)n;
  }
  fcntl(fd, F_SETFL, 0);
  return filled;
}

// A line still on its way into the descriptor when another thread closes the log must
// not find the number handed back to the system: reused by the next open, it would carry
// the line into somebody else's file or socket.
TEST(report_threads, closing_waits_for_a_write_still_using_the_descriptor) {
  int ends[2];
  ASSERT_EQ(0, pipe(ends));
  size_t filled = fill_pipe(ends[1]);
  krel_signal_safe_logfile log;
  log.fd.store(ends[1]);
  const std::string line = "late line\n";
  std::thread writer([&] { log.write(line.c_str()); });
  while (log.writers.load() == 0) std::this_thread::yield();
  std::atomic<bool> closed{false};
  std::thread closer([&] {
    log.close();
    closed = true;
  });
  while (log.fd.load() >= 0) std::this_thread::yield();
  // Time enough for a close that does not wait to have happened.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(closed.load());
  EXPECT_NE(-1, fcntl(ends[1], F_GETFD));

  std::string received;
  char chunk[4096];
  while (received.size() < filled + line.size()) {
    ssize_t n = read(ends[0], chunk, sizeof chunk);
    ASSERT_GT(n, 0);
    received.append(chunk, (size_t)n);
  }
  writer.join();
  closer.join();
  EXPECT_TRUE(closed.load());
  EXPECT_EQ(line, received.substr(filled));
  EXPECT_EQ(-1, fcntl(ends[1], F_GETFD));
  close(ends[0]);
}

}  // namespace
