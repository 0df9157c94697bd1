/*
 * Pins the hash functions to fixed values, so a change in seeds, mixing or length handling shows
 * up as a mismatch.
 */
#include "runtime/hash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

// Expected values computed independently (python3) from the definition of the
// one-at-a-time hash and its seeds.

struct text_case {
  std::string text;
  uint32_t string_hash;
  uint32_t bytes_hash;
};

TEST(hash, string_and_bytes_hashes_match_the_reference_values) {
  // The same text hashes differently as a string and as bytes, so the two results are not
  // interchangeable. The last row has bytes above 127, which would give other values if char were
  // sign-extended.
  const text_case cases[] = {
      {"", 447547777u, 3333685062u},
      {"a", 1519329944u, 15286729u},
      {"abc", 1257601186u, 2564960460u},
      {"\xff\x80", 4043610730u, 352809041u},
  };
  for (const text_case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(krel_hash_string(c.text.c_str()), c.string_hash);
    EXPECT_EQ(krel_hash_bytes(c.text.data(), c.text.size()), c.bytes_hash);
  }
}

TEST(hash, string_hash_mixes_in_every_byte_of_the_length) {
  EXPECT_EQ(krel_hash_string("krel_pointer_queue pool"), 1208296044u);
  // A length of 300 does not fit into one byte, so its second byte takes part as well.
  EXPECT_EQ(krel_hash_string(std::string(300, 'x').c_str()), 4206090364u);
}

TEST(hash, bytes_hash_of_binary_data) {
  unsigned char zeros[8] = {};
  unsigned char every_byte[256];
  for (int i = 0; i < 256; i++) every_byte[i] = static_cast<unsigned char>(i);
  // The length is passed explicitly, so zero bytes are data and do not end the input.
  EXPECT_EQ(krel_hash_bytes(zeros, sizeof zeros), 1690703176u);
  EXPECT_EQ(krel_hash_bytes(every_byte, sizeof every_byte), 3910340578u);
}

TEST(hash, word_hashes_match_the_reference_values) {
  EXPECT_EQ(krel_hash_words3(0, 0, 0), 1974328338u);
  EXPECT_EQ(krel_hash_words3(1, 2, 3), 2907298739u);
  EXPECT_EQ(krel_hash_words3(0xffffffffu, 0x12345678u, 7), 3602359888u);
  // Same value as krel_hash_words3(1, 2, 3) above: both names must agree.
  EXPECT_EQ(krel_hash_triple(1, 2, 3), 2907298739u);
  EXPECT_EQ(krel_hash_pair(5, 9), 278076188u);
  EXPECT_EQ(krel_hash_int(0), 2023197172u);
  EXPECT_EQ(krel_hash_int(1), 1468297313u);
  EXPECT_EQ(krel_hash_int(0xffffffffu), 2578097031u);
}
