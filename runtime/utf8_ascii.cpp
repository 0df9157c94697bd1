#include "runtime/utf8_ascii.h"

#include <algorithm>
#include <cstring>

#include "runtime/string_buffer.h"
#include "runtime/transliteration_table.h"

namespace {

bool is_continuation(unsigned char byte) {
  return byte >= 0x80 && byte <= 0xBF;
}

// What a first byte starts: the highest byte of its kind, the mask of the code point
// bits it carries and how many continuation bytes may follow it.
struct lead_kind {
  unsigned char last;
  unsigned char payload;
  int follow;
};

const lead_kind lead_kinds[] = {
    {0x7F, 0x7F, 0},  // ASCII
    {0xBF, 0x3F, 0},  // a continuation byte met on its own
    {0xDF, 0x1F, 1}, {0xEF, 0x0F, 2}, {0xF7, 0x07, 3},
};

// Null for a byte of 0xF8 or more, which starts nothing.
const lead_kind *lead_kind_of(unsigned char lead) {
  for (const lead_kind &kind : lead_kinds) {
    if (lead <= kind.last) return &kind;
  }
  return nullptr;
}

// The ASCII text that stands for one decoded code point, or null to drop it. single
// holds the text of a one-character result.
const char *ascii_text_of(uint32_t code_point, char single[2]) {
  if (code_point >= 32 && code_point <= 126) {
    single[0] = (char)code_point;
    return single;
  }
  if (code_point >= 128) {
    const char *text = transliteration_of(code_point);
    return text ? text : ".";
  }
  // A 0 here came from a byte sequence, not from the text's end (an overlong form or a
  // lone continuation byte); ending the conversion on it would lose the rest.
  if (code_point == 0) return ".";
  single[0] = ascii_control_substitute(code_point);
  return single[0] ? single : nullptr;
}

}  // namespace

const char *utf8_decode_char(const char *text, uint32_t *out) {
  if (!text || !*text) return nullptr;
  const unsigned char *p = (const unsigned char *)text;
  unsigned char lead = *p++;
  uint32_t code_point = '.';
  if (const lead_kind *kind = lead_kind_of(lead)) {
    code_point = lead & kind->payload;
    for (int follow = kind->follow; follow > 0 && is_continuation(*p); follow--)
      code_point = (code_point << 6) | (*p++ & 0x3F);
  }
  if (out) *out = code_point;
  return (const char *)p;
}

char ascii_control_substitute(uint32_t code_point) {
  switch (code_point) {
    case '\t':
    case '\n':
    case '\r':
      return (char)code_point;
    case 17:
      return '-';
    case 18:
    case 19:
      return '"';
    case 20:
    case 21:
      return '\'';
    default:
      return 0;
  }
}

const char *transliteration_of(uint32_t code_point) {
  const krel_transliteration_entry *begin = krel_transliteration_table;
  const krel_transliteration_entry *end = begin + krel_transliteration_table_size;
  const krel_transliteration_entry *found = std::lower_bound(
      begin, end, code_point, [](const krel_transliteration_entry &e, uint32_t cp) { return e.code_point < cp; });
  return found != end && found->code_point == code_point ? found->text : nullptr;
}

int ascii_length_of(uint32_t code_point) {
  char single[2] = {0, 0};
  const char *ascii = ascii_text_of(code_point, single);
  return ascii ? static_cast<int>(strlen(ascii)) : 0;
}

void krel_string_buffer::append_utf8_as_ascii(const char *text) {
  uint32_t code_point;
  char single[2] = {0, 0};
  while ((text = utf8_decode_char(text, &code_point)) != nullptr) {
    const char *ascii = ascii_text_of(code_point, single);
    if (ascii) append(ascii);
  }
}

int utf8_to_ascii(const char *text, char *array, int size) {
  if (!array || size < 1) return 0;
  int written = 0;
  uint32_t code_point;
  char single[2] = {0, 0};
  while (written < size - 1 && (text = utf8_decode_char(text, &code_point)) != nullptr) {
    const char *ascii = ascii_text_of(code_point, single);
    if (!ascii) continue;
    while (*ascii && written < size - 1) array[written++] = *ascii++;
  }
  array[written] = 0;
  return written;
}
