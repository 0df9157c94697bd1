#pragma once
// The one process-wide log. Every line is a single writev(2) (or send) call on one
// descriptor, so lines of different threads never interleave and signal handlers and
// crash dumps may log. It writes to standard output from its first write until a
// file is opened.
//
// Writing never waits for a reader: a pipe, a FIFO or a terminal that stops reading
// (a pager, Ctrl+S) would otherwise hold the main loop and the signal handlers with it.
// Anything but a regular file is written through a descriptor of the log's own with
// O_NONBLOCK: a file named for the log is opened so, and standard output is opened
// afresh through /proc/self/fd/1, so that the flags of the description the program
// inherited (often a terminal shared with the shell) never change. A socket is written
// with MSG_DONTWAIT; where no descriptor of its own can be had, a poll comes before each
// write. A full target is given a short bounded wait for room (a reader that reads
// takes a burst whole, as `vellmora | tee game.log` expects); when that wait runs out
// the target is stalled, and until a write goes through again each line that finds no
// room is left out at once, so a reader that stopped costs one short wait per stall.
// A line left out is counted (krel_log_drops); a line of which only a part went out is
// finished within a short bounded wait, else cut, and the next line begins on a line
// of its own. Regular files are written as they always were: a disk does not stop
// reading.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "runtime/log_drops.h"
#include "runtime/string_buffer.h"

// A log descriptor that needs no heap and no standard I/O. Writing takes no lock:
// the descriptor and the failure flag are atomic, and the nesting depth is counted
// per thread. Opening and closing are left to the owner's lock; closing waits for the
// writes of other threads that may still be using the descriptor.
class krel_signal_safe_logfile {
 public:
  // How the descriptor is written without waiting for its reader.
  enum write_kind : int32_t {
    // writev: a description of the log's own with O_NONBLOCK, or a regular file.
    plain_write,
    // send with MSG_DONTWAIT: a socket, whose description is shared.
    socket_send,
    // poll first, then writev: a shared description of anything else.
    polled_write,
  };

  // Opens path without waiting (a FIFO without a reader is refused). Its links are
  // followed by the program's own walk (path_resolution.h): one that another user
  // planted in a shared directory, on the way to a directory or at the last name, fails
  // the open.
  int open(const char *path);
  int open_stdout();
  void close();
  int write(const char *text);
  // Writes the pieces with one system call, so that they stay one line.
  int write_parts(const char *const *parts, int count);
  int write_int(int32_t n);
  int write_hex(uint64_t v);
  // Writes the symbolised frames (backtrace_symbols_fd) to the descriptor.
  void write_symbols(void *const *frames, int count);

  static constexpr int max_parts = 8;
  static constexpr int recursion_limit = 25;
  // How long a line may wait for room in a full target before it is left out, once
  // per stall: long enough for a reader that reads to take its turn on a loaded
  // machine, short enough that the game does not notice one.
  static constexpr int room_wait_ms = 5;
  // How long a line of which a part went out may wait for the rest.
  static constexpr int rest_wait_ms = 20;

  std::atomic<int32_t> fd{-1};
  // Nesting depth of the writes in progress on this thread.
  static thread_local int32_t depth;
  std::atomic<int32_t> write_failed{0};
  int32_t is_stdout = 0;
  // System calls on the descriptor in progress, on all threads.
  std::atomic<int32_t> writers{0};
  std::atomic<int32_t> kind{plain_write};
  // A line was cut short: the next one starts with a line feed.
  std::atomic<int32_t> line_cut{0};
  // A wait for room ran out: lines that find no room are left out without waiting
  // until a write goes through again.
  std::atomic<int32_t> stalled{0};
  // The error of the first failed write after a success, until the main loop has
  // shown it (krel_logfile_take_write_failure); 0 for none.
  std::atomic<int32_t> failure_unshown{0};
  krel_log_drops drops;

 private:
  int take_descriptor(int new_fd, int32_t new_is_stdout, int32_t new_kind);
  void count_failure(const struct iovec *pieces, int count, int error);
  int begin_use();
  void end_use();
  void release_descriptor(int old_fd);
};

// Writes go straight to the descriptor; opening, closing, the automatic open and the
// path buffers are guarded by one lock (recursive, because a report raised while
// switching writes to the log again).
class krel_logfile {
 public:
  ~krel_logfile();
  int write(const char *text);
  int write_parts(const char *const *parts, int count);
  int write_int(int32_t n);
  int write_hex(uint64_t v);
  int open(const char *path);
  int close();
  int auto_open();
  void set_auto_open_path(const char *path);
  const char *get_auto_open_path();
  const char *get_path();

  int32_t warn = 1;
  krel_signal_safe_logfile file;
  krel_string_buffer path;
  krel_string_buffer auto_open_path;

 private:
  bool ensure_open();
  void write_switch_notice(int was_stdout);

  std::recursive_mutex lock;
};

// The global log. It lives until the process ends (it is never destroyed, so that
// threads still running at exit may log).
krel_logfile &krel_global_logfile();

int krel_log_write(const char *text);
int krel_log_write_int(int32_t n);
int krel_log_write_hex(uint64_t v);
// Time-stamped lines, each written with one system call.
void krel_log_line(const char *text);
void krel_log_line_pair(const char *first, const char *second);
int krel_logfile_open(const char *path);
int krel_logfile_close();
int krel_logfile_is_open();
const char *krel_logfile_get_path();
// The error (errno) of the first failed write after a success, once -> 0 when there
// was none since the last call. Main thread: the window says it once.
int krel_logfile_take_write_failure();
// The local time as 14 digits YYYYMMDDhhmmss, terminated (out holds at least 15 bytes).
void krel_log_timestamp(char *out);

// printf-style debug output, formatted into 10240 bytes; callers gate it themselves.
void krel_log_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
int krel_log_dump_text(const char *bytes, int count);

// Signal-safe number formatting (no heap, no stdio, no locale). out holds at least
// 12 bytes for an int and 19 for a hex value.
void krel_format_int(char *out, int32_t n);
void krel_format_hex(char *out, uint64_t v);

// Writes the stack backtrace through the signal-safe writers.
void krel_log_backtrace();
// Writes the given frames as the backtrace does: raw addresses up to the first null
// one, then all frames symbolised.
void krel_log_backtrace_frames(void *const *frames, int count);
// Resolves the backtrace machinery ahead of time so that the first crash dump does
// not load it inside a signal handler.
void krel_log_backtrace_prepare();
// Ends the process with status 1 (krel_exit_process), after a backtrace when
// with_backtrace is 1.
[[noreturn]] void krel_fatal_exit(int with_backtrace);
