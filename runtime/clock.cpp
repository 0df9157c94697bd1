/*
 * Reads both clocks through two replaceable function pointers, so that a new source serves the
 * readings after it. The wall readings share one helper, which reports a failure under the
 * caller's name; the caller then answers 0. Finer units are cut off, not rounded.
 */
#include "runtime/clock.h"

#include <atomic>
#include <ctime>

#include "runtime/report.h"

namespace {

int system_wall_clock(struct timeval *tv) {
  return gettimeofday(tv, nullptr);
}

int64_t system_monotonic_clock() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Whole microseconds: 2 s and 1999 ns give 2000001.
  return (int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

// Constant-initialised, so a clock can be read during static construction in other units.
std::atomic<krel_wall_clock_fn> wall_clock{system_wall_clock};
std::atomic<krel_monotonic_clock_fn> monotonic_clock{system_monotonic_clock};

// One reading of the wall clock; a failure is reported with the caller's name.
bool read_wall(struct timeval *tv, const char *failure_text) {
  if (wall_clock.load(std::memory_order_relaxed)(tv) == 0) return true;
  notify_hook(failure_text, krel_log_sanity, krel_fac_core);
  return false;
}

}  // namespace

int64_t krel_gettimeofday_seconds() {
  struct timeval tv;
  if (!read_wall(&tv, "Error in krel_gettimeofday_seconds(), syscall failed.")) return 0;
  return (int64_t)tv.tv_sec;
}

int64_t krel_gettimeofday_mseconds() {
  struct timeval tv;
  if (!read_wall(&tv, "Error in krel_gettimeofday_mseconds(), syscall failed.")) return 0;
  return (int64_t)tv.tv_sec * 1000 + tv.tv_usec / 1000;
}

int64_t krel_gettimeofday_useconds() {
  struct timeval tv;
  if (!read_wall(&tv, "Error in krel_gettimeofday_useconds(), syscall failed.")) return 0;
  return (int64_t)tv.tv_sec * 1000000 + tv.tv_usec;
}

int64_t krel_monotonic_useconds() {
  return monotonic_clock.load(std::memory_order_relaxed)();
}

void krel_clock_set_source(krel_wall_clock_fn wall, krel_monotonic_clock_fn monotonic) {
  // Two separate stores: a reader on another thread may briefly see the new wall clock beside the
  // old monotonic one.
  wall_clock.store(wall ? wall : system_wall_clock);
  monotonic_clock.store(monotonic ? monotonic : system_monotonic_clock);
}
