/*
 * Compares the krel_crc32 functions with zlib's crc32, which serves as the reference, and with a
 * few fixed values. Random buffers are checksummed whole at varying offsets and lengths, then
 * piece by piece with the running value handed from call to call. The last test covers bad
 * arguments, which must leave a report as well as a defined result.
 */
#include "runtime/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

#include "support/report_recorder.h"

namespace {

uint32_t zlib_crc(const unsigned char *p, size_t n) {
  return static_cast<uint32_t>(crc32(0, p, static_cast<uInt>(n)));
}

// The generator is taken by reference, so each call continues its sequence and successive buffers
// differ.
std::vector<unsigned char> random_buffer(std::mt19937 &rng, size_t n) {
  std::vector<unsigned char> b(n);
  for (unsigned char &c : b) c = static_cast<unsigned char>(rng());
  return b;
}

TEST(crc32, known_values) {
  struct known {
    const char *text;
    uint32_t crc;
  };
  static const known cases[] = {
      {"", 0},
      {"a", 0xE8B7BE43},
      {"abc", 0x352441C2},
      {"123456789", 0xCBF43926},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339},
  };
  for (const known &k : cases) {
    EXPECT_EQ(krel_crc32(k.text, static_cast<int64_t>(strlen(k.text))), k.crc) << k.text;
    EXPECT_EQ(krel_crc32_text(k.text), k.crc) << k.text;
  }
  EXPECT_EQ(krel_crc32_text(nullptr), 0u);
  // Null with length 0 counts as empty input; null with a positive length is a bad argument,
  // tested at the end.
  EXPECT_EQ(krel_crc32(nullptr, 0), 0u);
}

// Every length up to a few blocks of the wide paths, at every alignment, then long
// random lengths.
TEST(crc32, equals_zlib_on_random_buffers) {
  std::mt19937 rng(1108);
  std::vector<unsigned char> b = random_buffer(rng, 600);
  for (size_t offset = 0; offset < 16; offset++) {
    for (size_t n = 0; offset + n <= 512; n++) {
      ASSERT_EQ(krel_crc32(b.data() + offset, static_cast<int64_t>(n)), zlib_crc(b.data() + offset, n))
          << "offset " << offset << " length " << n;
    }
  }
  for (int round = 0; round < 300; round++) {
    size_t n = rng() % 200000;
    size_t offset = rng() % 16;
    // The extra offset bytes leave n bytes to read after the start is moved.
    std::vector<unsigned char> big = random_buffer(rng, n + offset);
    ASSERT_EQ(krel_crc32(big.data() + offset, static_cast<int64_t>(n)), zlib_crc(big.data() + offset, n))
        << "offset " << offset << " length " << n;
  }
}

TEST(crc32, pieces_continue_the_checksum) {
  std::mt19937 rng(42);
  for (int round = 0; round < 200; round++) {
    std::vector<unsigned char> b = random_buffer(rng, rng() % 50000);
    uint32_t ours = 0;
    uLong theirs = crc32(0, nullptr, 0);
    size_t at = 0;
    while (at < b.size()) {
      // About one piece in three has 0 to 7 bytes, the others up to 4999. An empty piece must
      // leave the checksum as it was, and the loop simply draws again.
      size_t piece = std::min<size_t>(b.size() - at, rng() % 3 == 0 ? rng() % 8 : rng() % 5000);
      ours = krel_crc32_update(ours, b.data() + at, static_cast<int64_t>(piece));
      theirs = crc32(theirs, b.data() + at, static_cast<uInt>(piece));
      ASSERT_EQ(ours, static_cast<uint32_t>(theirs)) << "after " << at + piece << " of " << b.size();
      at += piece;
    }
    ASSERT_EQ(ours, zlib_crc(b.data(), b.size()));
  }
}

TEST(crc32, bad_arguments_are_reported) {
  report_recorder reports;
  EXPECT_EQ(krel_crc32(nullptr, 10), 0u);
  EXPECT_EQ(krel_crc32("abc", -1), 0u);
  // A refused update hands back the running checksum it was given, whereas the refused
  // whole-buffer calls above return 0.
  EXPECT_EQ(krel_crc32_update(0x1234, nullptr, 10), 0x1234u);
  ASSERT_EQ(reports.count(), 3u);
  for (const recorded_report &r : reports.reports()) {
    EXPECT_EQ(r.level, krel_log_sanity);
    EXPECT_EQ(r.facility, krel_fac_core);
  }
}

}  // namespace
