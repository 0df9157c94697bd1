// Time texts: any number of seconds gives a ctime and a long date (or the failure text)
// without overrunning, and a long date of a four-digit year turns back into the
// "mm/dd/yy" of the same day; any text fed to the long-date reader stays within its
// buffer.

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "fuzz/fuzz_support.h"
#include "runtime/time_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_quiet_reports();
  fuzz_input in(data, size);
  uint64_t raw = 0;
  for (int i = 0; i < 8; i++) raw = raw << 8 | in.take_byte();
  // Mostly times a program meets (1900 to 2200), sometimes any 64-bit value.
  int64_t seconds = (raw >> 63) ? (int64_t)raw : (int64_t)(raw % 9500000000ull) - 2208988800ll;
  std::string text = in.take_text(500);

  krel_string_buffer ctime_text;
  krel_append_ctime(seconds, ctime_text);
  fuzz_check(ctime_text.length > 0 && !ctime_text.is_full());
  krel_string_buffer long_date;
  krel_append_long_date(seconds, long_date);
  fuzz_check(long_date.length > 0 && !long_date.is_full());

  time_t t = (time_t)seconds;
  struct tm local;
  if (strcmp(long_date.text(), "localtime_r() failed") != 0 && localtime_r(&t, &local)) {
    char expected[32];
    snprintf(expected, sizeof expected, "%02d/%02d/%02d", local.tm_mon + 1, local.tm_mday,
             ((local.tm_year + 1900) % 100 + 100) % 100);
    krel_string_buffer short_date;
    krel_long_date_to_mmddyy(long_date.text(), short_date);
    // The reader takes the third and fourth characters of the year: four-digit years.
    int year = local.tm_year + 1900;
    if (year >= 1000 && year <= 9999) fuzz_check(strcmp(short_date.text(), expected) == 0);
  }

  krel_string_buffer any;
  any.set_quiet(1);
  krel_long_date_to_mmddyy(text.c_str(), any);
  fuzz_check(any.length <= any.capacity && any.data[any.length] == 0);
  return 0;
}
