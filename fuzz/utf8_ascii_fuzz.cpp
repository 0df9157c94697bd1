// UTF-8 to ASCII on any bytes: the result is 7-bit, terminated, within the size, and
// a smaller destination gives a prefix of what a larger one gets; the decoder always
// moves forward, and the lengths of its code points add up to what it writes.

#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "runtime/string_buffer.h"
#include "runtime/utf8_ascii.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_quiet_reports();
  fuzz_input in(data, size);
  int small_size = in.take_int(1, 200);
  std::string text = in.take_text();

  std::vector<char> whole(text.size() * 8 + 16);
  int whole_length = utf8_to_ascii(text.c_str(), whole.data(), (int)whole.size());
  fuzz_check(whole_length == (int)strlen(whole.data()));
  fuzz_check(whole_length < (int)whole.size());
  for (int i = 0; i < whole_length; i++) fuzz_check((unsigned char)whole[i] < 128);

  std::vector<char> cut(small_size);
  int cut_length = utf8_to_ascii(text.c_str(), cut.data(), small_size);
  fuzz_check(cut_length == (int)strlen(cut.data()) && cut_length <= small_size - 1);
  fuzz_check(memcmp(cut.data(), whole.data(), cut_length) == 0);
  fuzz_check(cut_length == (whole_length < small_size - 1 ? whole_length : small_size - 1));

  krel_string_buffer buffer;
  buffer.set_quiet(1);
  buffer.append_utf8_as_ascii(text.c_str());
  int kept = whole_length < buffer.capacity ? whole_length : buffer.capacity;
  fuzz_check(buffer.length == kept && memcmp(buffer.data, whole.data(), kept) == 0);

  // The command line counts its room by the length each code point takes.
  const char *p = text.c_str();
  const char *end = p + text.size();
  int counted = 0;
  while (p) {
    uint32_t code_point = 0;
    const char *next = utf8_decode_char(p, &code_point);
    fuzz_check(next == nullptr ? *p == 0 : next > p && next <= end);
    if (next != nullptr) counted += ascii_length_of(code_point);
    p = next;
  }
  fuzz_check(counted == whole_length);
  return 0;
}
