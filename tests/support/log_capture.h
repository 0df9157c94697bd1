#pragma once
// Points the global log at something a test can read, and puts the log back as it
// was found (closed) at the end of the scope.
//
// file mode: a file in a scratch directory; text() is everything written so far.
// datagram mode: one end of a datagram socket pair; each write system call arrives as
// one datagram, so writes() shows how the log split its output into calls.
//
// report_state_guard keeps the debug level, the trace switch and mask and the notify
// hook of the test, and restores them when it ends.

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/report.h"
#include "support/scratch_directory.h"

class log_capture {
 public:
  enum mode { file, datagram };

  explicit log_capture(mode how = file);
  ~log_capture();
  log_capture(const log_capture &) = delete;
  log_capture &operator=(const log_capture &) = delete;

  // Everything the log wrote since the capture began.
  std::string text();
  // Datagram mode: the text of each write call, in order.
  std::vector<std::string> writes();

 private:
  void drain();

  mode how;
  scratch_directory scratch;
  int reader = -1;
  std::vector<std::string> received;
};

class report_state_guard {
 public:
  report_state_guard();
  ~report_state_guard();
  report_state_guard(const report_state_guard &) = delete;
  report_state_guard &operator=(const report_state_guard &) = delete;

 private:
  int32_t debug_level;
  int32_t trace_enabled;
  uint32_t trace_mask;
  krel_notify_fn hook;
};

// Opens (null: standard output) or closes the global log without the switch notices.
void open_log_quietly(const char *path);
void close_log_quietly();
// Opens the global log, quietly, on what fd is, as the program opens it on its standard
// output (descriptor 1 is fd for the moment).
void open_log_on(int fd);
// Drops the count of lines the global log left out, which it would write before its
// next line.
void forget_lines_left_out();

// Runs fn with the descriptor 1 of the process pointed at a scratch file, and
// returns what was written to it.
std::string capture_stdout(void (*fn)(void *), void *argument);
