#include "runtime/watchdog.h"

#include <unistd.h>

#include <cerrno>

#include "runtime/logfile.h"
#include "runtime/main_hooks.h"
#include "runtime/signal_handlers.h"

std::atomic<int32_t> krel_watchdog_count{0};

static_assert(std::atomic<int32_t>::is_always_lock_free, "the alarm handler counts");

namespace {

[[noreturn]] void watchdog_exit() {
  krel_set_signal_handler(SIGALRM, krel_secondary_loop_handler, SA_RESETHAND);
  alarm(krel_watchdog_exit_grace_seconds);
  krel_crash_exit("\nInfinite loop detected, strings are:\n", "\nAttempting to gracefully shut down...\n\n", SIGALRM,
                  krel_exit_status_watchdog);
}

}  // namespace

void krel_watchdog_step() {
  save_section_hook();
  int32_t count = krel_watchdog_count.fetch_add(1, std::memory_order_relaxed) + 1;
  if (count > krel_watchdog_last_count) watchdog_exit();
  if (count == krel_watchdog_lag_count) {
    krel_log_write("\nServer lag detected, strings are:\n");
    crash_dump_hook();
  }
}

void krel_watchdog_handler(int) {
  int saved_errno = errno;
  krel_watchdog_step();
  alarm(1);
  errno = saved_errno;
}

void krel_secondary_loop_handler(int) {
  krel_crash_exit("\nSecondary infinite loop detected, strings are:\n", "\nShutting down.\n\n", 0,
                  krel_exit_status_watchdog_stuck);
}

void krel_watchdog_start() {
  alarm(1);
}
