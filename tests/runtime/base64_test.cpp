/*
 * Checks base64 encoding and decoding through two routes: plain functions that fill a caller's
 * array, and krel_string_buffer methods that append to a buffer. Regular input is compared with
 * the RFC's vectors and with OpenSSL's encoder, irregular input with results worked out by hand.
 * The remaining tests pin down the limits: how much room a decode needs, what null gives, and what
 * an append returns when its buffer fills. The tests share only constant data and the decode
 * helper, so they can run in any order.
 */
#include "runtime/base64.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>

#include "runtime/string_buffer.h"

namespace {

struct rfc_vector {
  const char *bytes;
  const char *encoded;
};

// RFC 4648, section 10.
const rfc_vector rfc_vectors[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
};

// The string is made capacity bytes long first, so that the decoder has memory to write into, then
// cut to the count it returns. Zero bytes in the result survive, since nothing here measures it
// with strlen. A refused decode returns 0 and so gives an empty string, just as empty input does.
std::string decode(const char *text, int capacity) {
  std::string out(capacity, '\0');
  int count = krel_base64_decode(out.data(), capacity, text);
  out.resize(count);
  return out;
}

TEST(base64, rfc_4648_vectors_encode_and_decode) {
  for (const rfc_vector &v : rfc_vectors) {
    krel_string_buffer buffer;
    EXPECT_EQ(buffer.append_base64_text(v.bytes), 1);
    EXPECT_STREQ(buffer.text(), v.encoded);
    EXPECT_EQ(decode(v.encoded, 16), v.bytes) << v.encoded;
    EXPECT_EQ(krel_base64_decoded_length(v.encoded), (int)strlen(v.bytes)) << v.encoded;
    krel_string_buffer decoded;
    EXPECT_EQ(decoded.append_base64_decoded(v.encoded), 1);
    EXPECT_STREQ(decoded.text(), v.bytes);
  }
}

TEST(base64, random_bytes_encode_as_openssl_and_decode_back) {
  // The fixed seed gives the same bytes on every run, so a failing length can be reproduced.
  std::mt19937 random(5);
  for (int length = 0; length < 200; length++) {
    std::string bytes(length, 0);
    for (char &c : bytes) c = (char)random();
    // Four characters for each started group of three bytes, plus one for the NUL that
    // EVP_EncodeBlock writes: length 4 needs 4 * 2 + 1 = 9. The resize below drops that NUL again.
    std::string expected(4 * ((length + 2) / 3) + 1, 0);
    EVP_EncodeBlock((unsigned char *)expected.data(), (const unsigned char *)bytes.data(), length);
    expected.resize(strlen(expected.c_str()));
    krel_string_buffer buffer;
    buffer.append_base64(bytes.data(), length);
    ASSERT_EQ(buffer.text(), expected) << "length " << length;
    ASSERT_EQ(decode(buffer.text(), length + 1), bytes) << "length " << length;
  }
}

TEST(base64, lenient_decoding) {
  struct {
    const char *text;
    std::string bytes;
  } cases[] = {
      {"Zg", "f"},  // pads may be left out
      {"Zm8", "fo"},
      {"Zm9vY", "foo"},  // a lone last character yields nothing
      {"=", ""},
      {"Zm9v=garbage", "foo"},            // reading stops at the first "="
      {"Zm9v\nYmFy", "foo\x01\x89\x85"},  // a newline decodes as 0 and shifts the rest
      {"A A=", std::string("\0\0", 2)},   // so does a blank
      {"****", std::string("\0\0\0", 3)},
  };
  // In the newline case the second group is "\nYmF", with values 0, 24, 38 and 5, whose 24 bits
  // are the bytes 01 89 85; the "y" left over yields nothing.
  for (const auto &c : cases) EXPECT_EQ(decode(c.text, 16), c.bytes) << c.text;
}

TEST(base64, decoding_needs_room_for_every_byte) {
  EXPECT_EQ(krel_base64_decode(nullptr, 8, "Zm9v"), 0);
  char out[8];
  EXPECT_EQ(krel_base64_decode(out, 8, nullptr), 0);
  EXPECT_EQ(krel_base64_decode(out, 8, ""), 0);
  // Exactly the decoded size is enough, with or without pads after it.
  EXPECT_EQ(krel_base64_decode(out, 6, "Zm9vYmFy"), 6);
  // Six characters stand before the pad, and 6 * 3 / 4 rounded down is 4 bytes. The pads ask for
  // no room.
  EXPECT_EQ(krel_base64_decode(out, 4, "Zm9vYg=="), 4);
  EXPECT_EQ(krel_base64_decode(out, 4, "Zm9vYg"), 4);
  // A lone last character yields no byte, so it needs no room.
  EXPECT_EQ(krel_base64_decode(out, 3, "Zm9vY"), 3);
  EXPECT_EQ(krel_base64_decode(out, 6, "Zm9vYmFyQ"), 6);
  // One byte less is refused.
  EXPECT_EQ(krel_base64_decode(out, 5, "Zm9vYmFy"), 0);
  // Too little room gives 0 and not a shortened result.
  EXPECT_EQ(krel_base64_decode(out, 3, "Zm9vYg=="), 0);
}

TEST(base64, decoded_length_counts_characters_before_the_pad) {
  struct {
    const char *text;
    int length;
  } cases[] = {{nullptr, 0}, {"", 0},     {"=", 0},    {"=Zm9v", 0},
               {"Zg==", 1},  {"Zm8=", 2}, {"Zm9v", 3}, {"Zm9v\nYmFy", 6},  // every character counts, the newline too
               {"Zm9vY", 3}};
  for (const auto &c : cases) EXPECT_EQ(krel_base64_decoded_length(c.text), c.length) << (c.text ? c.text : "null");
}

TEST(base64, single_characters) {
  EXPECT_EQ(krel_base64_value('A'), 0);
  EXPECT_EQ(krel_base64_value('a'), 26);
  EXPECT_EQ(krel_base64_value('0'), 52);
  EXPECT_EQ(krel_base64_value('+'), 62);
  EXPECT_EQ(krel_base64_value('/'), 63);
  // Characters outside the alphabet share the value 0 with 'A', so the value alone cannot tell
  // them apart.
  for (char c : {'=', ' ', '\n', '-', '_', '\x80'}) EXPECT_EQ(krel_base64_value(c), 0) << (int)c;
  EXPECT_EQ(krel_base64_char(0), 'A');
  EXPECT_EQ(krel_base64_char(63), '/');
  EXPECT_EQ(krel_base64_char(64), '=');
  EXPECT_EQ(krel_base64_char(-1), '=');
}

TEST(base64, appends_report_no_room_once_the_buffer_is_full) {
  krel_string_buffer buffer;
  buffer.set_quiet(1);
  EXPECT_EQ(buffer.append_base64(nullptr, 3), 0);
  EXPECT_EQ(buffer.append_base64_text(nullptr), 0);
  EXPECT_EQ(buffer.append_base64_decoded(nullptr), 0);
  EXPECT_EQ(buffer.append_base64("", 0), 1);  // nothing to add, room left
  EXPECT_STREQ(buffer.text(), "");

  buffer.init_heap(8);
  buffer.set_quiet(1);
  // The result tells whether room is left afterwards, not whether the text fitted: all 8
  // characters are stored here, yet it is 0.
  EXPECT_EQ(buffer.append_base64_text("foob"), 0);  // exactly fills the buffer
  EXPECT_STREQ(buffer.text(), "Zm9vYg==");
  buffer.clear();
  EXPECT_EQ(buffer.append_base64_text("foobar!"), 0);  // cut at the capacity
  EXPECT_STREQ(buffer.text(), "Zm9vYmFy");
  buffer.clear();
  // Twelve characters decode to the nine bytes "foobarbaz"; the ninth finds no room and is
  // dropped.
  EXPECT_EQ(buffer.append_base64_decoded("Zm9vYmFyYmF6"), 0);
  EXPECT_STREQ(buffer.text(), "foobarba");
  buffer.clear();
  EXPECT_EQ(buffer.append_base64_decoded("Zm9v"), 1);
  EXPECT_STREQ(buffer.text(), "foo");
  buffer.destroy_heap();
}

}  // namespace
