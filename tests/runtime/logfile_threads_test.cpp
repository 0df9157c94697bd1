// Threads writing the log into a pipe that reads only now and then: every line arrives
// whole or is counted, and every count is written once. The count is taken by one
// writer alone, and given back when its line could not go out.
//
// The reader pauses far longer than the log waits for room, so each pause fills the
// pipe, runs a wait out and leaves lines out on several threads at once, however fast
// or slow the machine: a reader that kept up would take every line, and the count
// would never be written.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/logfile.h"
#include "support/log_capture.h"

namespace {

constexpr int writers = 4;
constexpr int lines_each = 3000;
// The writers rest now and then, so that their lines span several of the reader's
// pauses: the count is taken, written and given back round after round.
constexpr int lines_between_rests = 20;
constexpr auto writer_rest = std::chrono::milliseconds(1);
constexpr auto reader_pause = std::chrono::milliseconds(10 * krel_signal_safe_logfile::room_wait_ms);

std::string read_now(int fd) {
  std::string text;
  char buffer[65536];
  struct pollfd readable = {fd, POLLIN, 0};
  while (poll(&readable, 1, 0) > 0) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, (size_t)n);
  }
  return text;
}

TEST(logfile_threads, lines_arrive_whole_or_are_counted_once) {
  report_state_guard state;
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  fcntl(ends[1], F_SETPIPE_SZ, 4096);
  open_log_on(ends[1]);
  close(ends[1]);

  std::atomic<int> running{writers};
  std::vector<std::thread> threads;
  for (int t = 0; t < writers; t++) {
    threads.emplace_back([t, &running] {
      for (int i = 0; i < lines_each; i++) {
        char line[64];
        snprintf(line, sizeof line, "writer %d line %05d\n", t, i);
        krel_log_write(line);
        if (i % lines_between_rests == lines_between_rests - 1) std::this_thread::sleep_for(writer_rest);
      }
      running.fetch_sub(1);
    });
  }
  std::string text;
  while (running.load() > 0) {
    std::this_thread::sleep_for(reader_pause);
    text += read_now(ends[0]);
  }
  for (std::thread &thread : threads) thread.join();
  text += read_now(ends[0]);
  krel_log_write("end\n");
  text += read_now(ends[0]);
  close_log_quietly();
  close(ends[0]);

  static const std::regex numbered("writer [0-9] line [0-9]{5}");
  static const std::regex count_line(
      "Log: ([0-9]+) more lines left out while the log could not be written, the first: (.*)");
  std::istringstream lines(text);
  std::string line;
  int64_t arrived = 0;
  int64_t counted = 0;
  std::smatch match;
  while (std::getline(lines, line)) {
    if (std::regex_match(line, numbered)) {
      arrived++;
    } else if (std::regex_match(line, match, count_line)) {
      counted += std::stoll(match[1]);
    } else {
      EXPECT_EQ(line, "end");
    }
  }
  EXPECT_EQ(arrived + counted, (int64_t)writers * lines_each);
  EXPECT_GT(counted, 0);
}

}  // namespace
