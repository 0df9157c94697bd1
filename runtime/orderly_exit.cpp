#include "runtime/orderly_exit.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "runtime/logfile.h"
#include "runtime/signal_handlers.h"

namespace {

std::atomic<int> wake_read{-1};
std::atomic<int> wake_write{-1};
std::atomic<int> requested_signal{0};
// The watchdog's alarms since the request: the bound counts seconds in which the process
// ran, so a process stopped meanwhile (SIGSTOP, a debugger) is not taken for a stuck one.
std::atomic<int> alarms_since_request{0};

static_assert(std::atomic<int>::is_always_lock_free, "the exit handler stores the request");
static_assert(std::atomic<int>::is_always_lock_free, "the watchdog counts the request's seconds");

bool asks_for_an_end(int signal_number) {
  return signal_number == SIGTERM || signal_number == SIGHUP || signal_number == SIGINT || signal_number == SIGQUIT;
}

}  // namespace

int krel_orderly_exit_enable() {
  if (wake_read.load() >= 0) return 1;
  int ends[2];
  if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) return 0;
  wake_read.store(ends[0]);
  wake_write.store(ends[1]);
  return 1;
}

int krel_orderly_exit_wake_fd() {
  return wake_read.load();
}

void krel_orderly_exit_drain() {
  const int fd = wake_read.load();
  if (fd < 0) return;
  char bytes[64];
  while (read(fd, bytes, sizeof bytes) > 0) {
  }
}

int krel_orderly_exit_requested() {
  return requested_signal.load();
}

int krel_orderly_exit_note(int signal_number) {
  const int fd = wake_write.load();
  if (fd < 0 || !asks_for_an_end(signal_number)) return 0;
  int none = 0;
  if (!requested_signal.compare_exchange_strong(none, signal_number)) return 0;
  alarms_since_request.store(0);
  const int saved_errno = errno;
  // A full pipe already wakes the loop.
  ssize_t written = write(fd, "x", 1);
  (void)written;
  errno = saved_errno;
  return 1;
}

void krel_orderly_exit_check_bound() {
  const int signal_number = requested_signal.load();
  if (signal_number == 0) return;
  // The first alarm comes within a second of the request: the one past the bound's
  // count comes after more than the bound.
  if (alarms_since_request.fetch_add(1) + 1 <= krel_orderly_exit_bound_seconds) return;
  char number[16];
  krel_format_int(number, signal_number);
  char bound[16];
  krel_format_int(bound, krel_orderly_exit_bound_seconds);
  char headline[128] = "\nThe exit on signal ";
  strcat(headline, number);
  strcat(headline, " did not finish within ");
  strcat(headline, bound);
  strcat(headline, " seconds, strings are:\n");
  krel_crash_exit(headline, "\nShutting down.\n\n", signal_number, krel_exit_status_signal);
}
