/*
 * Checks the texts made from a count of seconds since 1970: the ctime form, the long date with
 * ordinal day and twelve-hour clock, and the short month/day/year form read back from a long date.
 * Small helpers build the input from UTC fields and collect the output of a fresh buffer, so each
 * expectation is one comparison. The fixture fixes the zone to UTC, and a test that needs local
 * time to differ switches the zone in its body. Limits of the calendar types, the process locale
 * and the current year under an installed clock are covered as well.
 */
#include "runtime/time_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "runtime/test_clock.h"
#include "support/foreign_locale.h"
#include "support/time_zone.h"

namespace {

// 2021-03-03 14:05:09 UTC, a Wednesday.
constexpr int64_t march_3rd_2021 = 1614780309;

// Texts are made in local time: each test runs in a fixed zone and the process zone
// comes back afterwards.
class time_text : public testing::Test {
 protected:
  static void use_zone(const char *zone) { time_zone_guard::use(zone); }

 private:
  time_zone_guard zone{"UTC"};
};

// A zone without daylight saving, five and a half hours east of UTC, spelled as a
// POSIX rule so that it needs no zone database.
const char india_zone[] = "IST-5:30";

// Takes calendar values as written and shifts them to what struct tm holds: year 2021 becomes 121
// and month 3 becomes 2. timegm reads the fields as UTC whatever zone is set, so the inputs do not
// move when a test calls use_zone.
int64_t utc_seconds(int year, int month, int day, int hour, int minute, int second) {
  struct tm tm = {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return (int64_t)timegm(&tm);
}

std::string ctime_text(int64_t seconds) {
  krel_string_buffer out;
  krel_append_ctime(seconds, out);
  return out.text();
}

std::string long_date(int64_t seconds) {
  krel_string_buffer out;
  krel_append_long_date(seconds, out);
  return out.text();
}

// text may be null, which gives an empty result like the empty string.
std::string mmddyy(const char *text) {
  krel_string_buffer out;
  krel_long_date_to_mmddyy(text, out);
  return out.text();
}

TEST_F(time_text, ctime_text_has_no_line_break) {
  // The day is padded with a blank, not a zero, hence two blanks before a one-digit day.
  EXPECT_EQ(ctime_text(0), "Thu Jan  1 00:00:00 1970");
  EXPECT_EQ(ctime_text(march_3rd_2021), "Wed Mar  3 14:05:09 2021");
  EXPECT_EQ(ctime_text(-1), "Wed Dec 31 23:59:59 1969");
  use_zone(india_zone);
  // 14:05:09 plus five and a half hours is 19:35:09.
  EXPECT_EQ(ctime_text(march_3rd_2021), "Wed Mar  3 19:35:09 2021");
}

TEST_F(time_text, ctime_text_appends_to_what_is_there) {
  krel_string_buffer out;
  out.append("Last Time: ");
  krel_append_ctime(march_3rd_2021, out);
  EXPECT_STREQ(out.text(), "Last Time: Wed Mar  3 14:05:09 2021");
}

// The ctime form has room for four-digit years only.
TEST_F(time_text, ctime_text_of_far_times) {
  EXPECT_EQ(ctime_text(utc_seconds(9999, 12, 31, 23, 59, 59)), "Fri Dec 31 23:59:59 9999");
  // One second after the previous case the year needs a fifth digit. The failure is written into
  // the buffer as text, so a caller gets a message rather than a date.
  EXPECT_EQ(ctime_text(utc_seconds(10000, 1, 1, 0, 0, 0)), "ctime_r() failed");
  EXPECT_EQ(ctime_text(INT64_MAX), "ctime_r() failed");
  EXPECT_EQ(ctime_text(INT64_MIN), "ctime_r() failed");
}

// The ending follows the last digit (21st, 22nd, 23rd, 31st), except that 11, 12 and 13 take "th".
TEST_F(time_text, long_date_has_an_ordinal_day) {
  struct day_case {
    int day;
    const char *text;
  };
  const day_case cases[] = {
      {1, "Friday, January 1st, 2021 at 12:00:00 am"},     {2, "Saturday, January 2nd, 2021 at 12:00:00 am"},
      {3, "Sunday, January 3rd, 2021 at 12:00:00 am"},     {4, "Monday, January 4th, 2021 at 12:00:00 am"},
      {5, "Tuesday, January 5th, 2021 at 12:00:00 am"},    {11, "Monday, January 11th, 2021 at 12:00:00 am"},
      {12, "Tuesday, January 12th, 2021 at 12:00:00 am"},  {13, "Wednesday, January 13th, 2021 at 12:00:00 am"},
      {21, "Thursday, January 21st, 2021 at 12:00:00 am"}, {22, "Friday, January 22nd, 2021 at 12:00:00 am"},
      {23, "Saturday, January 23rd, 2021 at 12:00:00 am"}, {31, "Sunday, January 31st, 2021 at 12:00:00 am"},
  };
  for (const day_case &c : cases) EXPECT_EQ(long_date(utc_seconds(2021, 1, c.day, 0, 0, 0)), c.text);
}

// Hours 0 and 12 are both shown as 12, told apart by am and pm; other afternoon hours drop by 12,
// so 14:05:09 becomes 02:05:09 pm.
TEST_F(time_text, long_date_has_a_twelve_hour_clock) {
  struct hour_case {
    int hour;
    int minute;
    int second;
    const char *clock;
  };
  const hour_case cases[] = {
      {0, 0, 0, "12:00:00 am"},  {0, 59, 59, "12:59:59 am"}, {1, 2, 3, "01:02:03 am"},    {11, 59, 59, "11:59:59 am"},
      {12, 0, 0, "12:00:00 pm"}, {14, 5, 9, "02:05:09 pm"},  {23, 59, 59, "11:59:59 pm"},
  };
  for (const hour_case &c : cases) {
    EXPECT_EQ(long_date(utc_seconds(2021, 3, 3, c.hour, c.minute, c.second)),
              std::string("Wednesday, March 3rd, 2021 at ") + c.clock);
  }
}

TEST_F(time_text, long_date_is_local_time) {
  use_zone(india_zone);
  EXPECT_EQ(long_date(march_3rd_2021), "Wednesday, March 3rd, 2021 at 07:35:09 pm");
  // 20:00 UTC on New Year's Eve is already the next year there.
  EXPECT_EQ(long_date(utc_seconds(2020, 12, 31, 20, 0, 0)), "Friday, January 1st, 2021 at 01:30:00 am");
}

TEST_F(time_text, long_date_of_a_time_without_a_date) {
  // The year of this time, some 290 billion, does not fit the int field of struct tm, so
  // localtime_r has no result to give.
  EXPECT_EQ(long_date(INT64_MAX), "localtime_r() failed");
}

// The same texts come out under a German locale.
TEST_F(time_text, texts_ignore_the_process_locale) {
  const char *name = foreign_locale();
  if (!name) GTEST_SKIP() << "no foreign locale on this machine";
  scoped_process_locale german(name);
  struct tm tm = {};
  // Weekdays count from Sunday as 0, so 3 is Wednesday.
  tm.tm_wday = 3;
  char weekday[32];
  strftime(weekday, sizeof weekday, "%A", &tm);
  // Without this check the test would also pass when the locale had no effect, and prove nothing.
  ASSERT_STREQ(weekday, "Mittwoch") << "the locale did not switch";
  EXPECT_EQ(long_date(march_3rd_2021), "Wednesday, March 3rd, 2021 at 02:05:09 pm");
  EXPECT_EQ(ctime_text(march_3rd_2021), "Wed Mar  3 14:05:09 2021");
}

TEST_F(time_text, long_date_reads_back_as_mmddyy) {
  struct date_case {
    const char *text;
    const char *mmddyy;
  };
  // Month names match in any case, and an unknown one becomes two question marks while the rest is
  // still read. Text that ends early gives the parts found so far. The year loses its first two
  // digits, so 2021 gives 21 but a bare 21 gives nothing. The backslash in the question marks
  // keeps them from forming a trigraph with the slash.
  const date_case cases[] = {
      {"Wednesday, March 3rd, 2021 at 02:05:09 pm", "03/03/21"},
      {"Friday, December 31st, 1999 at 11:59:59 pm", "12/31/99"},
      {"monday, JANUARY 11th, 2010 at 01:00:00 am", "01/11/10"},
      {"Monday, Smarch 3rd, 2021 at 02:05:09 pm", "?\?/03/21"},
      {"Wednesday, March 3rd, 21", "03/03/"},
      {"Wednesday, March 3rd, 2021", "03/03/21"},
      {"Wednesday, March 3rd,", "03/03/"},
      {"Wednesday, March", "03/"},
      {"Wednesday,", ""},
      {"", ""},
  };
  for (const date_case &c : cases) EXPECT_EQ(mmddyy(c.text), c.mmddyy) << c.text;
  EXPECT_EQ(mmddyy(nullptr), "");
}

// Every day of a leap year, written as a long date and read back, gives the date
// that strftime gives.
TEST_F(time_text, long_date_round_trip_over_a_year) {
  // Starting at 13:00 in a zone without clock changes, steps of 86400 seconds land once on each
  // day; day 365 is December 31st.
  int64_t start = utc_seconds(2024, 1, 1, 13, 0, 0);
  for (int day = 0; day < 366; day++) {
    int64_t seconds = start + (int64_t)day * 86400;
    std::string text = long_date(seconds);
    time_t t = (time_t)seconds;
    struct tm tm;
    // UTC fields can stand for local ones here because the fixture's zone is UTC.
    gmtime_r(&t, &tm);
    char expected[16];
    strftime(expected, sizeof expected, "%m/%d/%y", &tm);
    EXPECT_EQ(mmddyy(text.c_str()), expected) << text;
  }
}

TEST_F(time_text, current_year_follows_the_wall_clock_in_local_time) {
  // The clock takes microseconds, hence the factor of a million. The instant is 20:00 UTC on
  // December 31st, 2020, which is 01:30 on January 1st, 2021 in the second zone.
  krel_test_clock_install(utc_seconds(2020, 12, 31, 20, 0, 0) * 1000000);
  EXPECT_EQ(krel_current_year(), 2020);
  use_zone(india_zone);
  EXPECT_EQ(krel_current_year(), 2021);
  // Reached even when a check above fails, because EXPECT does not leave the test, so the
  // installed clock does not carry over.
  krel_test_clock_uninstall();
}

}  // namespace
