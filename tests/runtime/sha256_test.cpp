/*
 * Checks a SHA-256 implementation against published digests and against OpenSSL, using the raw
 * context functions as well as the digest object built around them. The parameterized tests run
 * once for each compression path, chosen by a process-wide switch that the fixture sets before a
 * test and restores after it. The remaining tests cover a single block compression and the digest
 * object's hex output, hex input and xor, including how they treat bytes beyond the current
 * length.
 */
#include "runtime/sha256.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <random>
#include <string>
#include <vector>

#include "runtime/string_buffer.h"
#include "support/key_material.h"

namespace {

std::string our_digest(const std::string &message) {
  krel_sha256_context context;
  krel_sha256_init(&context);
  krel_sha256_update(&context, message.data(), (uint32_t)message.size());
  unsigned char out[32];
  krel_sha256_final(&context, out);
  return hex_of(out, 32);
}

std::string openssl_digest(const std::string &message) {
  unsigned char out[32];
  SHA256((const unsigned char *)message.data(), message.size(), out);
  return hex_of(out, 32);
}

// Runs each test on the processor's SHA instructions (when present) and on the
// portable code, which must agree.
class sha256_paths : public testing::TestWithParam<int> {
 protected:
  // The switch returns the path really in use, so asking for 1 and getting 0 means the
  // instructions are absent. Without the skip, the portable code would be tested twice under two
  // names.
  void SetUp() override {
    int in_use = krel_sha256_set_hardware(GetParam());
    if (GetParam() == 1 && in_use == 0) GTEST_SKIP() << "no SHA instructions on this processor";
  }
  // Runs after a skipped test too, so a portable run does not leave later tests on the slower
  // path.
  void TearDown() override { krel_sha256_set_hardware(1); }
};

struct fips_vector {
  std::string message;
  const char *digest;
};

TEST_P(sha256_paths, fips_180_4_vectors) {
  // The third message is 56 bytes, which pushes its padding into a second block. The last is
  // exactly 15625 blocks, so its padding takes a block of its own.
  const fips_vector vectors[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const fips_vector &v : vectors) {
    EXPECT_EQ(our_digest(v.message), v.digest) << "length " << v.message.size();
  }
}

TEST_P(sha256_paths, text_forms_hash_without_the_terminator) {
  unsigned char out[32];
  krel_sha256_text(out, "abc");
  EXPECT_EQ(hex_of(out, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  krel_sha256_digest digest;
  digest.hash_text("abc");
  EXPECT_EQ(digest.length, 32);
  EXPECT_EQ(hex_of(digest.bytes, 32), hex_of(out, 32));
}

// Lengths around the padding and block boundaries, each fed whole and in every
// split at a fixed piece size.
TEST_P(sha256_paths, padding_boundaries_and_piece_sizes_match_openssl) {
  std::mt19937 random(11);
  // Padding needs at least nine bytes, one marker and eight for the length. So 55 bytes still fit
  // one block (55 + 9 = 64) and 56 need two; 119 and 120 are the same edge one block later.
  for (int length : {1, 55, 56, 63, 64, 65, 119, 120, 127, 128, 129, 1000}) {
    std::string message(length, 0);
    for (char &c : message) c = (char)random();
    for (int piece : {1, 63, 64, 65, length}) {
      krel_sha256_context context;
      krel_sha256_init(&context);
      for (int at = 0; at < length; at += piece) {
        // The last piece is shortened to what remains: 129 bytes in pieces of 64 go in as 64, 64
        // and 1.
        krel_sha256_update(&context, message.data() + at, (uint32_t)std::min(piece, length - at));
      }
      unsigned char out[32];
      krel_sha256_final(&context, out);
      EXPECT_EQ(hex_of(out, 32), openssl_digest(message)) << "length " << length << " piece " << piece;
    }
  }
}

TEST_P(sha256_paths, random_inputs_in_random_splits_match_openssl) {
  // The fixed seed makes the rounds repeat, so the round number in a failure identifies the same
  // input on the next run.
  std::mt19937 random(20240611);
  for (int round = 0; round < 300; round++) {
    std::string message(random() % 5000, 0);
    for (char &c : message) c = (char)random();
    krel_sha256_digest digest;
    size_t at = 0;
    while (at < message.size()) {
      // The draw can be 0, so empty updates in the middle of a message are covered as well; the
      // loop moves on with the next nonzero draw.
      size_t piece = std::min<size_t>(message.size() - at, random() % 200);
      digest.update(message.data() + at, (uint32_t)piece);
      at += piece;
    }
    digest.finish();
    ASSERT_EQ(hex_of(digest.bytes, digest.length), openssl_digest(message)) << "round " << round;
  }
}

INSTANTIATE_TEST_SUITE_P(compression, sha256_paths, testing::Values(0, 1), [](const testing::TestParamInfo<int> &info) {
  return info.param ? std::string("sha_instructions") : std::string("portable");
});

TEST(sha256_transform, compresses_one_block_and_counts_it) {
  unsigned char block[64] = {'a', 'b', 'c', 0x80};
  // The message length in bits, 3 * 8, as the last byte of the big-endian length field.
  block[63] = 24;  // the padded one-block form of "abc"
  krel_sha256_context context;
  krel_sha256_init(&context);
  krel_sha256_transform(&context, block);
  // The transform adds the whole block to the total, not the three message bytes, so a caller must
  // not count the block again.
  EXPECT_EQ(context.total, 64u);
  // No final call is made: the state words already hold the digest, whose first and last four
  // bytes are compared here.
  EXPECT_EQ(context.state[0], 0xba7816bfu);
  EXPECT_EQ(context.state[7], 0xf20015adu);
}

TEST(sha256_digest, starts_empty_and_incremental_text_equals_one_shot) {
  krel_sha256_digest digest;
  EXPECT_EQ(digest.length, 0);
  krel_string_buffer text;
  digest.append_hex(&text);
  EXPECT_STREQ(text.text(), "");

  digest.update_text("ab");
  digest.update_text("c");
  digest.finish();
  text.append("x");
  digest.append_hex(&text);
  EXPECT_STREQ(text.text(), "xba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(sha256_digest, hex_prefix_stops_at_n_digits) {
  krel_sha256_digest digest;
  digest.hash_text("abc");
  // The count is in hex digits and not bytes, so 3 stops in the middle of the second byte.
  // Negative counts give nothing, and counts above 64 end with the digest.
  struct {
    int n;
    const char *expected;
  } cases[] = {{-1, ""},
               {0, ""},
               {1, "b"},
               {3, "ba7"},
               {4, "ba78"},
               {64, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
               {200, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}};
  for (const auto &c : cases) {
    krel_string_buffer text;
    digest.append_hex_prefix(&text, c.n);
    EXPECT_STREQ(text.text(), c.expected) << "n " << c.n;
  }
}

TEST(sha256_digest, set_from_hex_reads_pairs) {
  struct {
    const char *text;
    int length;
    const char *hex;
  } cases[] = {
      {"", 0, ""},
      {"00ff7A", 3, "00ff7a"},
      {"abc", 2, "abc0"},   // a lone last digit keeps a low digit of 0
      {"zz1g", 2, "0010"},  // other characters count as 0 in their place
  };
  for (const auto &c : cases) {
    krel_sha256_digest digest;
    digest.set_from_hex(c.text);
    // An odd digit count rounds up: "abc" gives the bytes ab and c0.
    EXPECT_EQ(digest.length, c.length) << c.text;
    krel_string_buffer text;
    digest.append_hex(&text);
    EXPECT_STREQ(text.text(), c.hex) << c.text;
  }

  krel_sha256_digest digest;
  digest.set_from_hex("ab");
  // Null must clear the length left by the call before it, not keep the old value.
  digest.set_from_hex(nullptr);
  EXPECT_EQ(digest.length, 0);

  std::string long_text(130, 'e');  // 65 bytes of digits; only 64 fit
  digest.set_from_hex(long_text.c_str());
  EXPECT_EQ(digest.length, 64);
  EXPECT_EQ(digest.bytes[63], 0xee);
}

TEST(sha256_digest, xor_covers_all_storage_and_keeps_length) {
  krel_sha256_digest a, b;
  std::string ones(128, 'f');
  b.set_from_hex(ones.c_str());
  a.set_from_hex(ones.c_str());
  // Shortens the value to one byte but leaves ff in bytes 1 to 63, which the checks below depend
  // on.
  a.set_from_hex("0f");
  a.xor_with(b);
  EXPECT_EQ(a.length, 1);
  EXPECT_EQ(a.bytes[0], 0xf0);
  // ff xor ff gives 0. Had the xor stopped at the length of 1, these bytes would still be ff.
  for (int i = 1; i < 64; i++) EXPECT_EQ(a.bytes[i], 0) << "byte " << i;
}

}  // namespace
