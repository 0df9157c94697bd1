#pragma once
// Texts made from times: the ctime form of the main loop and the crash dumps, and a
// long English date with an ordinal day. Times are signed 64-bit seconds since the
// epoch, shown in local time. Names of weekdays and months are English whatever the
// user's locale, and every function is safe from any thread.

#include <cstdint>

#include "runtime/string_buffer.h"

// The local calendar year of the wall clock.
int krel_current_year();

// Appends the ctime text of seconds without its newline, for example
// "Wed Mar  3 14:05:09 2021"; "ctime_r() failed" when the time has no such text.
void krel_append_ctime(int64_t seconds, krel_string_buffer &out);

// Appends for example "Wednesday, March 3rd, 2021 at 02:05:09 pm";
// "localtime_r() failed" when the time has no calendar date.
void krel_append_long_date(int64_t seconds, krel_string_buffer &out);

// Turns a long date as above back into "03/03/21". An unknown month name gives "??"
// in its place; the text stops where the date runs out of words.
void krel_long_date_to_mmddyy(const char *long_date, krel_string_buffer &out);
