// The log against targets that do not read: a pipe nobody reads (standard output into
// a pager), a FIFO whose reader holds it open and stalls, a terminal stopped by Ctrl+S,
// a FIFO without a reader, a full device, a directory and a missing one. Writing never
// waits for them: every line returns at once, what could not go out is counted, and once
// the target reads again the count comes first, in one line, before the next line. The
// flags of the standard output the program inherited stay as they were.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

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
  void TearDown() override {
    close_log_quietly();
    krel_logfile_take_write_failure();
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

}  // namespace
