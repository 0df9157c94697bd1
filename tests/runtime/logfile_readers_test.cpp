// The log against targets that do not read: a pipe nobody reads (standard output into
// a pager), a FIFO whose reader holds it open and stalls, a terminal stopped by Ctrl+S,
// a FIFO without a reader, a full device, a directory and a missing one. Writing never
// waits for them beyond one short wait a stall, what could not go out is counted, and
// once the target reads again the count comes first, in one line, before the next line.
// The flags of the standard output the program inherited stay as they were. A reader
// that does read, however much slower than the writer, gets every line of a burst.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "runtime/logfile.h"
#include "support/log_capture.h"
#include "support/report_recorder.h"
#include "support/scratch_directory.h"

namespace {

// More than the shrunk pipes and the terminal hold.
constexpr int lines_written = 2000;
constexpr int pipe_bytes = 4096;
// How long opening the log and the writes may take, however loaded the machine: a
// target that made them wait would hold them for ever.
constexpr auto write_limit = std::chrono::seconds(20);

std::string numbered_line(int i) {
  char line[64];
  snprintf(line, sizeof line, "line %04d of the log, which nobody reads\n", i);
  return line;
}

// Everything readable at fd now, waiting at most quiet_ms for more each time.
std::string read_all(int fd, int quiet_ms) {
  std::string text;
  char buffer[65536];
  struct pollfd readable = {fd, POLLIN, 0};
  while (poll(&readable, 1, quiet_ms) > 0) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, (size_t)n);
  }
  return text;
}

// What a case points the log at. open() opens the log on it -> whether the log opened;
// drain() reads what was written, letting the target read again; release() lets a log
// that waits for the target go on (a test that failed must still end); inherited() is
// the descriptor the program would have inherited as its standard output (-1: none).
class target {
 public:
  virtual ~target() = default;
  virtual bool open(scratch_directory &scratch) = 0;
  virtual std::string drain() { return std::string(); }
  virtual void release() { drain(); }
  virtual int inherited() const { return -1; }
};

// Standard output into a pipe of 4 KiB whose reader never reads.
class unread_pipe : public target {
 public:
  ~unread_pipe() override {
    close(reader);
    close(writer);
  }
  bool open(scratch_directory &) override {
    int ends[2];
    if (pipe(ends) != 0) return false;
    reader = ends[0];
    writer = ends[1];
    fcntl(writer, F_SETPIPE_SZ, pipe_bytes);
    open_log_on(writer);
    return krel_logfile_is_open();
  }
  std::string drain() override { return read_all(reader, 0); }
  int inherited() const override { return writer; }

  int reader = -1;
  int writer = -1;
};

// A FIFO named for the log, whose reader holds it open and stalls.
class stalled_fifo : public target {
 public:
  ~stalled_fifo() override { close(reader); }
  bool open(scratch_directory &scratch) override {
    const std::string path = scratch.file("fifo");
    if (mkfifo(path.c_str(), 0600) != 0) return false;
    reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    fcntl(reader, F_SETPIPE_SZ, pipe_bytes);
    open_log_quietly(path.c_str());
    return krel_logfile_is_open();
  }
  std::string drain() override { return read_all(reader, 0); }

  int reader = -1;
};

// Standard output a terminal whose output the player stopped (Ctrl+S).
class stopped_terminal : public target {
 public:
  ~stopped_terminal() override {
    close(terminal);
    close(master);
  }
  bool open(scratch_directory &) override {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
    terminal = ::open(ptsname(master), O_RDWR | O_NOCTTY);
    struct termios modes;
    if (terminal < 0 || tcgetattr(terminal, &modes) != 0) return false;
    // Lines arrive as written, without the terminal's line-end translation.
    cfmakeraw(&modes);
    tcsetattr(terminal, TCSANOW, &modes);
    tcflow(terminal, TCOOFF);
    open_log_on(terminal);
    return krel_logfile_is_open();
  }
  std::string drain() override {
    tcflow(terminal, TCOON);
    // The terminal hands written bytes on to its master side a moment later.
    return read_all(master, 500);
  }
  int inherited() const override { return terminal; }

  int master = -1;
  int terminal = -1;
};

// A path that cannot be opened or written.
class named_path : public target {
 public:
  explicit named_path(std::function<std::string(scratch_directory &)> make) : make(std::move(make)) {}
  bool open(scratch_directory &scratch) override {
    const std::string path = make(scratch);
    open_log_quietly(path.c_str());
    return krel_logfile_is_open();
  }

  std::function<std::string(scratch_directory &)> make;
};

// A FIFO named for the log that nobody opened for reading.
class lonely_fifo : public target {
 public:
  ~lonely_fifo() override { close(reader); }
  bool open(scratch_directory &scratch) override {
    path = scratch.file("lonely");
    if (mkfifo(path.c_str(), 0600) != 0) return false;
    open_log_quietly(path.c_str());
    return krel_logfile_is_open();
  }
  // An opener that waits for a reader gets one.
  void release() override {
    if (reader < 0) reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  }

  std::string path;
  int reader = -1;
};

struct target_case {
  const char *name;
  std::function<std::unique_ptr<target>()> make;
  bool opens;
  // The error the window is told of, 0 for none.
  int failure;
  // Whether the target reads again, so that the count goes out.
  bool drains;
};

const target_case cases[] = {
    {"unread pipe", [] { return std::make_unique<unread_pipe>(); }, true, 0, true},
    {"stalled FIFO", [] { return std::make_unique<stalled_fifo>(); }, true, 0, true},
    {"stopped terminal", [] { return std::make_unique<stopped_terminal>(); }, true, 0, true},
    {"full device", [] { return std::make_unique<named_path>([](scratch_directory &) { return "/dev/full"; }); }, true,
     ENOSPC, false},
    {"FIFO without reader", [] { return std::make_unique<lonely_fifo>(); }, false, 0, false},
    {"directory", [] { return std::make_unique<named_path>([](scratch_directory &s) { return s.path(); }); }, false, 0,
     false},
    {"missing directory",
     [] { return std::make_unique<named_path>([](scratch_directory &s) { return s.file("missing/log"); }); }, false, 0,
     false},
};

// The numbers of the whole numbered lines in text, each on a line of its own; a line
// that is neither numbered nor a count fails the test.
int numbered_lines_in(const std::string &text, const std::string &name) {
  static const std::regex numbered("line [0-9]{4} of the log, which nobody reads");
  std::istringstream lines(text);
  std::string line;
  int whole = 0;
  while (std::getline(lines, line)) {
    if (std::regex_match(line, numbered)) {
      whole++;
    } else {
      ADD_FAILURE() << name << ": a line torn or glued: '" << line << "'";
    }
  }
  return whole;
}

class logfile_readers : public testing::Test {
 protected:
  // The lines a case left out stay counted in the log: the next test would find their
  // count line before its own lines.
  void TearDown() override {
    close_log_quietly();
    krel_logfile_take_write_failure();
    forget_lines_left_out();
  }

  report_state_guard state;
  // The log's own failure reports stay out of the log under test.
  report_recorder reports;
};

// Runs step on a thread of its own -> whether it was done within the limit. When it was
// not, the target is released until it is, so that the test ends.
bool bounded(target *at, const std::function<void()> &step) {
  auto running = std::async(std::launch::async, step);
  if (running.wait_for(write_limit) == std::future_status::ready) return true;
  while (running.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) at->release();
  return false;
}

void write_lines() {
  for (int i = 0; i < lines_written; i++) krel_log_write(numbered_line(i).c_str());
}

TEST_F(logfile_readers, a_target_that_does_not_read_never_holds_the_writer) {
  for (const target_case &c : cases) {
    SCOPED_TRACE(c.name);
    scratch_directory scratch;
    close_log_quietly();
    std::unique_ptr<target> at = c.make();
    bool opened = false;
    if (!bounded(at.get(), [&] { opened = at->open(scratch); })) {
      ADD_FAILURE() << "opening the log waited";
      continue;
    }
    ASSERT_EQ(opened, c.opens);
    if (!c.opens) {
      EXPECT_EQ(krel_logfile_get_path(), nullptr);
      continue;
    }
    const int64_t counted_before = krel_global_logfile().file.drops.pending();
    if (!bounded(at.get(), write_lines)) {
      ADD_FAILURE() << "the writes waited";
      continue;
    }
    // The inherited descriptor, made blocking, stays so: the shell shares it.
    if (at->inherited() >= 0) {
      EXPECT_EQ(fcntl(at->inherited(), F_GETFL) & O_NONBLOCK, 0);
    }
    EXPECT_EQ(krel_logfile_take_write_failure(), c.failure);
    EXPECT_EQ(krel_logfile_take_write_failure(), 0);
    const int64_t counted = krel_global_logfile().file.drops.pending() - counted_before;
    if (!c.drains) {
      EXPECT_EQ(counted, lines_written);
      continue;
    }
    EXPECT_GT(counted, 0);
    const int arrived = numbered_lines_in(at->drain(), c.name);
    EXPECT_EQ(arrived + counted, lines_written);
    krel_log_write("after\n");
    const std::string after = at->drain();
    std::string first = numbered_line(arrived);
    first.pop_back();
    EXPECT_EQ(after, "Log: " + std::to_string(counted) +
                         " more lines left out while the log could not be written, the first: " + first + "\nafter\n");
  }
}

// A line longer than the room left goes out in part; the rest cannot follow, so the
// line is cut, counted, and the next line does not glue on to it.
TEST_F(logfile_readers, a_line_cut_short_is_counted_and_the_next_starts_on_a_line_of_its_own) {
  scratch_directory scratch;
  unread_pipe at;
  ASSERT_TRUE(at.open(scratch));
  const std::string long_line = std::string(3 * pipe_bytes, 'x') + "\n";
  ASSERT_TRUE(bounded(&at, [&] { krel_log_write(long_line.c_str()); }));
  EXPECT_EQ(at.drain(), std::string(pipe_bytes, 'x'));
  krel_log_write("after\n");
  EXPECT_EQ(at.drain(), "\nLog: 1 more lines left out while the log could not be written, the first: " +
                            std::string(200, 'x') + "... (" + std::to_string(3 * pipe_bytes) + " bytes)\nafter\n");
}

// The numbered lines in text and the lines that its count lines say were left out.
struct arrival {
  int numbered = 0;
  int64_t counted = 0;
};

arrival arrivals_in(const std::string &text) {
  static const std::regex numbered("line [0-9]{4} of the log, which nobody reads");
  static const std::regex count_line("Log: ([0-9]+) more lines left out while the log could not be written, .*");
  std::istringstream lines(text);
  std::string line;
  std::smatch match;
  arrival seen;
  while (std::getline(lines, line)) {
    if (std::regex_match(line, numbered)) {
      seen.numbered++;
    } else if (std::regex_match(line, match, count_line)) {
      seen.counted += std::stoll(match[1]);
    } else if (line != "after") {
      ADD_FAILURE() << "a line torn or glued: '" << line << "'";
    }
  }
  return seen;
}

// A thread at the far end of a pipe of pipe_size bytes that reads chunk bytes at most
// a call (at least a page: each read makes room for the writer) and waits in the read
// for more, until the pipe is closed. It notes the longest time it was away while the
// writer may have waited for it: from the start of a read to the end of the next one
// when that one found the pipe full, which is at least the time between their takes
// (a loaded machine may not let it run).
class steady_reader {
 public:
  steady_reader(int fd, int pipe_size, size_t chunk) : fd(fd), pipe_size(pipe_size), chunk(chunk) {}
  ~steady_reader() {
    if (reading.joinable()) reading.join();
    close(fd);
  }
  void start() {
    std::promise<void> running;
    std::future<void> started = running.get_future();
    reading = std::thread([this, &running] { read_until_closed(&running); });
    started.wait();
  }
  // Waits for the pipe's close -> everything read.
  std::string finish() {
    if (reading.joinable()) reading.join();
    return text;
  }
  std::chrono::steady_clock::duration longest_away = {};

 private:
  void read_until_closed(std::promise<void> *running) {
    // A write finds no room when every page of the pipe is in use and the last one has
    // no room for it: each page then holds all but the end a write of a count line and
    // a line could not fill, less than 512 bytes.
    const int full = pipe_size - pipe_size / pipe_bytes * 512;
    std::string buffer(chunk, 0);
    auto last_began = std::chrono::steady_clock::now();
    running->set_value();
    for (;;) {
      const auto began = std::chrono::steady_clock::now();
      const ssize_t n = read(fd, buffer.data(), chunk);
      if (n <= 0) break;
      const auto ended = std::chrono::steady_clock::now();
      // What the pipe held when this read took from it, or more (the writer may have
      // added since).
      int left = 0;
      ioctl(fd, FIONREAD, &left);
      if (n + left >= full) longest_away = std::max(longest_away, ended - last_began);
      text.append(buffer.data(), (size_t)n);
      last_began = began;
    }
  }

  int fd;
  int pipe_size;
  size_t chunk;
  std::string text;
  std::thread reading;
};

struct reader_case {
  const char *name;
  int pipe_size;
  size_t chunk;
};

// Both slower than the writer, who fills the pipe between their turns.
const reader_case steady_readers[] = {
    {"a pipe of one page, read whole at each turn as cat reads", pipe_bytes, 128 * 1024},
    {"a pipe of four pages, read a page at a time", 4 * pipe_bytes, pipe_bytes},
};

// Each time the reader takes a turn the writer finds room within its short wait, so
// nothing is left out. A line may be left out only when the reader was away for the
// whole wait, when the machine did not let it run: such a burst shows nothing, and a
// few more are tried. Every line still arrives or is counted.
TEST_F(logfile_readers, a_reader_that_reads_slowly_but_steadily_loses_no_line_of_a_burst) {
  constexpr int bursts_shown = 2;
  constexpr int bursts_tried = 8;
  const auto wait = std::chrono::milliseconds(krel_signal_safe_logfile::room_wait_ms);
  for (const reader_case &c : steady_readers) {
    SCOPED_TRACE(c.name);
    int shown = 0;
    for (int burst = 0; burst < bursts_tried && shown < bursts_shown; burst++) {
      int ends[2];
      ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
      fcntl(ends[1], F_SETPIPE_SZ, c.pipe_size);
      steady_reader reader(ends[0], c.pipe_size, c.chunk);
      open_log_on(ends[1]);
      close(ends[1]);
      ASSERT_TRUE(krel_logfile_is_open());
      const int64_t counted_before = krel_global_logfile().file.drops.pending();
      reader.start();
      // The reader reads: nothing to release.
      auto step = std::async(std::launch::async, write_lines);
      EXPECT_EQ(step.wait_for(write_limit), std::future_status::ready) << "the writes waited";
      step.wait();
      const int64_t counted = krel_global_logfile().file.drops.pending() - counted_before;
      close_log_quietly();
      forget_lines_left_out();
      const arrival seen = arrivals_in(reader.finish());
      EXPECT_EQ(seen.numbered + seen.counted + counted, lines_written);
      if (reader.longest_away >= wait) continue;
      shown++;
      EXPECT_EQ(seen.numbered, lines_written);
    }
    if (shown == 0) std::cout << c.name << ": the machine kept the reader away in every burst\n";
  }
}

// A reader that stopped costs each stall one short wait, not one a line: the burst that
// stalls it takes far less than a wait in every twentieth line would. When it reads
// again, the stall ends, and the next one is no dearer. Every line arrives or is counted.
TEST_F(logfile_readers, a_stopped_reader_costs_one_short_wait_a_stall) {
  constexpr int stalls = 3;
  const auto wait = std::chrono::milliseconds(krel_signal_safe_logfile::room_wait_ms);
  scratch_directory scratch;
  unread_pipe at;
  ASSERT_TRUE(at.open(scratch));
  std::string arrived;
  for (int stall = 0; stall < stalls; stall++) {
    SCOPED_TRACE(stall);
    const auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(bounded(&at, write_lines));
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_LT(took, wait * (lines_written / 20));
    arrived += at.drain();
  }
  krel_log_write("after\n");
  arrived += at.drain();
  const arrival seen = arrivals_in(arrived);
  EXPECT_GT(seen.counted, 0);
  EXPECT_EQ(seen.numbered + seen.counted, stalls * lines_written);
  EXPECT_EQ(krel_global_logfile().file.drops.pending(), 0);
}

}  // namespace
