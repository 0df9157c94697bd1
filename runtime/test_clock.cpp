/*
 * Keeps a wall and a monotonic time in atomics and hands the runtime clock two functions that read
 * them. Installing sets both times and clears a simulated failure before the source is switched
 * over, so the first reading already sees them.
 */
#include "runtime/test_clock.h"

#include <atomic>

#include "runtime/clock.h"

namespace {

std::atomic<int64_t> wall_now{0};
std::atomic<int64_t> monotonic_now{0};
std::atomic<bool> wall_fails{false};

int test_wall_clock(struct timeval *tv) {
  if (wall_fails.load()) return -1;
  // One load serves both fields, so a concurrent advance cannot mix two times; 1500000 gives 1
  // second and 500000 microseconds.
  int64_t now = wall_now.load();
  tv->tv_sec = (time_t)(now / 1000000);
  tv->tv_usec = (suseconds_t)(now % 1000000);
  return 0;
}

int64_t test_monotonic_clock() {
  return monotonic_now.load();
}

}  // namespace

void krel_test_clock_install(int64_t wall_useconds) {
  wall_now.store(wall_useconds);
  monotonic_now.store(wall_useconds);
  wall_fails.store(false);
  krel_clock_set_source(test_wall_clock, test_monotonic_clock);
}

void krel_test_clock_uninstall() {
  wall_fails.store(false);
  krel_clock_set_source(nullptr, nullptr);
}

void krel_test_clock_advance(int64_t useconds) {
  wall_now.fetch_add(useconds);
  monotonic_now.fetch_add(useconds);
}

void krel_test_clock_step_wall(int64_t useconds) {
  wall_now.fetch_add(useconds);
}

void krel_test_clock_fail(bool fail) {
  wall_fails.store(fail);
}
