/*
 * Checks a keystream cipher, the salted envelope built on it, and the base64 and string buffer
 * forms of both. Expected keystreams are computed separately with OpenSSL's SHA-256, so agreement
 * does not rest on the code under test alone. An envelope is a 16-byte salt in the clear followed
 * by the enciphered first 16 digest bytes and the data, which makes it 32 bytes longer than its
 * content. The helpers seal and open allocate by that rule, and the tests then damage, cut or
 * wrongly key the result and expect a refusal.
 */
#include "runtime/envelope.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <string>
#include <vector>

#include "runtime/base64.h"
#include "runtime/random.h"
#include "runtime/string_buffer.h"
#include "support/key_material.h"
#include "support/report_recorder.h"

namespace {

typedef std::vector<unsigned char> bytes;

std::string sha256_hex(const std::string &text) {
  unsigned char out[32];
  SHA256((const unsigned char *)text.data(), text.size(), out);
  return hex_of(out, 32);
}

// The keystream of a key text, computed here with OpenSSL's SHA-256.
bytes reference_keystream(const std::string &key_text, size_t count) {
  // The root enters each block as hexadecimal text and not as 32 raw bytes. Block 0 hashes the 64
  // digits followed by ":0:", block 1 the digits followed by ":1:". A count of 33 needs two
  // blocks, 64 bytes, of which the last 31 are dropped.
  std::string root = sha256_hex(key_text);
  bytes stream;
  for (int n = 0; stream.size() < count; n++) {
    std::string block_text = root + ":" + std::to_string(n) + ":";
    unsigned char block[32];
    SHA256((const unsigned char *)block_text.data(), block_text.size(), block);
    stream.insert(stream.end(), block, block + 32);
  }
  stream.resize(count);
  return stream;
}

// 37 is odd, so the sequence 11, 48, 85 and so on runs through all 256 byte values before
// repeating, zero included. Code that treated the data as text would be caught by longer samples.
bytes sample_data(int count) {
  bytes data(count);
  for (int i = 0; i < count; i++) data[i] = (unsigned char)(i * 37 + 11);
  return data;
}

// The extra 32 bytes hold the salt and the digest part. A failure is recorded with EXPECT because
// ASSERT cannot be used in a function that returns a value.
bytes seal(const char *pass_phrase, const bytes &data) {
  bytes envelope(data.size() + 32);
  EXPECT_EQ(krel_uk1_seal(envelope.data(), (int)envelope.size(), pass_phrase, data.data(), (int)data.size()),
            (int)envelope.size());
  return envelope;
}

// Fills the output with 0xAA first, so a caller can tell whether a failed open wrote to it.
// Envelopes shorter than 32 bytes get an empty output instead of a wrapped-round size.
int open(const bytes &envelope, const char *pass_phrase, bytes *out) {
  out->assign(envelope.size() >= 32 ? envelope.size() - 32 : 0, 0xAA);
  return krel_uk1_open(envelope.data(), (int)envelope.size(), pass_phrase, out->data(), (int)out->size());
}

TEST(keystream_cipher, matches_reference_and_is_its_own_inverse) {
  bytes plain = sample_data(33);  // blocks 0 and 1
  bytes enciphered(33), restored(33);
  ASSERT_EQ(krel_trivial_crypt_block(enciphered.data(), 33, plain.data(), 33, "key text"), 33);
  bytes stream = reference_keystream("key text", 33);
  for (int i = 0; i < 33; i++) ASSERT_EQ(enciphered[i], plain[i] ^ stream[i]) << "byte " << i;
  // Applying the same keystream a second time cancels it, so there is no separate decipher call.
  // This also shows that both entry points give the same stream for a key.
  ASSERT_EQ(krel_trivial_crypt(restored.data(), 33, enciphered.data(), 33, "key text"), 33);
  EXPECT_EQ(restored, plain);

  bytes in_place = plain;  // dest may be the source
  ASSERT_EQ(krel_trivial_crypt_block(in_place.data(), 33, in_place.data(), 33, "key text"), 33);
  EXPECT_EQ(in_place, enciphered);
}

TEST(keystream_cipher, refusals_and_their_reports) {
  report_recorder reports;
  unsigned char src[40] = {1, 2, 3}, dest[40] = {0};
  EXPECT_EQ(krel_trivial_crypt_block(dest, 40, src, 40, nullptr), 0);
  EXPECT_EQ(krel_trivial_crypt_block(dest, 40, nullptr, 40, nullptr), 0);  // the key is tested first
  EXPECT_EQ(krel_trivial_crypt_block(dest, 40, nullptr, 40, "k"), 0);
  EXPECT_EQ(krel_trivial_crypt_block(dest, 40, src, 0, "k"), 0);
  EXPECT_EQ(krel_trivial_crypt_block(dest, 40, src, -5, "k"), 0);
  // Five calls fail but only the null pointers are reported; sizes of zero and below are refused
  // silently.
  ASSERT_EQ(reports.count(), 3u);
  EXPECT_EQ(reports.count_text("Error in krel_trivial_crypt_block(), NULL key."), 2u);
  EXPECT_EQ(reports.count_text("Error in krel_trivial_crypt_block(), NULL src."), 1u);
  for (const recorded_report &r : reports.reports()) {
    EXPECT_EQ(r.level, (uint32_t)krel_log_softfail);
    EXPECT_EQ(r.facility, 100);
  }

  // A destination smaller than the source is written full, and the call fails.
  reports.clear();
  EXPECT_EQ(krel_trivial_crypt_block(dest, 10, src, 40, "k"), 0);
  EXPECT_EQ(reports.count_text("Error in krel_trivial_crypt_block(), out of space in dest, dest size was only 10."),
            1u);
  bytes stream = reference_keystream("k", 11);
  for (int i = 0; i < 10; i++) EXPECT_EQ(dest[i], src[i] ^ stream[i]);
  // The byte after the ten still has its initial zero, which also depends on the refused calls
  // above having written nothing.
  EXPECT_EQ(dest[10], 0);
}

TEST(keystream_cipher, base64_forms_round_trip) {
  krel_string_buffer buffer;
  EXPECT_EQ(krel_trivial_encrypt_text_to_base64(&buffer, "attack at dawn", "k1"), 1);
  char out[64] = {0};
  // The 14 characters were enciphered without a terminator; the zeroed array ends the text for the
  // comparison below.
  EXPECT_EQ(krel_trivial_decrypt_from_base64(out, sizeof(out), buffer.text(), "k1"), 14);
  EXPECT_STREQ(out, "attack at dawn");

  buffer.clear();
  bytes data = sample_data(50);
  EXPECT_EQ(krel_trivial_encrypt_bytes_to_base64(&buffer, data.data(), 50, "k2"), 1);
  bytes back(50);
  EXPECT_EQ(krel_trivial_decrypt_from_base64(back.data(), 50, buffer.text(), "k2"), 50);
  EXPECT_EQ(back, data);
  // Empty input returns 0, the same value as a failure.
  EXPECT_EQ(krel_trivial_encrypt_bytes_to_base64(&buffer, data.data(), 0, "k2"), 0);
  EXPECT_EQ(krel_trivial_encrypt_text_to_base64(&buffer, "", "k2"), 0);
}

TEST(keystream_cipher, base64_forms_report_their_failures) {
  report_recorder reports;
  krel_string_buffer small;
  small.init_heap(4);
  small.set_quiet(1);
  EXPECT_EQ(krel_trivial_encrypt_text_to_base64(&small, "longer than four", "k"), 0);
  EXPECT_EQ(
      reports.count_text("Error in krel_trivial_encrypt_to_base64(), unable to store full string to destination."), 1u);
  EXPECT_EQ(krel_trivial_encrypt_to_base64(&small, "x", 1, nullptr), 0);
  EXPECT_EQ(reports.count_text("Error in krel_trivial_encrypt_to_base64(), encrypt failed?"), 1u);
  small.destroy_heap();

  char out[4];
  EXPECT_EQ(krel_trivial_decrypt_from_base64(out, sizeof(out), "", "k"), 0);
  EXPECT_EQ(reports.count_text("Error in krel_trivial_decrypt_from_base64(), base 64 decode failed."), 1u);
  // Eight base64 characters without padding stand for six bytes. They decode, but do not fit the
  // four bytes of out, so the failure comes from the cipher step and not from decoding as in the
  // call above.
  EXPECT_EQ(krel_trivial_decrypt_from_base64(out, sizeof(out), "Zm9vYmFy", "k"), 0);
  EXPECT_EQ(reports.count_text(
                "Error in krel_trivial_decrypt_from_base64(), krel_trivial_crypt_block() failed, out of space?"),
            1u);
}

TEST(uk1_envelope, layout_opens_with_reference_keystream) {
  bytes data = sample_data(45);
  bytes envelope = seal("pass phrase", data);
  // The key text joins the pass phrase, ":uk1:" and the salt in hexadecimal. The salt therefore
  // has to be readable before anything is deciphered.
  std::string key_text = "pass phrase:uk1:" + hex_of(envelope.data(), 16);
  // The keystream starts at the first byte after the salt. For 45 data bytes the envelope has 77,
  // so 61 are deciphered: 16 of digest and 45 of data.
  bytes stream = reference_keystream(key_text, envelope.size() - 16);
  bytes plain(envelope.begin() + 16, envelope.end());
  for (size_t i = 0; i < plain.size(); i++) plain[i] ^= stream[i];
  unsigned char digest[32];
  SHA256(data.data(), data.size(), digest);
  EXPECT_EQ(hex_of(plain.data(), 16), hex_of(digest, 16));
  EXPECT_EQ(bytes(plain.begin() + 16, plain.end()), data);
}

TEST(uk1_envelope, round_trip_with_fresh_salts) {
  bytes data = sample_data(100);
  bytes first = seal("secret", data), second = seal("secret", data);
  // The same phrase and data must not give the same envelope. Because the salt is part of the key
  // text, a new salt changes the keystream and with it all that follows.
  EXPECT_NE(bytes(first.begin(), first.begin() + 16), bytes(second.begin(), second.begin() + 16));
  EXPECT_NE(first, second);
  bytes out;
  EXPECT_EQ(open(first, "secret", &out), 100);
  EXPECT_EQ(out, data);
  EXPECT_EQ(open(second, "secret", &out), 100);
  EXPECT_EQ(out, data);

  // A null pass phrase stands for the text "(null)".
  bytes null_sealed = seal(nullptr, data);
  EXPECT_EQ(open(null_sealed, "(null)", &out), 100);
  EXPECT_EQ(out, data);
}

// Salts come from the system's cryptographic generator. The replayable generator is
// seeded from little entropy and its sequences are public, so a salt drawn from it
// could be predicted; sealing must leave it where it was.
TEST(uk1_envelope, salts_do_not_come_from_the_replayable_generator) {
  krel_random_reset();
  bytes envelope = seal("pw", sample_data(8));
  Random fresh;
  // The global generator was reset before sealing, so its next value equals the first of a new
  // Random only if sealing drew nothing from it.
  EXPECT_EQ(krel_random_raw(), fresh.raw());

  // The comparison above advanced the generator, so it is reset again before producing the 32
  // digits, 16 bytes, that a salt drawn from it would have had.
  krel_random_reset();
  krel_string_buffer predicted;
  predicted.append_random_hex(32);
  EXPECT_NE(hex_of(envelope.data(), 16), predicted.text());
}

// Covers all 52 bytes, 416 flips. A flip in the salt changes the key text, one in the digest part
// breaks the comparison directly, and one in the data changes the digest computed from it.
TEST(uk1_envelope, every_flipped_bit_fails_to_open) {
  bytes data = sample_data(20);
  bytes envelope = seal("pw", data);
  for (size_t byte = 0; byte < envelope.size(); byte++) {
    for (int bit = 0; bit < 8; bit++) {
      bytes damaged = envelope;
      damaged[byte] ^= (unsigned char)(1 << bit);
      bytes out;
      ASSERT_EQ(open(damaged, "pw", &out), 0) << "byte " << byte << " bit " << bit;
      // The digest has to be checked before anything is stored, so that unverified bytes do not
      // reach the caller.
      ASSERT_EQ(out, bytes(20, 0xAA)) << "output touched";
    }
  }
}

TEST(uk1_envelope, wrong_pass_phrases_fail) {
  bytes envelope = seal("hunter22", sample_data(64));
  bytes out;
  for (const char *wrong : {"hunter23", "Hunter22", "hunter2", "hunter222", "", "(null)"}) {
    EXPECT_EQ(open(envelope, wrong, &out), 0) << wrong;
  }
  // A null phrase acts as the text "(null)", so it is simply one more wrong phrase here and not an
  // error of its own.
  EXPECT_EQ(krel_uk1_open(envelope.data(), (int)envelope.size(), nullptr, out.data(), (int)out.size()), 0);
}

TEST(uk1_envelope, cut_and_short_blobs_fail) {
  bytes envelope = seal("pw", sample_data(40));
  bytes out(64);
  // The full envelope has 72 bytes. 71 loses one data byte, 32 leaves no data, and 31 and below
  // cannot even hold salt and digest. The 64-byte output has room in each case, so lack of space
  // is not the cause of the refusal.
  for (int size : {71, 64, 33, 32, 31, 16, 1, 0, -1}) {
    EXPECT_EQ(krel_uk1_open(envelope.data(), size, "pw", out.data(), (int)out.size()), 0) << size;
  }
  EXPECT_EQ(krel_uk1_open(nullptr, 72, "pw", out.data(), (int)out.size()), 0);
  // An output one byte short is refused.
  EXPECT_EQ(krel_uk1_open(envelope.data(), 72, "pw", out.data(), 39), 0);
  EXPECT_EQ(krel_uk1_open(envelope.data(), 72, "pw", out.data(), 40), 40);
}

TEST(uk1_envelope, seal_refuses_a_small_output) {
  bytes data = sample_data(10);
  bytes out(41, 0x55);
  // Ten bytes need 42, so 41 is one too few, and the refusal must come before the output is
  // touched. Nine bytes fit exactly, as the last call shows.
  EXPECT_EQ(krel_uk1_seal(out.data(), 41, "pw", data.data(), 10), 0);
  EXPECT_EQ(out, bytes(41, 0x55));
  EXPECT_EQ(krel_uk1_seal(out.data(), 41, "pw", data.data(), -1), 0);
  EXPECT_EQ(krel_uk1_seal(out.data(), 41, "pw", data.data(), 9), 41);
}

TEST(uk1_envelope, base64_envelopes) {
  bytes data = sample_data(30);
  bytes envelope = seal("pw", data);
  std::string text = base64_of(std::string(envelope.begin(), envelope.end()));
  bytes out(30);
  EXPECT_EQ(krel_uk1_open_base64(text.c_str(), "pw", out.data(), 30), 30);
  EXPECT_EQ(out, data);
  EXPECT_EQ(krel_uk1_open_base64(text.c_str(), "pw", out.data(), 29), 0);
  EXPECT_EQ(krel_uk1_open_base64(text.c_str(), "pv", out.data(), 30), 0);
  EXPECT_EQ(krel_uk1_open_base64(nullptr, "pw", out.data(), 30), 0);
  // 62 bytes end in one pad, which may be left out; any cut into the data fails.
  ASSERT_EQ(text.back(), '=');
  EXPECT_EQ(krel_uk1_open_base64(text.substr(0, text.size() - 1).c_str(), "pw", out.data(), 30), 30);
  // The text has 84 characters, so these cuts keep 82, 80, 79, 43, 40 and 1. The first still
  // decodes to 61 bytes and must fail on the digest; 40 characters give 30 bytes, too few for an
  // envelope.
  for (size_t cut : {text.size() - 2, text.size() - 4, text.size() - 5, (size_t)43, (size_t)40, (size_t)1}) {
    std::string shorter = text.substr(0, cut);
    EXPECT_EQ(krel_uk1_open_base64(shorter.c_str(), "pw", out.data(), 30), 0) << "cut at " << cut;
  }
}

TEST(uk1_envelope, string_buffer_forms) {
  krel_string_buffer sealed;
  sealed.append_uk1_sealed_text("pw", "the key text");
  // 13 bytes with the terminator, 45 with the envelope: 60 base64 characters.
  EXPECT_EQ(sealed.length, 60);
  EXPECT_EQ(krel_base64_decoded_length(sealed.text()), 45);

  krel_string_buffer opened;
  opened.set_quiet(1);
  // The result is 1 for success, not a byte count as from krel_uk1_open.
  EXPECT_EQ(opened.append_uk1_opened("pw", sealed.text()), 1);
  EXPECT_STREQ(opened.text(), "the key text");
  EXPECT_EQ(opened.length, 13);  // the sealed terminator is one of the data bytes

  krel_string_buffer refused;
  EXPECT_EQ(refused.append_uk1_opened("wrong", sealed.text()), 0);
  EXPECT_EQ(refused.append_uk1_opened("pw", nullptr), 0);
  // 40 characters decode to 30 bytes, below the 32 that salt and digest take.
  std::string cut(sealed.text(), 40);
  EXPECT_EQ(refused.append_uk1_opened("pw", cut.c_str()), 0);
  // None of the three refusals may leave part of a text behind in the buffer.
  EXPECT_EQ(refused.length, 0);

  // Opened bytes stop at the buffer's capacity.
  krel_string_buffer small;
  small.init_heap(5);
  small.set_quiet(1);
  // Filling the buffer is still a success, so the result does not tell a caller that text was cut
  // off.
  EXPECT_EQ(small.append_uk1_opened("pw", sealed.text()), 1);
  EXPECT_STREQ(small.text(), "the k");
  small.destroy_heap();

  bytes data = sample_data(7);
  krel_string_buffer binary;
  binary.append_uk1_sealed("pw", data.data(), 7);
  bytes out(7);
  // The byte form seals exactly the 7 bytes given, with no terminator added, so an output of 7 is
  // enough.
  EXPECT_EQ(krel_uk1_open_base64(binary.text(), "pw", out.data(), 7), 7);
  EXPECT_EQ(out, data);
}

TEST(uk1_envelope, an_overlong_pass_phrase_is_not_reported) {
  // Created before sealing, so that the zero expected at the end covers both the seal and the
  // open.
  report_recorder reports;
  std::string long_phrase(7000, 'p');  // longer than the key text's buffer
  bytes data = sample_data(16);
  bytes envelope = seal(long_phrase.c_str(), data);
  bytes out;
  EXPECT_EQ(open(envelope, long_phrase.c_str(), &out), 16);
  EXPECT_EQ(out, data);
  EXPECT_EQ(reports.count(), 0u);
}

}  // namespace
