#include "runtime/orderly_exit.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "runtime/clock.h"
#include "runtime/logfile.h"
#include "runtime/main_thread_saving.h"
#include "runtime/signal_handlers.h"

namespace {

constexpr int64_t useconds_per_second = 1000000;

std::atomic<int> wake_read{-1};
std::atomic<int> wake_write{-1};
std::atomic<int> requested_signal{0};
std::atomic<int> end_under_way{0};
// When the request came, on the monotonic clock; 0 while none came. The first signal
// takes it, so that every later one measures from the same moment.
std::atomic<int64_t> request_useconds{0};
// The bound's account, kept by the watchdog's alarm: when it last looked, the count of
// the main thread's saves then, and the time the process ran since the request, in all
// and without a save under way.
std::atomic<int64_t> last_check_useconds{0};
std::atomic<int64_t> save_changes_seen{0};
std::atomic<int64_t> ran_useconds{0};
std::atomic<int64_t> ran_without_save_useconds{0};

static_assert(std::atomic<int>::is_always_lock_free, "the exit handler stores the request");
static_assert(std::atomic<int64_t>::is_always_lock_free, "the exit handler stores the request's time");

bool asks_for_an_end(int signal_number) {
  return signal_number == SIGTERM || signal_number == SIGHUP || signal_number == SIGINT || signal_number == SIGQUIT;
}

// The signals that announce one end more than once: the terminal's hang-up after the
// shell's, the service manager's SIGHUP after its SIGTERM. A person sends the others.
bool only_announces(int signal_number) {
  return signal_number == SIGTERM || signal_number == SIGHUP;
}

[[noreturn]] void end_the_old_way(int signal_number, int seconds, const char *what) {
  char number[16];
  krel_format_int(number, signal_number);
  char limit[16];
  krel_format_int(limit, seconds);
  char headline[160] = "\nThe exit on signal ";
  strcat(headline, number);
  strcat(headline, " did not finish within ");
  strcat(headline, limit);
  strcat(headline, what);
  strcat(headline, ", strings are:\n");
  krel_crash_exit(headline, "\nShutting down.\n\n", signal_number, krel_exit_status_signal);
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

void krel_orderly_exit_begin() {
  end_under_way.store(1);
}

int krel_orderly_exit_under_way() {
  return end_under_way.load();
}

int krel_orderly_exit_pending() {
  return requested_signal.load() != 0 && !end_under_way.load() ? 1 : 0;
}

int krel_orderly_exit_note(int signal_number) {
  const int fd = wake_write.load();
  if (fd < 0 || !asks_for_an_end(signal_number)) return 0;
  const int64_t now = std::max<int64_t>(krel_monotonic_useconds(), 1);
  int64_t requested_at = 0;
  if (request_useconds.compare_exchange_strong(requested_at, now)) {
    save_changes_seen.store(krel_main_thread_saving_changes());
    requested_signal.store(signal_number);
    const int saved_errno = errno;
    // A full pipe already wakes the loop.
    ssize_t written = write(fd, "x", 1);
    (void)written;
    errno = saved_errno;
    return 1;
  }
  if (only_announces(signal_number)) return 1;
  return now - requested_at <= krel_orderly_exit_repeat_grace_useconds ? 1 : 0;
}

void krel_orderly_exit_check_bound(int64_t now_useconds, bool alarm_on_time) {
  const int64_t last_check = last_check_useconds.exchange(now_useconds);
  const int64_t requested_at = request_useconds.load();
  const int signal_number = requested_signal.load();
  if (requested_at == 0 || signal_number == 0) return;
  // A save of the main thread under way now, or begun or ended since the last look: the
  // end is making progress, however long the disk holds each call of a save.
  const int64_t changes = krel_main_thread_saving_changes();
  const bool changed = save_changes_seen.exchange(changes) != changes;
  const bool saving = changed || krel_main_thread_saves_under_way() > 0;
  const int64_t from = std::max(last_check, requested_at);
  const int64_t ran = alarm_on_time ? std::max<int64_t>(now_useconds - from, 0) : 0;
  const int64_t in_all = ran_useconds.fetch_add(ran) + ran;
  const int64_t without_save =
      saving ? ran_without_save_useconds.load() : ran_without_save_useconds.fetch_add(ran) + ran;
  if (without_save >= krel_orderly_exit_bound_seconds * useconds_per_second)
    end_the_old_way(signal_number, krel_orderly_exit_bound_seconds, " seconds");
  if (in_all >= krel_orderly_exit_save_bound_seconds * useconds_per_second)
    end_the_old_way(signal_number, krel_orderly_exit_save_bound_seconds, " seconds of saving");
}
