/*
 * Builds date texts from seconds since the epoch and shortens a long date again. The long form
 * gets its English month name from strftime_l with the C locale, and the way back relies on that
 * when it looks the word up in month_names. Times that cannot be converted give a fixed text or a
 * fallback year.
 */
#include "runtime/time_text.h"

#include <ctime>

#include "runtime/c_locale.h"
#include "runtime/clock.h"
#include "runtime/words.h"

namespace {

// ctime texts are 24 characters for four-digit years; far years make them longer.
constexpr int ctime_size = 64;

const char *const month_names[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};
const char *const month_numbers[12] = {"01", "02", "03", "04", "05", "06", "07", "08", "09", "10", "11", "12"};
const char unknown_month[] = "??";

bool local_time(int64_t seconds, struct tm *tm) {
  time_t t = (time_t)seconds;
  return localtime_r(&t, tm) != nullptr;
}

void append_strftime(krel_string_buffer &out, const char *format, const struct tm *tm) {
  char text[128];
  // A result of 0 means the text did not fit, and the array's contents are then unspecified, so
  // nothing is appended.
  if (strftime_l(text, sizeof text, format, tm, krel_c_locale()) > 0) out.append(text);
}

const char *ordinal_suffix(int day) {
  // 11, 12 and 13 must be caught before the last digit is looked at: 11 gives "th" but 21 gives
  // "st".
  if (day % 100 >= 11 && day % 100 <= 13) return "th";
  switch (day % 10) {
    case 1:
      return "st";
    case 2:
      return "nd";
    case 3:
      return "rd";
    default:
      return "th";
  }
}

const char *month_number(const char *word) {
  for (int i = 0; i < 12; i++) {
    if (word_equal(word, month_names[i])) return month_numbers[i];
  }
  return unknown_month;
}

void append_day(const char *word, krel_string_buffer &out) {
  // The second character tells the width of the day: "13th" gives "13", while "3rd" is padded to
  // "03".
  if (word[1] >= '0' && word[1] <= '9') {
    out.append_char(word[0]);
    out.append_char(word[1]);
    return;
  }
  out.append_char('0');
  out.append_char(word[0]);
}

// The last two digits of a four-digit year; a shorter word gives what it has there.
void append_short_year(const char *word, krel_string_buffer &out) {
  for (int i = 0; i < 4 && word[i] && !krel_is_word_separator(word[i]); i++) {
    if (i >= 2) out.append_char(word[i]);
  }
}

}  // namespace

int krel_current_year() {
  struct tm tm;
  if (!local_time(krel_gettimeofday_seconds(), &tm)) return 1970;
  return tm.tm_year + 1900;
}

void krel_append_ctime(int64_t seconds, krel_string_buffer &out) {
  time_t t = (time_t)seconds;
  char text[ctime_size];
  if (!ctime_r(&t, text)) {
    out.append("ctime_r() failed");
    return;
  }
  // Stops before the newline that ends every ctime text.
  for (int i = 0; i < ctime_size - 1 && text[i] && text[i] != '\n' && text[i] != '\r'; i++) out.append_char(text[i]);
}

void krel_append_long_date(int64_t seconds, krel_string_buffer &out) {
  struct tm tm;
  if (!local_time(seconds, &tm)) {
    out.append("localtime_r() failed");
    return;
  }
  // strftime has no ordinal day, so the date is made in two calls with the day and its suffix put
  // in between.
  append_strftime(out, "%A, %B ", &tm);
  out.append_int(tm.tm_mday);
  out.append(ordinal_suffix(tm.tm_mday));
  out.append(", ");
  append_strftime(out, "%Y at %I:%M:%S %P", &tm);
}

void krel_long_date_to_mmddyy(const char *long_date, krel_string_buffer &out) {
  if (!long_date) return;
  const char *month = next_arg(long_date);
  if (!month) return;
  out.append(month_number(month));
  out.append_char('/');
  const char *day = next_arg(month);
  // The slash is already written here, so a date that ends after its month leaves "03/".
  if (!day) return;
  append_day(day, out);
  out.append_char('/');
  const char *year = next_arg(day);
  if (!year) return;
  append_short_year(year, out);
}
