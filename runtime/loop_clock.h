#pragma once
// The main loop's clock: the readings taken at boot and at the start of every loop
// iteration, so that one iteration sees one time throughout. The once-a-second work,
// the calendar and the crash dumps' "Last Time:" follow the wall clock; the sockets'
// time-outs and close times count on the monotonic reading, which a wall clock set
// back or forward (NTP stepping it, a restored virtual machine, a user fixing the
// time) does not move. Touched by the main thread; the crash dumps read the loop time
// text from signal context.

#include <cstdint>

// Seconds since the epoch at the last refresh.
extern int64_t krel_loop_seconds;
// Microseconds since the epoch at the last refresh (a separate reading).
extern int64_t krel_loop_useconds;
// The monotonic clock (runtime/clock.h, arbitrary origin) at the last refresh, in
// seconds and in microseconds (one reading).
extern int64_t krel_loop_monotonic_seconds;
extern int64_t krel_loop_monotonic_useconds;
// The second for which the once-a-second work last ran.
extern int64_t krel_last_second;

constexpr int krel_time_text_size = 64;

// krel_loop_seconds, then krel_loop_useconds, then the monotonic pair, from the
// runtime clock.
void krel_update_time();
// The ctime text of krel_loop_seconds (without its newline) into out, which holds
// at least krel_time_text_size bytes.
void krel_format_current_time(char *out);

// Brings the loop time text up to krel_loop_seconds (formatted only when the second
// changed).
void krel_refresh_loop_time_text();
// Fixes the boot time text at krel_loop_seconds.
void krel_set_boot_time_text();
// The loop time text; "" before the first refresh. Safe in a signal handler: a
// refresh writes the other of two texts and then switches, so a reader never sees
// a half-written text.
const char *krel_get_loop_time_string();
const char *krel_get_boot_time_string();

// The local calendar of krel_loop_seconds: full year, month 1-12, day of the
// month, weekday 0-6 (Sunday 0), hour 0-23.
int krel_loop_year();
int krel_loop_month();
int krel_loop_day();
int krel_loop_weekday();
int krel_loop_hour();
