/*
 * Redirects the global log or descriptor 1 for a while and collects what arrives. A log_capture
 * first closes the log, then reopens it on a scratch file or on one end of a socket pair, whose
 * datagrams drain moves into received. The quiet helpers switch the log's warn field off around
 * each open or close and put its earlier value back. All of this changes state of the whole
 * process, so captures must not overlap.
 */
#include "log_capture.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include "runtime/log_summary.h"
#include "runtime/logfile.h"

namespace {

const char log_name[] = "log";

}  // namespace

void open_log_on(int fd) {
  // Text still buffered belongs to the old standard output and must leave before descriptor 1 is
  // switched.
  fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  dup2(fd, STDOUT_FILENO);
  open_log_quietly(nullptr);
  dup2(saved, STDOUT_FILENO);
  close(saved);
}

void open_log_quietly(const char *path) {
  krel_logfile &log = krel_global_logfile();
  int32_t warn = log.warn;
  log.warn = 0;
  log.open(path);
  log.warn = warn;
}

void close_log_quietly() {
  krel_logfile &log = krel_global_logfile();
  int32_t warn = log.warn;
  log.warn = 0;
  log.close();
  log.warn = warn;
}

void forget_lines_left_out() {
  char line[krel_log_drops::line_size];
  int64_t taken = 0;
  krel_global_logfile().file.drops.take(line, &taken);
}

log_capture::log_capture(mode capture_mode) : how(capture_mode) {
  close_log_quietly();
  // What earlier lines counted of a kind does not hold back this capture's lines.
  krel_log_summary_reset();
  if (how == file) {
    open_log_quietly(scratch.file(log_name).c_str());
    return;
  }
  int pair[2];
  // On failure reader stays -1 and the log stays closed; drain and the destructor both check for
  // that.
  if (socketpair(AF_UNIX, SOCK_DGRAM, 0, pair) != 0) return;
  reader = pair[0];
  // A non-blocking reader lets drain stop once the queue is empty. The writing end is non-blocking
  // too, since a full queue would otherwise block a test that both writes and reads.
  fcntl(reader, F_SETFL, O_NONBLOCK);
  fcntl(pair[1], F_SETFL, O_NONBLOCK);
  open_log_on(pair[1]);
  close(pair[1]);
}

log_capture::~log_capture() {
  close_log_quietly();
  if (reader >= 0) close(reader);
}

void log_capture::drain() {
  if (reader < 0) return;
  // Holds 131072 bytes; recv cuts a longer datagram to that size and drops the rest.
  std::vector<char> buffer(1 << 17);
  for (;;) {
    ssize_t n = recv(reader, buffer.data(), buffer.size(), 0);
    if (n < 0) break;
    received.emplace_back(buffer.data(), (size_t)n);
  }
}

std::string log_capture::text() {
  if (how == file) return scratch.read_file(log_name);
  drain();
  std::string all;
  for (const std::string &piece : received) all += piece;
  return all;
}

std::vector<std::string> log_capture::writes() {
  // In file mode there is no reader, so the result is empty.
  drain();
  return received;
}

report_state_guard::report_state_guard()
    : debug_level(krel_debug_level),
      trace_enabled(krel_trace_is_enabled()),
      trace_mask(krel_trace_get_mask()),
      hook(krel_set_notify_hook(nullptr)) {
  krel_set_notify_hook(hook);
}

report_state_guard::~report_state_guard() {
  krel_debug_level = debug_level;
  if (trace_enabled) {
    krel_trace_enable();
  } else {
    krel_trace_disable();
  }
  krel_trace_set_mask(trace_mask);
  krel_set_notify_hook(hook);
}

std::string capture_stdout(void (*fn)(void *), void *argument) {
  scratch_directory scratch;
  const char name[] = "stdout";
  int fd = open(scratch.file(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  dup2(fd, STDOUT_FILENO);
  close(fd);
  fn(argument);
  // Flushed while descriptor 1 still points at the file; later, the buffered text would go to the
  // real standard output.
  fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  return scratch.read_file(name);
}
