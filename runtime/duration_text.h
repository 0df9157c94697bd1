#pragma once
// Durations as people write them, such as "3 years, 2 months, 16 days, 7 hours,
// 4 minutes". Units have fixed lengths: a year is 365.24 days (31556736 seconds), a
// month a twelfth of that (2629728), then week, day, hour, minute and second.

#include <cstdint>

#include "runtime/string_buffer.h"

// Reads number-and-unit pairs ("3 hours and 2 minutes", "1 y", "2 mo 3 d"); a unit is
// any prefix of its name, the shorter units winning ("m" is minutes, "mo" months).
// Stores the total in seconds (0 first, and on failure) and returns 1; on a malformed
// or negative duration appends the reason to message and returns 0.
int krel_parse_duration(const char *text, int64_t *seconds, krel_string_buffer &message);

// Appends seconds as a duration of at most unit_count units, largest first, for
// example "1 day, 2 hours"; the last unit is rounded to the nearest whole one once
// three quarters of it are reached. A count below 2 means one unit; 0 gives
// "0 seconds".
void krel_append_duration(krel_string_buffer &out, int64_t seconds, int unit_count);
