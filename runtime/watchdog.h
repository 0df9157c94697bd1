#pragma once
// The watchdog: a one-second alarm that counts the seconds since the last main-loop
// iteration. A stall of two seconds writes one lag dump; 120 seconds end the
// process with status 4, and if that exit itself has not finished 10 seconds later
// a secondary handler ends it with status 5.

#include <atomic>
#include <csignal>
#include <cstdint>

constexpr int krel_exit_status_watchdog = 4;
constexpr int krel_exit_status_watchdog_stuck = 5;
// The count at which the lag dump is written, and the count above which the
// process ends.
constexpr int32_t krel_watchdog_lag_count = 2;
constexpr int32_t krel_watchdog_last_count = 119;
constexpr int krel_watchdog_exit_grace_seconds = 10;
// The alarm must reach the secondary handler while the watchdog's own exit runs,
// and interrupted system calls of the main thread resume.
constexpr int krel_watchdog_signal_flags = SA_RESTART | SA_NODEFER;

// Seconds counted since the last iteration; each iteration stores 0.
extern std::atomic<int32_t> krel_watchdog_count;

// One second of the watchdog: save_section_hook, count, the lag dump at 2 and the
// exit above 119. The alarm handler calls it; tests call it directly.
void krel_watchdog_step();
// SIGALRM: one step, then the next alarm a second later.
void krel_watchdog_handler(int signal_number);
void krel_secondary_loop_handler(int signal_number);
// The first alarm, one second from now.
void krel_watchdog_start();
