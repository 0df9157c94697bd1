#include "runtime/base64.h"

#include <cstdint>
#include <cstring>

#include "runtime/string_buffer.h"

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of every byte; characters outside the alphabet are 0.
struct value_table {
  unsigned char values[256];
  constexpr value_table() : values() {
    for (int i = 0; i < 64; i++) values[(unsigned char)alphabet[i]] = (unsigned char)i;
  }
};
constexpr value_table decode_values;

// Runs the decoder over text, handing each byte to emit with the character that
// completed it; emit returns false to end the run. A byte takes the bits the previous
// character still owes (its value shifted up, the excess cut off by the byte) and the
// top bits of the current one.
template <typename emit_fn>
void decode_each(const char *text, emit_fn emit) {
  uint32_t previous = 0;
  int position = 0;
  for (const char *p = text; *p != 0 && *p != '='; p++) {
    uint32_t value = decode_values.values[(unsigned char)*p];
    int shift = 2 * position;
    if (position > 0 && !emit((unsigned char)(previous << shift | value >> (6 - shift)), p)) return;
    previous = value;
    position = (position + 1) % 4;
  }
}

}  // namespace

int krel_base64_value(char c) {
  return decode_values.values[(unsigned char)c];
}

char krel_base64_char(int value) {
  return value >= 0 && value < 64 ? alphabet[value] : '=';
}

int krel_base64_decode(void *out, int capacity, const char *text) {
  if (text == nullptr || text[0] == 0 || out == nullptr || capacity < 1) return 0;
  // What does not fit is known before anything is written. A lone last character
  // yields no byte, so it cannot make an array of the decoded length too small.
  if (krel_base64_decoded_length(text) > capacity) return 0;
  unsigned char *bytes = (unsigned char *)out;
  int written = 0;
  decode_each(text, [&](unsigned char byte, const char *) {
    bytes[written++] = byte;
    return true;
  });
  return written;
}

int krel_base64_decoded_length(const char *text) {
  if (text == nullptr) return 0;
  int64_t n = 0;
  while (text[n] != 0 && text[n] != '=') n++;
  return (int)(n * 6 / 8);
}

int krel_string_buffer::append_base64(const void *bytes, int count) {
  if (bytes == nullptr) return 0;
  const unsigned char *input = (const unsigned char *)bytes;
  int owed = 0;
  unsigned char previous = 0;
  for (int i = 0; i < count; i++) {
    unsigned char byte = input[i];
    if (owed == 0) {
      append_char(alphabet[byte >> 2]);
      owed = 2;
    } else if (owed == 2) {
      append_char(alphabet[(previous & 0x03) << 4 | byte >> 4]);
      owed = 4;
    } else {
      append_char(alphabet[(previous & 0x0f) << 2 | byte >> 6]);
      append_char(alphabet[byte & 0x3f]);
      owed = 0;
    }
    previous = byte;
  }
  if (owed == 2) {
    append_char(alphabet[(previous & 0x03) << 4]);
    append("==");
  } else if (owed == 4) {
    append_char(alphabet[(previous & 0x0f) << 2]);
    append_char('=');
  }
  return is_full() ? 0 : 1;
}

int krel_string_buffer::append_base64_text(const char *text) {
  if (text == nullptr) return 0;
  return append_base64(text, (int)strlen(text));
}

int krel_string_buffer::append_base64_decoded(const char *text) {
  if (text == nullptr) return 0;
  decode_each(text, [this](unsigned char byte, const char *) {
    append_char((char)byte);
    return true;
  });
  return is_full() ? 0 : 1;
}
