#include "runtime/watchdog.h"

#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "runtime/clock.h"
#include "runtime/logfile.h"
#include "runtime/main_hooks.h"
#include "runtime/orderly_exit.h"
#include "runtime/signal_handlers.h"

std::atomic<int32_t> krel_watchdog_count{0};

namespace {

// The monotonic time of the last completed pass (0 before the first), and the number
// of passes so far, which names the stall after the last one. A pass stores the time
// first, so an alarm that reads the number first and the time after it never pairs a
// new number with the old time.
std::atomic<int64_t> last_pass_useconds{0};
std::atomic<int64_t> passes{0};
// The pass whose stall has had its lag dump; -1 for none.
std::atomic<int64_t> dumped_stall{-1};
// The alarm's own record, written by the alarm alone: the pass number it last saw,
// when it last ran, how long it asked to wait for the next one and the stall it has
// counted since that pass.
std::atomic<int64_t> pass_at_alarm{-1};
std::atomic<int64_t> last_alarm_useconds{0};
std::atomic<int64_t> asked_useconds{krel_watchdog_period_useconds};
std::atomic<int64_t> stall_useconds{0};

static_assert(std::atomic<int32_t>::is_always_lock_free, "the alarm handler stores the count");
static_assert(std::atomic<int64_t>::is_always_lock_free, "the alarm handler reads the last pass");

[[noreturn]] void watchdog_exit() {
  krel_set_signal_handler(SIGALRM, krel_secondary_loop_handler, SA_RESETHAND);
  alarm(krel_watchdog_exit_grace_seconds);
  krel_crash_exit("\nInfinite loop detected, strings are:\n", "\nAttempting to gracefully shut down...\n\n", SIGALRM,
                  krel_exit_status_watchdog);
}

// The last pass, or now when there was none yet.
int64_t last_pass(int64_t now) {
  int64_t last = last_pass_useconds.load();
  if (last == 0 && last_pass_useconds.compare_exchange_strong(last, now)) return now;
  return last;
}

// The stall counted up to now, pass being the number of the last pass. A pass since
// the last alarm starts it afresh from that pass; then it grows by the time since the
// last alarm (or that pass), unless this alarm comes more than the late limit after it
// was due: the process could not take its alarms then (stopped by job control or a
// debugger), and nothing of that time is a stall of the loop.
int64_t counted_stall(int64_t now, int64_t pass) {
  int64_t from = last_alarm_useconds.load();
  int64_t stall = stall_useconds.load();
  if (pass != pass_at_alarm.load()) {
    pass_at_alarm.store(pass);
    from = last_pass(now);
    stall = 0;
  }
  const int64_t waited = std::max<int64_t>(now - from, 0);
  if (waited <= asked_useconds.load() + krel_watchdog_late_limit_useconds) stall += waited;
  stall_useconds.store(stall);
  return stall;
}

// The microseconds until the next alarm, and when this one ended, which the next one
// counts from (a lag dump takes its time).
int64_t ask_for_next_alarm(int64_t next) {
  asked_useconds.store(next);
  last_alarm_useconds.store(krel_monotonic_useconds());
  return next;
}

// Whether this alarm came when it was due, give or take the late limit: else the process
// could not run meanwhile. The first one counts as on time.
bool alarm_on_time(int64_t now) {
  const int64_t last = last_alarm_useconds.load();
  return last == 0 || now - last <= asked_useconds.load() + krel_watchdog_late_limit_useconds;
}

}  // namespace

void krel_watchdog_pass() {
  last_pass_useconds.store(krel_monotonic_useconds());
  passes.fetch_add(1);
  krel_watchdog_count.store(0, std::memory_order_relaxed);
}

int64_t krel_watchdog_step() {
  save_section_hook();
  const int64_t now = krel_monotonic_useconds();
  krel_orderly_exit_check_bound(now, alarm_on_time(now));
  const int64_t pass = passes.load();
  const int64_t stalled = counted_stall(now, pass);
  const int64_t seconds = stalled / krel_watchdog_period_useconds;
  krel_watchdog_count.store((int32_t)std::min<int64_t>(seconds, INT32_MAX), std::memory_order_relaxed);
  if (seconds > krel_watchdog_last_count) watchdog_exit();
  if (seconds < krel_watchdog_lag_count) {
    return ask_for_next_alarm(
        std::min(krel_watchdog_period_useconds, krel_watchdog_lag_count * krel_watchdog_period_useconds - stalled));
  }
  if (dumped_stall.load() != pass) {
    dumped_stall.store(pass);
    krel_log_write("\nServer lag detected, strings are:\n");
    crash_dump_hook();
  }
  return ask_for_next_alarm(krel_watchdog_period_useconds);
}

void krel_watchdog_handler(int) {
  int saved_errno = errno;
  const int64_t next = krel_watchdog_step();
  // alarm() with a finer due time: the C library's alarm makes this very call, so it is
  // as safe in a handler.
  struct itimerval due = {};
  due.it_value.tv_sec = (time_t)(next / 1000000);
  due.it_value.tv_usec = (suseconds_t)(next % 1000000);
  setitimer(ITIMER_REAL, &due, nullptr);
  errno = saved_errno;
}

void krel_secondary_loop_handler(int) {
  krel_crash_exit("\nSecondary infinite loop detected, strings are:\n", "\nShutting down.\n\n", 0,
                  krel_exit_status_watchdog_stuck);
}

void krel_watchdog_start() {
  krel_watchdog_pass();
  // The first alarm is due a second from now: one that comes much later found the
  // process stopped, as any other.
  ask_for_next_alarm(krel_watchdog_period_useconds);
  alarm(1);
}
