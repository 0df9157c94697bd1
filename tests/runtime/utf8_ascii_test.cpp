#include "runtime/utf8_ascii.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/string_buffer.h"
#include "runtime/transliteration_table.h"

namespace {

std::string convert(const std::string &text) {
  krel_string_buffer buffer;
  buffer.append_utf8_as_ascii(text.c_str());
  return buffer.data;
}

struct conversion_case {
  const char *utf8;
  const char *ascii;
};

// Values fixed by the table's rules, one or more per rule.
const conversion_case stated_values[] = {
    {"caf\xC3\xA9", "cafe"},                              // e acute
    {"Stra\303\237e", "Strasse"},                         // sharp s
    {"\xE2\x84\xA2", "TM"},                               // U+2122
    {"\xC3\x84\xC3\x96\xC3\x9C", "AeOeUe"},               // umlauts keep their e
    {"\xC3\xA4\xC3\xB6\xC3\xBC", "aeoeue"},               //
    {"\xC4\x86\xC4\xB1\xC7\xB0", "Cij"},                  // U+0106, U+0131, U+01F0
    {"\xC3\x86\xC5\x93\xC4\xB2", "AEoeIJ"},               // ligatures
    {"\xC7\x84\xC7\x85\xC7\x86\xC7\x8B", "DZDzdzNj"},     // digraphs
    {"\xD3\x94\xD3\x95", "AEae"},                         // U+04D4, U+04D5
    {"\xC2\x80\xC2\x84\xC2\x85\xC2\x89", "EU,,...%."},    // C1 as Windows-1252
    {"\xC2\x93\xC2\x99\xC2\x81", "\"TM "},                // a hole of Windows-1252 is a blank
    {"\xC2\xA9\xC2\xAE\xC2\xB1\xC2\xBD", "(C)(R)+-1/2"},  // Latin-1 symbols
    {"\xC2\xAB\xC2\xBB\xC2\xB2\xC2\xA5", "<<>>^2YEN"},    //
    {"\xC3\x97\xC3\xB7\xC2\xA0|", "x/ |"},                //
    {"\xCC\x81\xCC\x88\xCD\x9A", "'..(inf)"},             // combining marks
    {"\xE2\x80\x93\xE2\x80\x9C\xE2\x80\xA6", "-\"..."},   // dash, quote, ellipsis
    {"\xE2\x80\xBC\xE2\x81\x88\xE2\x82\xAC", "!!?!EU"},   // U+203C, U+2048, U+20AC
    {"\xE1\x88\xB4", "."},                                // U+1234 has no entry
    {"a\x12z\x07", "a\"z"},                               // control 18 and 7
    {"\x11\x13\x14\x15\t\n\r\x7f", "-\"''\t\n\r"},        // control substitutes; DEL dropped
    {"\xFF", "."},                                        // no UTF-8 lead byte
    {"\342ab", "ab"},                                     // cut short: lead bits, then next byte
    {"\300\200ab", ".ab"},                                // overlong 0 does not end the text
    {"\200ab", ".ab"},                                    // lone continuation byte of value 0
    {"\303A", "A"},                                       // lead 0xC3 alone is 3, dropped
};

TEST(utf8_ascii, converts_stated_values) {
  for (const conversion_case &c : stated_values) EXPECT_EQ(convert(c.utf8), c.ascii) << c.utf8;
}

TEST(utf8_ascii, table_has_643_short_printable_entries_in_order) {
  ASSERT_EQ(krel_transliteration_table_size, 643);
  for (int i = 0; i < krel_transliteration_table_size; i++) {
    const krel_transliteration_entry &e = krel_transliteration_table[i];
    if (i > 0) {
      EXPECT_LT(krel_transliteration_table[i - 1].code_point, e.code_point);
    }
    size_t n = strlen(e.text);
    EXPECT_GE(n, 1u) << e.code_point;
    EXPECT_LE(n, 5u) << e.code_point;
    for (size_t k = 0; k < n; k++) EXPECT_TRUE(e.text[k] >= 32 && e.text[k] <= 126) << e.code_point;
  }
  EXPECT_EQ(transliteration_of(426), nullptr);
  EXPECT_EQ(transliteration_of(576), nullptr);
  EXPECT_EQ(transliteration_of(127), nullptr);
  EXPECT_STREQ(transliteration_of(128), "EU");
  EXPECT_STREQ(transliteration_of(8482), "TM");
}

TEST(utf8_ascii, decodes_leniently) {
  uint32_t code_point = 0;
  const char four[] = "\xF0\x9F\x98\x80!";
  const char *next = utf8_decode_char(four, &code_point);
  EXPECT_EQ(code_point, 0x1F600u);
  EXPECT_EQ(next, four + 4);
  const char cut[] = "\342\202x";
  next = utf8_decode_char(cut, &code_point);
  EXPECT_EQ(code_point, (0x2u << 6) | 0x2u);
  EXPECT_EQ(next, cut + 2);
  const char short_lead[] = "\342ab";
  next = utf8_decode_char(short_lead, &code_point);
  EXPECT_EQ(code_point, 2u);
  EXPECT_EQ(next, short_lead + 1);
  EXPECT_EQ(utf8_decode_char("", &code_point), nullptr);
  EXPECT_EQ(utf8_decode_char(nullptr, &code_point), nullptr);
}

TEST(utf8_to_ascii, cuts_at_the_array_size) {
  char out[8];
  memset(out, 'z', sizeof(out));
  EXPECT_EQ(utf8_to_ascii("\xE2\x80\xA6", out, 4), 3);
  EXPECT_STREQ(out, "...");
  memset(out, 'z', sizeof(out));
  EXPECT_EQ(utf8_to_ascii("\xE2\x80\xA6", out, 3), 2);
  EXPECT_STREQ(out, "..");
  EXPECT_EQ(out[3], 'z');
  EXPECT_EQ(utf8_to_ascii("abc", out, 1), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(utf8_to_ascii("abc", out, 0), 0);
  EXPECT_EQ(utf8_to_ascii("abc", nullptr, 8), 0);
  EXPECT_EQ(utf8_to_ascii("Stra\303\237e", out, sizeof(out)), 7);
  EXPECT_STREQ(out, "Strasse");
}

TEST(utf8_to_ascii, matches_the_buffer_append) {
  // Every byte value at every place of a short text, against the other converter.
  for (int a = 1; a < 256; a++) {
    for (int b = 1; b < 256; b += 7) {
      char text[] = {(char)a, (char)b, 'q', (char)0xC3, (char)0xA9, 0};
      char out[64];
      int n = utf8_to_ascii(text, out, sizeof(out));
      std::string appended = convert(text);
      ASSERT_EQ(std::string(out, n), appended) << a << " " << b;
      ASSERT_NE(appended.find("qe"), std::string::npos) << a << " " << b;
    }
  }
}

// The UTF-8 form of a code point below 0x110000.
std::string utf8_of(uint32_t code_point) {
  std::string text;
  if (code_point < 0x80) {
    text += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    text += static_cast<char>(0xC0 | (code_point >> 6));
    text += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    text += static_cast<char>(0xE0 | (code_point >> 12));
    text += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (code_point >> 18));
    text += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (code_point & 0x3F));
  }
  return text;
}

TEST(utf8_ascii, the_length_of_one_code_point_is_what_the_conversion_writes_for_it) {
  // Every code point of the first planes, and each plane's first ones.
  for (uint32_t code_point = 1; code_point < 0x110000; code_point += code_point < 0x30000 ? 1 : 0x1000) {
    char out[16];
    const int written = utf8_to_ascii(utf8_of(code_point).c_str(), out, sizeof(out));
    ASSERT_EQ(ascii_length_of(code_point), written) << code_point;
  }
  EXPECT_EQ(ascii_length_of('a'), 1);
  EXPECT_EQ(ascii_length_of(0x2026), 3);  // the ellipsis
  EXPECT_EQ(ascii_length_of(0x0301), 1);  // a combining accent has no entry: "."
  EXPECT_EQ(ascii_length_of(7), 0);       // a dropped control code
}

TEST(utf8_ascii, buffer_append_stops_at_capacity) {
  krel_string_buffer buffer;
  buffer.init_heap(4);
  buffer.set_quiet(1);
  buffer.append_utf8_as_ascii("ab\xC3\x9F\xC3\x9F");
  EXPECT_STREQ(buffer.data, "abss");
  EXPECT_TRUE(buffer.is_full());
}

}  // namespace
