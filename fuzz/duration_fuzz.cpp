// Duration texts: parsing any text never overflows and never gives a negative total;
// a duration written with every unit reads back to the same number of seconds.

#include <string>

#include "fuzz/fuzz_support.h"
#include "runtime/duration_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_quiet_reports();
  fuzz_input in(data, size);
  int unit_count = in.take_int(0, 8);
  uint64_t raw = 0;
  for (int i = 0; i < 7; i++) raw = raw << 8 | in.take_byte();
  std::string text = in.take_text(2000);

  krel_string_buffer message;
  int64_t seconds = -1;
  if (krel_parse_duration(text.c_str(), &seconds, message)) {
    fuzz_check(seconds >= 0);
  } else {
    fuzz_check(seconds == 0 && message.length > 0);
  }

  // Every unit written: the text is exact, so it reads back whole.
  int64_t value = (int64_t)(raw & ((1ull << 53) - 1));
  krel_string_buffer written;
  krel_append_duration(written, value, 8);
  int64_t back = -1;
  krel_string_buffer why;
  fuzz_check(krel_parse_duration(written.text(), &back, why) == 1);
  fuzz_check(back == value);

  krel_string_buffer rounded;
  krel_append_duration(rounded, value, unit_count);
  fuzz_check(krel_parse_duration(rounded.text(), &back, why) == 1 && back >= 0);
  return 0;
}
