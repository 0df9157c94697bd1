#pragma once
// The program's clock readings. Wall-clock readings are what gettimeofday says
// (signed 64-bit counts since the epoch; a failing reading reports and gives 0).
// Due times and intervals use the monotonic clock, which never steps backwards.
// Tests may replace both sources with a test clock (test_clock.h).

#include <sys/time.h>
#include <cstdint>

int64_t krel_gettimeofday_seconds();
int64_t krel_gettimeofday_mseconds();
int64_t krel_gettimeofday_useconds();
// Microseconds of the monotonic clock (arbitrary origin).
int64_t krel_monotonic_useconds();

// The clock sources. wall returns 0 and fills tv on success, like gettimeofday;
// monotonic returns microseconds. Null arguments restore the system clocks.
typedef int (*krel_wall_clock_fn)(struct timeval *tv);
typedef int64_t (*krel_monotonic_clock_fn)();
void krel_clock_set_source(krel_wall_clock_fn wall, krel_monotonic_clock_fn monotonic);
