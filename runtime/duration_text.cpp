/*
 * Turns typed durations into seconds and seconds back into words. The parser steps through the
 * text by pairs of count and unit, looks the unit up in one table and adds the product to a
 * running total, stopping at the first pair it cannot read. The writer walks a second table from
 * the largest unit down, carrying the remainder along, and rounds at the last unit it may use.
 */
#include "runtime/duration_text.h"

#include <cinttypes>
#include <cstdio>

#include "runtime/number_parse.h"
#include "runtime/words.h"

namespace {

constexpr int64_t minute = 60;
constexpr int64_t hour = 3600;
constexpr int64_t day = 86400;
constexpr int64_t week = 604800;
// 365.24 days, and a twelfth of them.
constexpr int64_t year = 31556736;
// Divides without remainder, so twelve months add up to exactly one year.
constexpr int64_t month = year / 12;

struct parse_unit {
  const char *names;
  int64_t seconds;
};

// Tried in this order, so that a bare prefix selects the shortest unit it names.
const parse_unit parse_units[] = {
    {"seconds, second,", 1}, {"minutes, minute,", minute}, {"hours, hour,", hour}, {"days, day,", day},
    {"weeks, week,", week},  {"months, month,", month},    {"years, year,", year},
};

struct written_unit {
  const char *name;
  int64_t seconds;
};

// Largest first; seconds close the walk.
const written_unit written_units[] = {
    {"year", year}, {"month", month}, {"day", day}, {"hour", hour}, {"minute", minute},
};

int64_t unit_seconds(const char *word) {
  for (const parse_unit &unit : parse_units) {
    if (word_abbrev_in_list(word, unit.names, 0)) return unit.seconds;
  }
  // No listed unit has 0 seconds, so 0 can stand for an unknown word.
  return 0;
}

void append_word(krel_string_buffer &out, const char *word) {
  for (; *word && !krel_is_word_separator(*word); word++) out.append_char(*word);
}

// Adds count units to sum, holding at the int64 range instead of overflowing.
int64_t add_units(int64_t sum, int32_t count, int64_t unit) {
  // An int32 count of years stays below 7e16, so only the addition can overflow, and the product's
  // sign then tells which end was passed.
  int64_t product = (int64_t)count * unit;
  int64_t result;
  if (!__builtin_add_overflow(sum, product, &result)) return result;
  return product > 0 ? INT64_MAX : INT64_MIN;
}

void append_unit(krel_string_buffer &out, bool first, int64_t value, const char *name) {
  char text[48];
  snprintf(text, sizeof text, "%s%" PRId64 " %s%s", first ? "" : ", ", value, name, value == 1 ? "" : "s");
  out.append(text);
}

// remaining / unit, rounded up from three quarters, without overflow near the top.
int64_t rounded_units(int64_t remaining, int64_t unit) {
  // For an hour the threshold is 2700: 9900 seconds are 2 hours and 2700, giving 3, while 9899
  // give 2.
  return remaining / unit + (remaining % unit >= unit - unit / 4 ? 1 : 0);
}

}  // namespace

int krel_parse_duration(const char *text, int64_t *seconds, krel_string_buffer &message) {
  if (seconds) *seconds = 0;
  if (!text) {
    message.append("You must specify a time string.");
    return 0;
  }
  int64_t sum = 0;
  for (const char *word = text; word;) {
    int32_t count;
    if (!parse_int_arg(word, &count)) {
      message.append("Invalid time specified.  Format should be similar to:");
      message.append("\n3 years, 2 months, 16 days, 7 hours, 4 minutes");
      return 0;
    }
    const char *unit = next_arg(word);
    if (!unit) {
      message.append("Invalid time specified.  Don't know if you means hours, minutes, etc.");
      return 0;
    }
    int64_t length = unit_seconds(unit);
    if (!length) {
      message.append("Sorry, I don't understand '");
      append_word(message, unit);
      message.append("'.\n");
      message.append("What time period would you like?  I can handle seconds, minutes,\n");
      message.append("hour, days, weeks, months, and years.");
      return 0;
    }
    sum = add_units(sum, count, length);
    word = next_arg(unit);
    while (word && word_equal(word, "and")) word = next_arg(word);
  }
  // Only the total is tested, so a negative pair passes if the others outweigh it, and a total of
  // 0 is accepted.
  if (sum < 0) {
    message.append("Sorry, you may only specify positive time periods.");
    return 0;
  }
  if (seconds) *seconds = sum;
  return 1;
}

void krel_append_duration(krel_string_buffer &out, int64_t seconds, int unit_count) {
  int allowed = unit_count < 2 ? 1 : unit_count;
  int64_t remaining = seconds;
  bool first = true;
  for (const written_unit &unit : written_units) {
    if (allowed == 1) {
      // The last unit may round up from below one whole: with one unit allowed, 45 seconds reach
      // 60 - 15 and become "1 minute".
      if (remaining < unit.seconds - unit.seconds / 4) continue;
      append_unit(out, first, rounded_units(remaining, unit.seconds), unit.name);
      return;
    }
    // A skipped unit does not use up the allowance: 86520 seconds in two units give "1 day, 2
    // minutes".
    if (remaining < unit.seconds) continue;
    append_unit(out, first, remaining / unit.seconds, unit.name);
    remaining %= unit.seconds;
    first = false;
    allowed--;
  }
  // Writes leftover seconds, or "0 seconds" when nothing else was written; an exact 86400 ends as
  // "1 day".
  if (remaining > 0 || first) append_unit(out, first, remaining, "second");
}
