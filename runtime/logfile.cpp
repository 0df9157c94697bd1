#include "runtime/logfile.h"

#include <execinfo.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "runtime/clock.h"
#include "runtime/log_summary.h"
#include "runtime/process_exit.h"
#include "runtime/report.h"

thread_local int32_t krel_signal_safe_logfile::depth = 0;

namespace {

constexpr int backtrace_frame_limit = 256;
constexpr int printf_buffer_size = 10240;

// Keeps the null-filename report from nesting (the report itself writes to the log).
thread_local int32_t null_filename_reporting = 0;

// System calls on a log descriptor in progress on this thread: more than one only when
// a signal handler interrupted one.
thread_local int32_t using_here = 0;

const char *or_null_text(const char *text) {
  return text ? text : "(null)";
}

char *write_decimal_digits(char *out, uint32_t v) {
  if (v >= 10) out = write_decimal_digits(out, v / 10);
  *out++ = (char)('0' + v % 10);
  return out;
}

void report_write_failure() {
  notify_hook("Error in krel_signal_safe_logfile::write(), write failed.", krel_log_softfail, krel_fac_sigsafe_logfile);
}

}  // namespace

void krel_format_int(char *out, int32_t n) {
  uint32_t magnitude = (uint32_t)n;
  if (n < 0) {
    *out++ = '-';
    magnitude = 0u - magnitude;
  }
  out = write_decimal_digits(out, magnitude);
  *out = 0;
}

void krel_format_hex(char *out, uint64_t v) {
  static const char digits[] = "0123456789abcdef";
  *out++ = '0';
  *out++ = 'x';
  int shift = 60;
  while (shift > 0 && ((v >> shift) & 0xf) == 0) shift -= 4;
  for (; shift >= 0; shift -= 4) *out++ = digits[(v >> shift) & 0xf];
  *out = 0;
}

int krel_signal_safe_logfile::open(const char *new_path) {
  if (!new_path) {
    if (!null_filename_reporting) {
      null_filename_reporting = 1;
      notify_hook("Error in krel_signal_safe_logfile::open(), NULL filename.", krel_log_sanity,
                  krel_fac_sigsafe_logfile);
      null_filename_reporting = 0;
    }
    return 0;
  }
  return take_descriptor(::open(new_path, O_WRONLY | O_CREAT | O_APPEND, 0644), 0);
}

int krel_signal_safe_logfile::open_stdout() {
  return take_descriptor(::dup(STDOUT_FILENO), 1);
}

// Writers on other threads read the descriptor number without a lock, so a switch
// moves the new file onto the number in use (dup2 replaces it in one step) instead
// of closing it first: a write then lands in the old file or the new one, never in
// a closed or reused descriptor.
int krel_signal_safe_logfile::take_descriptor(int new_fd, int32_t new_is_stdout) {
  is_stdout = 0;
  if (new_fd < 0) {
    close();
    return 0;
  }
  int old_fd = fd.load();
  if (old_fd >= 0 && old_fd != new_fd && ::dup2(new_fd, old_fd) == old_fd) {
    ::close(new_fd);
  } else {
    fd.store(new_fd);
    if (old_fd >= 0 && old_fd != new_fd) release_descriptor(old_fd);
  }
  is_stdout = new_is_stdout;
  return 1;
}

void krel_signal_safe_logfile::close() {
  is_stdout = 0;
  int old_fd = fd.exchange(-1);
  if (old_fd >= 0) release_descriptor(old_fd);
}

// The count goes up before the descriptor is read, and the closer takes the
// descriptor away before it reads the count, so one of the two always sees the other.
int krel_signal_safe_logfile::begin_use() {
  writers.fetch_add(1);
  using_here++;
  return fd.load();
}

void krel_signal_safe_logfile::end_use() {
  using_here--;
  writers.fetch_sub(1);
}

// A writer on another thread may have read this number just before it was taken
// away. Until that write is done the number must stay ours: handed back to the system,
// it could name the next file or socket that anybody opens, and the log line would land
// there. Writes interrupted on this thread cannot finish while it waits, so they are
// not waited for.
void krel_signal_safe_logfile::release_descriptor(int old_fd) {
  while (writers.load() > using_here) sched_yield();
  ::close(old_fd);
}

int krel_signal_safe_logfile::write(const char *text) {
  return write_parts(&text, 1);
}

int krel_signal_safe_logfile::write_parts(const char *const *parts, int count) {
  if (count > max_parts) count = max_parts;
  int saved_errno = errno;
  int32_t level = ++depth;
  if (level == recursion_limit) {
    notify_hook("Error in krel_signal_safe_logfile::write(), recursion limiter triggered.", krel_log_softfail,
                krel_fac_sigsafe_logfile);
  }
  if (level > recursion_limit) {
    depth--;
    errno = saved_errno;
    return 0;
  }
  struct iovec pieces[max_parts];
  for (int i = 0; i < count; i++) {
    const char *text = or_null_text(parts[i]);
    pieces[i].iov_base = (void *)text;
    pieces[i].iov_len = strlen(text);
  }
  int target = begin_use();
  ssize_t written =
      count == 1 ? ::write(target, pieces[0].iov_base, pieces[0].iov_len) : ::writev(target, pieces, count);
  end_use();
  int result = 1;
  if (written < 0) {
    result = 0;
    if (write_failed.exchange(1) == 0) report_write_failure();
  } else {
    write_failed.store(0);
  }
  depth--;
  errno = saved_errno;
  return result;
}

void krel_signal_safe_logfile::write_symbols(void *const *frames, int count) {
  int target = begin_use();
  if (target >= 0) backtrace_symbols_fd(frames, count, target);
  end_use();
}

int krel_signal_safe_logfile::write_int(int32_t n) {
  char text[16];
  krel_format_int(text, n);
  return write(text);
}

int krel_signal_safe_logfile::write_hex(uint64_t v) {
  char text[24];
  krel_format_hex(text, v);
  return write(text);
}

krel_logfile::~krel_logfile() {
  file.close();
}

bool krel_logfile::ensure_open() {
  return file.fd.load() >= 0 || auto_open();
}

int krel_logfile::write(const char *text) {
  return write_parts(&text, 1);
}

int krel_logfile::write_parts(const char *const *parts, int count) {
  if (!ensure_open()) return 0;
  return file.write_parts(parts, count);
}

int krel_logfile::write_int(int32_t n) {
  if (!ensure_open()) return 0;
  return file.write_int(n);
}

int krel_logfile::write_hex(uint64_t v) {
  if (!ensure_open()) return 0;
  return file.write_hex(v);
}

void krel_logfile::write_switch_notice(int was_stdout) {
  if (was_stdout) {
    file.write("(warning - output redirected from previously opened stdout)\n");
    return;
  }
  const char *old_path = path.length ? path.text() : "(null)";
  const char *parts[] = {"(warning - output redirected from previous logfile '", old_path, "')\n"};
  file.write_parts(parts, 3);
}

int krel_logfile::open(const char *new_path) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  // The caller's text may be this log's own path buffer, which is rewritten below.
  krel_string_buffer wanted;
  wanted.set_quiet(1);
  if (new_path) wanted.append(new_path);
  int had_open = 0;
  int was_stdout = 0;
  if (file.fd.load() >= 0) {
    if (warn) {
      const char *parts[] = {"(warning - opening new logfile '", new_path ? wanted.text() : "(null)",
                             "', automatically closing this one)\n"};
      file.write_parts(parts, 3);
    }
    was_stdout = file.is_stdout;
    had_open = 1;
  }
  int opened = new_path ? file.open(wanted.text()) : file.open_stdout();
  if (!opened) {
    // Nothing is open now, so no path may be shown as the log's.
    path.clear();
    return 0;
  }
  if (warn && had_open) write_switch_notice(was_stdout);
  path.clear();
  if (new_path) path.append(wanted.text());
  return 1;
}

int krel_logfile::close() {
  std::lock_guard<std::recursive_mutex> guard(lock);
  if (file.fd.load() < 0) return 0;
  file.close();
  path.clear();
  return 1;
}

int krel_logfile::auto_open() {
  std::lock_guard<std::recursive_mutex> guard(lock);
  // Another thread may have opened the log while this one waited.
  if (file.fd.load() >= 0) return 1;
  if (auto_open_path.length && file.open(auto_open_path.text())) {
    path.clear();
    path.append(auto_open_path.text());
  }
  if (file.fd.load() < 0 && !file.open_stdout()) return 0;
  if (!warn) return 1;
  if (!file.is_stdout) {
    const char *parts[] = {"(warning - auto open of logfile '", auto_open_path.text(), "')\n"};
    file.write_parts(parts, 3);
  } else if (auto_open_path.length) {
    const char *parts[] = {"(warning - failed auto open of logfile '", auto_open_path.text(),
                           "', falling back to stdout)\n"};
    file.write_parts(parts, 3);
  } else {
    file.write("(warning - auto open of stdout for logging)\n");
  }
  return 1;
}

void krel_logfile::set_auto_open_path(const char *new_path) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  auto_open_path.clear();
  if (new_path) auto_open_path.append(new_path);
}

const char *krel_logfile::get_auto_open_path() {
  std::lock_guard<std::recursive_mutex> guard(lock);
  return auto_open_path.length ? auto_open_path.text() : nullptr;
}

const char *krel_logfile::get_path() {
  std::lock_guard<std::recursive_mutex> guard(lock);
  return path.length ? path.text() : nullptr;
}

krel_logfile &krel_global_logfile() {
  static krel_logfile *log = new krel_logfile;
  return *log;
}

namespace {

// Built before main, so that a signal handler never runs the first construction.
const krel_logfile &global_logfile_at_start = krel_global_logfile();

}  // namespace

int krel_log_write(const char *text) {
  return krel_global_logfile().write(or_null_text(text));
}

int krel_log_write_int(int32_t n) {
  return krel_global_logfile().write_int(n);
}

int krel_log_write_hex(uint64_t v) {
  return krel_global_logfile().write_hex(v);
}

void krel_log_timestamp(char *out) {
  time_t seconds = (time_t)krel_gettimeofday_seconds();
  struct tm local;
  if (!localtime_r(&seconds, &local)) memset(&local, 0, sizeof(local));
  char text[64];
  snprintf(text, sizeof(text), "%04d%02d%02d%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
           local.tm_hour, local.tm_min, local.tm_sec);
  memcpy(out, text, 14);
  out[14] = 0;
}

void krel_log_line(const char *text) {
  char stamp[16];
  krel_log_timestamp(stamp);
  const char *parts[] = {stamp, ": ", or_null_text(text), "\n"};
  krel_global_logfile().write_parts(parts, 4);
}

void krel_log_line_pair(const char *first, const char *second) {
  char stamp[16];
  krel_log_timestamp(stamp);
  const char *parts[] = {stamp, ": ", or_null_text(first), " ", or_null_text(second), "\n"};
  krel_global_logfile().write_parts(parts, 6);
}

int krel_logfile_open(const char *new_path) {
  int result = krel_global_logfile().open(new_path);
  krel_log_line("Opening logfile.");
  return result;
}

int krel_logfile_close() {
  krel_log_line("Closing logfile.");
  return krel_global_logfile().close();
}

int krel_logfile_is_open() {
  return krel_global_logfile().file.fd.load() >= 0 ? 1 : 0;
}

const char *krel_logfile_get_path() {
  return krel_global_logfile().get_path();
}

void krel_log_printf(const char *format, ...) {
  // A line left out costs no formatting.
  const krel_log_summary_verdict verdict = krel_log_summary_admit(format, format);
  if (verdict == krel_log_summary_count) return;
  char text[printf_buffer_size];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  if (n < 0) text[0] = 0;
  if (verdict == krel_log_summary_write) {
    krel_log_write(text);
  } else {
    krel_log_summary_keep_first(format, format, text);
  }
}

int krel_log_dump_text(const char *bytes, int count) {
  if (bytes && krel_debug_level.load(std::memory_order_relaxed) > 1) {
    for (int i = 0; i < count; i++) {
      unsigned char c = (unsigned char)bytes[i];
      const char shown[2] = {c == '\n' || (c >= 32 && c <= 126) ? (char)c : '.', 0};
      krel_log_write(shown);
    }
  }
  return fflush(nullptr);
}

void krel_log_backtrace_frames(void *const *frames, int count) {
  if (count <= 0) {
    krel_log_write("Stack backtrace failed.\n");
    return;
  }
  krel_log_write("Stack backtrace raw addresses:\n");
  for (int i = 0; i < count && frames[i]; i++) {
    char line[48] = "Frame: ";
    krel_format_hex(line + 7, (uint64_t)(uintptr_t)frames[i]);
    strcat(line, "\n");
    krel_log_write(line);
  }
  krel_log_write("Attempting symbol print:\n");
  krel_global_logfile().file.write_symbols(frames, count);
}

void krel_log_backtrace() {
  void *frames[backtrace_frame_limit];
  int count = backtrace(frames, backtrace_frame_limit);
  krel_log_backtrace_frames(frames, count);
}

void krel_log_backtrace_prepare() {
  void *frame[1];
  backtrace(frame, 1);
}

void krel_fatal_exit(int with_backtrace) {
  if (with_backtrace == 1) krel_log_backtrace();
  krel_exit_process(1);
}
