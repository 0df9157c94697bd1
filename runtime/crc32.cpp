#include "runtime/crc32.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#include "runtime/report.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

using crc_table = std::array<std::array<uint32_t, 256>, 16>;

// Slicing-by-16 tables: row 0 is the classic byte table of the reflected
// polynomial; row k advances a byte's contribution past k further zero bytes, so
// sixteen input bytes fold into the CRC with sixteen independent lookups.
constexpr crc_table make_crc_table() {
  crc_table table{};
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; bit++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    table[0][i] = c;
  }
  for (size_t k = 1; k < table.size(); k++) {
    for (size_t i = 0; i < 256; i++) table[k][i] = (table[k - 1][i] >> 8) ^ table[0][table[k - 1][i] & 0xff];
  }
  return table;
}

constexpr crc_table crc_tables = make_crc_table();

uint32_t load_le32(const unsigned char *p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}

uint32_t fold_word(uint32_t w, size_t row) {
  const crc_table &t = crc_tables;
  return t[row + 3][w & 0xff] ^ t[row + 2][(w >> 8) & 0xff] ^ t[row + 1][(w >> 16) & 0xff] ^ t[row][w >> 24];
}

// state is the running register (already complemented); returns the new register.
uint32_t crc_by_table(uint32_t state, const unsigned char *p, size_t n) {
  while (n >= 16) {
    uint32_t a = load_le32(p) ^ state;
    state = fold_word(a, 12) ^ fold_word(load_le32(p + 4), 8) ^ fold_word(load_le32(p + 8), 4) ^
            fold_word(load_le32(p + 12), 0);
    p += 16;
    n -= 16;
  }
  while (n-- > 0) state = crc_tables[0][(state ^ *p++) & 0xff] ^ (state >> 8);
  return state;
}

#if defined(__x86_64__)

#define KREL_CLMUL_TARGET __attribute__((target("pclmul,sse2")))

KREL_CLMUL_TARGET inline __m128i load_block(const unsigned char *at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
}

// Moves a 128-bit lane forward by the distance that k encodes and adds the next data.
KREL_CLMUL_TARGET inline __m128i fold_lane(__m128i x, __m128i k, __m128i data) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), data);
}

// Carry-less multiplication folding (four 128-bit lanes, then one, then a Barrett
// reduction) for processors with PCLMULQDQ. The constants are x^k mod P for the
// reflected polynomial at the fold distances used below. n is at least 64 and a
// multiple of 16.
KREL_CLMUL_TARGET uint32_t crc_by_clmul(uint32_t state, const unsigned char *p, size_t n) {
  const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
  const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
  const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124);
  const __m128i poly_mu = _mm_set_epi64x(0x1f7011641, 0x1db710641);
  const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);

  __m128i x1 = _mm_xor_si128(load_block(p), _mm_cvtsi32_si128(static_cast<int>(state)));
  __m128i x2 = load_block(p + 16);
  __m128i x3 = load_block(p + 32);
  __m128i x4 = load_block(p + 48);
  p += 64;
  n -= 64;
  while (n >= 64) {
    x1 = fold_lane(x1, k1k2, load_block(p));
    x2 = fold_lane(x2, k1k2, load_block(p + 16));
    x3 = fold_lane(x3, k1k2, load_block(p + 32));
    x4 = fold_lane(x4, k1k2, load_block(p + 48));
    p += 64;
    n -= 64;
  }
  x1 = fold_lane(x1, k3k4, x2);
  x1 = fold_lane(x1, k3k4, x3);
  x1 = fold_lane(x1, k3k4, x4);
  while (n >= 16) {
    x1 = fold_lane(x1, k3k4, load_block(p));
    p += 16;
    n -= 16;
  }

  // 128 -> 64 bits, appending the 32 zero bits of the CRC's degree.
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(k3k4, x1, 0x01), _mm_srli_si128(x1, 8));
  // 64 -> 32 bits.
  __m128i high = _mm_srli_si128(x1, 4);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k5, 0x00), high);
  // Barrett reduction to the 32-bit remainder.
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), poly_mu, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), poly_mu, 0x00);
  x1 = _mm_xor_si128(x1, t);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x1, 4)));
}

bool have_clmul() {
  static const bool supported = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") != 0;
  }();
  return supported;
}

#endif

}  // namespace

uint32_t krel_crc32_update(uint32_t crc, const void *bytes, int64_t count) {
  if (count < 0 || (bytes == nullptr && count > 0)) {
    notify_hook("Error in krel_crc32(), NULL data or negative count.", krel_log_sanity, krel_fac_core);
    return crc;
  }
  const unsigned char *p = static_cast<const unsigned char *>(bytes);
  size_t n = static_cast<size_t>(count);
  uint32_t state = ~crc;
#if defined(__x86_64__)
  if (n >= 64 && have_clmul()) {
    size_t whole = n & ~static_cast<size_t>(15);
    state = crc_by_clmul(state, p, whole);
    p += whole;
    n -= whole;
  }
#endif
  return ~crc_by_table(state, p, n);
}

// The update reports bad arguments and answers them with the starting value, 0.
uint32_t krel_crc32(const void *bytes, int64_t count) {
  return krel_crc32_update(0, bytes, count);
}

uint32_t krel_crc32_text(const char *text) {
  if (text == nullptr || text[0] == 0) return 0;
  return krel_crc32(text, static_cast<int64_t>(std::strlen(text)));
}
