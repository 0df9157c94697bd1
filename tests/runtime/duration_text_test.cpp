/*
 * Checks two opposite conversions: krel_parse_duration turns text such as "3 hours and 2 minutes"
 * into seconds, and krel_append_duration writes seconds as text with a chosen number of units.
 * Tables of cases fix the accepted wording, the error messages, the unit prefixes, the limits of
 * the number range and the rounding of the last unit. The last test joins both directions, writing
 * random durations with enough units to be exact and parsing them back.
 */
#include "runtime/duration_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace {

constexpr int64_t minute = 60;
constexpr int64_t hour = 3600;
constexpr int64_t day = 86400;
constexpr int64_t week = 604800;
// Exactly a twelfth of the year below, which is 365.24 days. A month is therefore not a whole
// number of days, and expected values must be built from these constants.
constexpr int64_t month = 2629728;
constexpr int64_t year = 31556736;

// The messages are compared as whole strings, line breaks and odd wording included, so a change of
// wording has to be made in both places.
const char format_message[] =
    "Invalid time specified.  Format should be similar to:\n3 years, 2 months, 16 days, 7 hours, 4 minutes";
const char no_unit_message[] = "Invalid time specified.  Don't know if you means hours, minutes, etc.";
const char negative_message[] = "Sorry, you may only specify positive time periods.";

std::string not_understood(const char *unit) {
  return std::string("Sorry, I don't understand '") + unit +
         "'.\nWhat time period would you like?  I can handle seconds, minutes,\nhour, days, weeks, months, and years.";
}

struct parse_case {
  const char *text;
  int accepted;
  int64_t seconds;
  std::string message;
};

// A negative part is allowed as long as the sum is not negative: "3 hours -5 minutes" is 10800 -
// 300 = 10500 seconds, while "-5 minutes" alone is refused. Commas and "and" between the parts
// carry no meaning, even repeated or at the end.
TEST(krel_parse_duration, reads_numbers_and_units) {
  const parse_case cases[] = {
      {"3 hours and 2 minutes", 1, 3 * hour + 2 * minute, ""},
      {"3 hours 2 minutes", 1, 3 * hour + 2 * minute, ""},
      {"1 year", 1, year, ""},
      {"3 years, 2 months, 16 days, 7 hours, 4 minutes", 1, 3 * year + 2 * month + 16 * day + 7 * hour + 4 * minute,
       ""},
      {"1 week, 2 days,", 1, week + 2 * day, ""},
      {"1 HOUR AND and 5 s", 1, hour + 5, ""},
      {"3 hours and", 1, 3 * hour, ""},
      {"0 seconds", 1, 0, ""},
      {"+2 d", 1, 2 * day, ""},
      {"3 hours -5 minutes", 1, 3 * hour - 5 * minute, ""},
      {"4294967299 seconds", 1, INT32_MAX, ""},  // the count holds at the int range
      {"2 fortnights", 0, 0, not_understood("fortnights")},
      {"2 hours, 3 jiffies and 4 s", 0, 0, not_understood("jiffies")},
      {"-5 minutes", 0, 0, negative_message},
      {"10", 0, 0, no_unit_message},
      {"1 hour 10", 0, 0, no_unit_message},
      {"ten minutes", 0, 0, format_message},
      {"3 hours x", 0, 0, format_message},
      {"", 0, 0, format_message},
      {" 3 hours", 0, 0, format_message},
  };
  for (const parse_case &c : cases) {
    krel_string_buffer message;
    // Starts at a value no case expects, so the zero required after a refusal must have been
    // stored by the call.
    int64_t seconds = 99;
    EXPECT_EQ(krel_parse_duration(c.text, &seconds, message), c.accepted) << c.text;
    EXPECT_EQ(seconds, c.seconds) << c.text;
    EXPECT_EQ(message.text(), c.message) << c.text;
  }
}

// Any prefix of a unit names it, and the shortest unit that has it wins.
TEST(krel_parse_duration, unit_prefixes_pick_the_shortest_unit) {
  struct unit_case {
    const char *unit;
    int64_t seconds;
  };
  // A bare "m" is a minute because that word is shorter than "month"; a month needs at least "mo".
  // Case is ignored, and a trailing comma does not spoil the match.
  const unit_case cases[] = {
      {"s", 1},      {"sec", 1},        {"seconds,", 1}, {"m", minute}, {"min", minute}, {"minute,", minute},
      {"mo", month}, {"MONTHS", month}, {"h", hour},     {"d", day},    {"day,", day},   {"w", week},
      {"y", year},   {"years,", year},
  };
  for (const unit_case &c : cases) {
    krel_string_buffer message;
    int64_t seconds = 0;
    std::string text = std::string("2 ") + c.unit;
    EXPECT_EQ(krel_parse_duration(text.c_str(), &seconds, message), 1) << text;
    EXPECT_EQ(seconds, 2 * c.seconds) << text;
  }
}

TEST(krel_parse_duration, null_text_and_null_out) {
  krel_string_buffer message;
  int64_t seconds = 99;
  EXPECT_EQ(krel_parse_duration(nullptr, &seconds, message), 0);
  EXPECT_EQ(seconds, 0);
  EXPECT_STREQ(message.text(), "You must specify a time string.");
  krel_string_buffer quiet_message;
  // The output pointer is optional, so a caller can use the parser just to validate a text.
  EXPECT_EQ(krel_parse_duration("5 minutes", nullptr, quiet_message), 1);
}

// A sum beyond the 64-bit range holds at the range instead of overflowing.
TEST(krel_parse_duration, huge_sums_hold_at_the_range) {
  std::string text;
  // One term is about 6.8e16 seconds, so the sum passes the 64-bit maximum at the 137th of the 200
  // terms, and the rest must not wrap it round. The negative sum below has to stay negative in the
  // same way, or it would be accepted.
  for (int i = 0; i < 200; i++) text += "2147483647 years ";
  krel_string_buffer message;
  int64_t seconds = 0;
  EXPECT_EQ(krel_parse_duration(text.c_str(), &seconds, message), 1);
  EXPECT_EQ(seconds, INT64_MAX);
  text.clear();
  for (int i = 0; i < 200; i++) text += "-2147483648 years ";
  EXPECT_EQ(krel_parse_duration(text.c_str(), &seconds, message), 0);
  EXPECT_STREQ(message.text(), negative_message);
}

// The count is the largest number of units to write, not a fixed number.
struct write_case {
  int64_t seconds;
  int count;
  const char *text;
};

std::string duration(int64_t seconds, int count) {
  krel_string_buffer out;
  krel_append_duration(out, seconds, count);
  return out.text();
}

TEST(krel_append_duration, writes_the_largest_units_first) {
  const int64_t long_time = 3 * year + 2 * month + 16 * day + 7 * hour + 4 * minute;
  // 93784 is 86400 + 7200 + 180 + 4, one of each unit size from day to second in turn. Counts
  // below 1 act as 1. Units with a zero amount are skipped and use up no count, so 3630 with two
  // units gives "1 hour, 30 seconds".
  const write_case cases[] = {
      {93784, 2, "1 day, 2 hours"},
      {93784, 1, "1 day"},
      {93784, 0, "1 day"},
      {93784, -3, "1 day"},
      {93784, 4, "1 day, 2 hours, 3 minutes, 4 seconds"},
      {0, 1, "0 seconds"},
      {0, 5, "0 seconds"},
      {1, 1, "1 second"},
      {44, 1, "44 seconds"},
      {61, 3, "1 minute, 1 second"},
      {60, 3, "1 minute"},
      {3630, 2, "1 hour, 30 seconds"},
      {2 * day + 5, 3, "2 days, 5 seconds"},
      {long_time, 5, "3 years, 2 months, 16 days, 7 hours, 4 minutes"},
      {long_time, 9, "3 years, 2 months, 16 days, 7 hours, 4 minutes"},
      {long_time, 3, "3 years, 2 months, 16 days"},
      {long_time, 1, "3 years"},
      {-5, 2, "-5 seconds"},
  };
  for (const write_case &c : cases) EXPECT_EQ(duration(c.seconds, c.count), c.text) << c.seconds << " " << c.count;
}

// The last unit is rounded: three quarters of a unit are enough for it.
TEST(krel_append_duration, rounds_the_last_unit_from_three_quarters) {
  // 2700 seconds are exactly 0.75 hours and become "1 hour"; 2699 fall back to minutes. Only the
  // last unit rounds: a day and 18 hours with two units stays as it is, though 18 hours are three
  // quarters of a day. For INT64_MAX, adding a quarter year to the seconds before dividing would
  // overflow.
  const write_case cases[] = {
      {2700, 1, "1 hour"},
      {2699, 1, "45 minutes"},
      {45, 1, "1 minute"},
      {89, 1, "1 minute"},
      {90, 1, "1 minute"},
      {105, 1, "2 minutes"},
      {64800, 1, "1 day"},
      {64799, 1, "18 hours"},
      {year / 4 * 3, 1, "1 year"},
      {year / 4 * 3 - 1, 1, "9 months"},
      {day + 18 * hour, 2, "1 day, 18 hours"},
      {day + hour + 45 * minute, 2, "1 day, 2 hours"},
      {INT64_MAX, 1, "292279025209 years"},
  };
  for (const write_case &c : cases) EXPECT_EQ(duration(c.seconds, c.count), c.text) << c.seconds << " " << c.count;
}

// With a unit for every size the text is exact, and reading it back gives the
// seconds again.
TEST(krel_append_duration, reads_back_through_the_parser) {
  // The seed is fixed, but the standard leaves the distribution's algorithm open, so the values
  // drawn can differ between standard libraries.
  std::mt19937_64 random(20240229);
  std::uniform_int_distribution<int64_t> spread(0, 100 * year);
  for (int i = 0; i < 2000; i++) {
    int64_t seconds = spread(random);
    // Six units cover years, months, days, hours, minutes and seconds. With fewer, the last unit
    // could be rounded and the round trip would not be exact.
    std::string text = duration(seconds, 6);
    krel_string_buffer message;
    // Outside the range of values drawn, so it cannot pass for a parsed result.
    int64_t parsed = -1;
    ASSERT_EQ(krel_parse_duration(text.c_str(), &parsed, message), 1) << text << ": " << message.text();
    EXPECT_EQ(parsed, seconds) << text;
  }
}

}  // namespace
