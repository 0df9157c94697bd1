#include "runtime/logfile.h"

#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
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
#include "runtime/path_resolution.h"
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
  // The log appends to whatever file the name leads to, so a link on the way that
  // another user planted in a shared directory must not choose that file; the name
  // found holds no link, and none put there since is followed (but for the system's own
  // link to an open file, /dev/stdout's).
  char name[PATH_MAX];
  bool system_link = false;
  if (krel_resolve_path(new_path, name, nullptr, &system_link) != 0) return take_descriptor(-1, 0, plain_write);
  const int no_link = system_link ? 0 : O_NOFOLLOW;
  return take_descriptor(
      ::open(name, O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | no_link, 0644), 0, plain_write);
}

// A regular file is shared as it is (the shell's redirection may rely on its offset).
// Anything else gets a description of its own, whose O_NONBLOCK stays the log's
// business; a socket or a descriptor that cannot be opened afresh is shared.
int krel_signal_safe_logfile::open_stdout() {
  struct stat target;
  if (fstat(STDOUT_FILENO, &target) != 0) return take_descriptor(-1, 1, plain_write);
  if (S_ISREG(target.st_mode) || S_ISBLK(target.st_mode))
    return take_descriptor(fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0), 1, plain_write);
  if (S_ISSOCK(target.st_mode)) return take_descriptor(fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0), 1, socket_send);
  int own = ::open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (own >= 0) return take_descriptor(own, 1, plain_write);
  return take_descriptor(fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0), 1, polled_write);
}

// Writers on other threads read the descriptor number without a lock, so a switch
// moves the new file onto the number in use (dup3 replaces it in one step) instead
// of closing it first: a write then lands in the old file or the new one, never in
// a closed or reused descriptor. A writer that meets the new file with the old kind
// loses at most that line.
int krel_signal_safe_logfile::take_descriptor(int new_fd, int32_t new_is_stdout, int32_t new_kind) {
  is_stdout = 0;
  if (new_fd < 0) {
    close();
    return 0;
  }
  // A new target starts afresh: its first failure is news, and nothing of it was cut.
  write_failed.store(0);
  line_cut.store(0);
  stalled.store(0);
  kind.store(new_kind);
  int old_fd = fd.load();
  if (old_fd >= 0 && old_fd != new_fd && ::dup3(new_fd, old_fd, O_CLOEXEC) == old_fd) {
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

namespace {

enum delivery : int32_t {
  delivered,
  // Some bytes went out, the rest did not within the wait.
  cut_short,
  // Nothing went out: the reader does not read now.
  refused,
  // Nothing went out: an error (errno).
  failed,
};

int64_t monotonic_us() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (int64_t)now.tv_sec * 1000000 + now.tv_nsec / 1000;
}

// Waits at most wait_ms for room -> whether there is some.
bool has_room(int target, int wait_ms) {
  struct pollfd watched = {target, POLLOUT, 0};
  int ready;
  do {
    ready = poll(&watched, 1, wait_ms);
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

// One system call of the kind; -1 with EAGAIN where a poll found no room.
ssize_t write_once(int target, int32_t kind, struct iovec *pieces, int count) {
  if (kind == krel_signal_safe_logfile::polled_write && !has_room(target, 0)) {
    errno = EAGAIN;
    return -1;
  }
  if (kind == krel_signal_safe_logfile::socket_send) {
    struct msghdr message = {};
    message.msg_iov = pieces;
    message.msg_iovlen = (size_t)count;
    ssize_t sent = ::sendmsg(target, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    // The log switched to a file while this line was on its way.
    if (sent >= 0 || errno != ENOTSOCK) return sent;
  }
  return ::writev(target, pieces, count);
}

// Moves past written bytes -> the pieces left (their first may have moved on).
int skip_written(struct iovec **pieces, int count, size_t written) {
  while (count > 0 && written >= (*pieces)->iov_len) {
    written -= (*pieces)->iov_len;
    (*pieces)++;
    count--;
  }
  if (count > 0) {
    (*pieces)->iov_base = (char *)(*pieces)->iov_base + written;
    (*pieces)->iov_len -= written;
  }
  return count;
}

// Writes the pieces without waiting long for a reader that does not read. A full
// target is waited for up to room_wait_ms when may_wait (else the line is refused at
// once); a line begun is given rest_wait_ms to finish. *sent receives the bytes that
// went out, *waited_out whether a wait ran out.
delivery deliver(int target, int32_t kind, struct iovec *pieces, int count, bool may_wait, size_t *sent,
                 bool *waited_out) {
  *sent = 0;
  *waited_out = false;
  int64_t deadline = 0;
  bool waiting_for_rest = false;
  count = skip_written(&pieces, count, 0);
  while (count > 0) {
    ssize_t written = write_once(target, kind, pieces, count);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return *sent ? cut_short : failed;
    if (written <= 0) {
      if (*sent == 0 && written == 0) {
        errno = EIO;
        return failed;
      }
      if (*sent == 0 && !may_wait) return refused;
      // The rest of a line begun has a wait of its own, from the moment it began.
      if (deadline == 0 || (*sent > 0 && !waiting_for_rest)) {
        waiting_for_rest = *sent > 0;
        deadline = monotonic_us() + 1000 * (waiting_for_rest ? krel_signal_safe_logfile::rest_wait_ms
                                                             : krel_signal_safe_logfile::room_wait_ms);
      }
      // Whole milliseconds for poll, rounded up: the wait is never shorter than named.
      const int64_t left_us = deadline - monotonic_us();
      if (left_us <= 0 || !has_room(target, (int)((left_us + 999) / 1000))) {
        *waited_out = true;
        return *sent ? cut_short : refused;
      }
      continue;
    }
    *sent += (size_t)written;
    count = skip_written(&pieces, count, (size_t)written);
  }
  return delivered;
}

}  // namespace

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
  // Before the line: a line feed when the last line was cut, then the count of the
  // lines left out, in the same system call, so that the count comes first or not at all.
  char preface[krel_log_drops::line_size + 1];
  size_t preface_length = 0;
  const int32_t was_cut = line_cut.load();
  if (was_cut) preface[preface_length++] = '\n';
  int64_t taken = 0;
  preface_length += drops.take(preface + preface_length, &taken);
  struct iovec pieces[max_parts + 1];
  pieces[0].iov_base = preface;
  pieces[0].iov_len = preface_length;
  for (int i = 0; i < count; i++) {
    const char *text = or_null_text(parts[i]);
    pieces[i + 1].iov_base = (void *)text;
    pieces[i + 1].iov_len = strlen(text);
  }
  struct iovec *first = preface_length ? pieces : pieces + 1;
  const int pieces_count = preface_length ? count + 1 : count;
  struct iovec line[max_parts];
  memcpy(line, pieces + 1, sizeof(struct iovec) * (size_t)count);
  int target = begin_use();
  size_t sent = 0;
  bool waited_out = false;
  const delivery outcome = deliver(target, kind.load(), first, pieces_count, stalled.load() == 0, &sent, &waited_out);
  const int error = errno;
  end_use();
  // A write that went through ends a stall; a wait that ran out begins one.
  if (sent > 0) stalled.store(0);
  if (waited_out) stalled.store(1);
  int result = 1;
  if (outcome == delivered) {
    write_failed.store(0);
    if (was_cut) line_cut.store(0);
  } else if (outcome == cut_short) {
    // The line is not whole: it counts as left out, and the next one starts anew. A
    // count line cut short is written again.
    result = 0;
    if (sent < preface_length) drops.give_back(taken);
    drops.note(line, count);
    line_cut.store(1);
  } else {
    result = 0;
    drops.give_back(taken);
    if (outcome == failed) {
      count_failure(line, count, error);
    } else {
      drops.note(line, count);
    }
  }
  depth--;
  errno = saved_errno;
  return result;
}

// Told once per run of failures: in the log, and through the main loop in the window.
void krel_signal_safe_logfile::count_failure(const struct iovec *pieces, int count, int error) {
  drops.note(pieces, count);
  if (write_failed.exchange(1) != 0) return;
  failure_unshown.store(error ? error : EIO);
  report_write_failure();
}

void krel_signal_safe_logfile::write_symbols(void *const *frames, int count) {
  int target = begin_use();
  // A shared description would block when full: the symbols go only where there is room.
  if (target >= 0 && (kind.load() == plain_write || has_room(target, 0))) backtrace_symbols_fd(frames, count, target);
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

int krel_logfile_take_write_failure() {
  return krel_global_logfile().file.failure_unshown.exchange(0);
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
