#pragma once
// The watchdog: an alarm about once a second that counts, on the monotonic clock, how
// long the main loop has gone without completing a pass. A stall of two seconds writes
// one lag dump; 120 seconds end the process with status 4, and if that exit itself has
// not finished 10 seconds later a secondary handler ends it with status 5. The alarm
// measures rather than counts its own firings, so a loop that passes only once a
// second (a resting client) is never taken for a stalled one, however the alarm's
// phase falls against the passes. Only time in which the alarms could run counts: an
// alarm that comes more than a period after it was due found the process unable to
// take it (stopped by job control or a debugger), and the time since the alarm before
// it is no stall. The bound of an orderly end counts the same running time: not the
// alarms, which come more often while a stall nears its lag dump.

#include <atomic>
#include <csignal>
#include <cstdint>

constexpr int krel_exit_status_watchdog = 4;
constexpr int krel_exit_status_watchdog_stuck = 5;
// The whole seconds since the last pass at which the lag dump is written, and above
// which the process ends.
constexpr int32_t krel_watchdog_lag_count = 2;
constexpr int32_t krel_watchdog_last_count = 119;
constexpr int krel_watchdog_exit_grace_seconds = 10;
constexpr int64_t krel_watchdog_period_useconds = 1000000;
// How late an alarm may come and still count the time since the one before it.
constexpr int64_t krel_watchdog_late_limit_useconds = krel_watchdog_period_useconds;
// The alarm must reach the secondary handler while the watchdog's own exit runs,
// and interrupted system calls of the main thread resume.
constexpr int krel_watchdog_signal_flags = SA_RESTART | SA_NODEFER;

// Whole seconds of the stall since the last pass, as the last alarm counted them; each
// pass stores 0.
extern std::atomic<int32_t> krel_watchdog_count;

// The end of a main-loop pass: the watchdog measures from now. Main thread.
void krel_watchdog_pass();
// One alarm of the watchdog: save_section_hook, the bound of an orderly end that a
// signal asked for (orderly_exit.h: the time the process ran since the last alarm
// counts toward it, nothing of an alarm that came late), the seconds of the stall since
// the last pass, the lag dump once per stall at 2 and the exit above 119 -> microseconds
// until the next alarm: a second, or less while a stall nears its lag dump, so that
// the dump comes at two seconds rather than up to a second later. Before the first
// pass the watchdog measures from its first alarm. Signal-safe: the alarm handler
// calls it; tests call it directly on the test clock.
int64_t krel_watchdog_step();
// SIGALRM: one step, then the next alarm when the step asks for it.
void krel_watchdog_handler(int signal_number);
void krel_secondary_loop_handler(int signal_number);
// The boot counts as a pass; the first alarm comes a second from now.
void krel_watchdog_start();
