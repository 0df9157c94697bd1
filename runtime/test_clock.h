#pragma once
// A clock that tests drive by hand: once installed, every wall and monotonic reading
// of the runtime comes from here, so per-second ticks, time-outs and due times run
// without sleeping.

#include <cstdint>

// Installs the test clock at the given wall time (microseconds since the epoch);
// the monotonic reading starts at the same value.
void krel_test_clock_install(int64_t wall_useconds);
// Restores the system clocks.
void krel_test_clock_uninstall();
// Moves both clocks forward.
void krel_test_clock_advance(int64_t useconds);
// Steps the wall clock alone (forwards or backwards), as a clock change would.
void krel_test_clock_step_wall(int64_t useconds);
// Makes wall readings fail (as a failing gettimeofday) until called with false.
void krel_test_clock_fail(bool fail);
