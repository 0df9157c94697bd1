/*
 * Computes SHA-256 either in one call or piece by piece, and reads and writes digests as
 * hexadecimal. Update gathers input into 64-byte blocks and passes them through compress_blocks,
 * which counts the bytes, to compress_state, which picks the processor's SHA instructions or the
 * portable loop. Final feeds the padding through update as well, so the last blocks take the same
 * path. A context must go through init, then updates, then one final. The choice of compression
 * code is the one piece of changeable state that all contexts share.
 */
#include "runtime/sha256.h"

#include <openssl/crypto.h>

#include <atomic>
#include <cstring>

#include "runtime/string_buffer.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define KREL_SHA256_X86 1
#endif

namespace {

const uint32_t initial_state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// The vector code reads these four at a time with an aligned load, which faults unless the table
// starts on a 16-byte boundary.
alignas(16) const uint32_t round_constants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must be 1 to 31: with 0 the left shift would be by 32, which is undefined for a 32-bit value.
inline uint32_t rotate_right(uint32_t x, int n) {
  return (x >> n) | (x << (32 - n));
}

// Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more does not reach
// the sign bit of an int. Reading by bytes also works at any alignment.
inline uint32_t load_big_endian(const unsigned char *p) {
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3];
}

inline void store_big_endian(unsigned char *p, uint32_t v) {
  p[0] = (unsigned char)(v >> 24);
  p[1] = (unsigned char)(v >> 16);
  p[2] = (unsigned char)(v >> 8);
  p[3] = (unsigned char)v;
}

// The portable compression, one block at a time, with a rolling 16-word schedule.
void compress_portable(uint32_t *state, const unsigned char *data, size_t blocks) {
  for (; blocks > 0; blocks--, data += 64) {
    uint32_t w[16];
    for (int i = 0; i < 16; i++) w[i] = load_big_endian(data + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; i++) {
      if (i >= 16) {
        uint32_t w15 = w[(i - 15) & 15], w2 = w[(i - 2) & 15];
        uint32_t s0 = rotate_right(w15, 7) ^ rotate_right(w15, 18) ^ (w15 >> 3);
        uint32_t s1 = rotate_right(w2, 17) ^ rotate_right(w2, 19) ^ (w2 >> 10);
        // The slot still holds the word from 16 rounds earlier, so += supplies that term of the
        // schedule. In round 16, w[0] gains s0 of w[1], w[9] and s1 of w[14].
        w[i & 15] += s0 + w[(i - 7) & 15] + s1;
      }
      uint32_t t1 = h + (rotate_right(e, 6) ^ rotate_right(e, 11) ^ rotate_right(e, 25)) + ((e & f) ^ (~e & g)) +
                    round_constants[i] + w[i & 15];
      uint32_t t2 = (rotate_right(a, 2) ^ rotate_right(a, 13) ^ rotate_right(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
}

#ifdef KREL_SHA256_X86

// The compression on the processor's SHA extensions. The state is kept as the two
// vectors ABEF and CDGH that the round instruction works on; each group of four
// rounds also extends the message schedule four words ahead.
__attribute__((target("sha,sse4.1,ssse3"))) void compress_sha_extensions(uint32_t *state, const unsigned char *data,
                                                                         size_t blocks) {
  // Reverses the bytes within each 32-bit lane, because message words are big-endian and the lanes
  // are little-endian.
  const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  __m128i cdab = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i *)&state[0]), 0xB1);
  __m128i efgh = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i *)&state[4]), 0x1B);
  // Named from the highest lane to the lowest, the shuffles gave CDAB and EFGH. Joining the low
  // half of the first to the high half of the second makes ABEF; the blend below takes the other
  // halves for CDGH.
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

  for (; blocks > 0; blocks--, data += 64) {
    const __m128i abef_before = abef;
    const __m128i cdgh_before = cdgh;
    __m128i w[4];
    for (int i = 0; i < 4; i++) w[i] = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)(data + 16 * i)), byte_swap);
#pragma GCC unroll 16
    for (int g = 0; g < 16; g++) {
      __m128i msg = _mm_add_epi32(w[g & 3], _mm_load_si128((const __m128i *)&round_constants[4 * g]));
      // Two rounds turn the old ABEF into the new CDGH, so only one vector is computed and the two
      // variables swap roles. The second call below swaps them back, using the upper two message
      // words moved down by the 0x0E shuffle.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, msg);
      if (g >= 3 && g <= 14) {
        // Finishes the words for group g + 1, whose slot had its msg1 step two groups earlier. The
        // alignr picks the words seven places back: at g = 3 these are words 9 to 12, for the new
        // words 16 to 19. It needs w[g - 1] intact, so the msg1 step that overwrites that slot
        // must stay below.
        __m128i next = _mm_add_epi32(w[(g + 1) & 3], _mm_alignr_epi8(w[g & 3], w[(g + 3) & 3], 4));
        w[(g + 1) & 3] = _mm_sha256msg2_epu32(next, w[g & 3]);
      }
      abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(msg, 0x0E));
      if (g >= 1 && g <= 12) w[(g + 3) & 3] = _mm_sha256msg1_epu32(w[(g + 3) & 3], w[g & 3]);
    }
    abef = _mm_add_epi32(abef, abef_before);
    cdgh = _mm_add_epi32(cdgh, cdgh_before);
  }

  // Undoes the shuffles made on entry, so that state again holds a to h in order, as the portable
  // code expects.
  __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128((__m128i *)&state[0], _mm_blend_epi16(feba, dchg, 0xF0));
  _mm_storeu_si128((__m128i *)&state[4], _mm_alignr_epi8(dchg, feba, 8));
}

bool processor_has_sha_extensions() {
  unsigned int eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  // SSSE3 is needed for the byte shuffle and alignr, SSE4.1 for the blend; the SHA bit alone would
  // not cover them.
  bool ssse3 = (ecx & bit_SSSE3) != 0, sse41 = (ecx & bit_SSE4_1) != 0;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  return ssse3 && sse41 && (ebx & bit_SHA) != 0;
}

#else

bool processor_has_sha_extensions() {
  return false;
}

#endif

std::atomic<bool> use_sha_extensions{processor_has_sha_extensions()};

void compress_state(uint32_t *state, const unsigned char *data, size_t blocks) {
#ifdef KREL_SHA256_X86
  // Relaxed order is enough: the flag guards no other data, and both routines leave the same state
  // words, so a switch between two calls does not change a digest.
  if (use_sha_extensions.load(std::memory_order_relaxed)) return compress_sha_extensions(state, data, blocks);
#endif
  compress_portable(state, data, blocks);
}

void compress_blocks(krel_sha256_context *context, const unsigned char *data, size_t blocks) {
  compress_state(context->state, data, blocks);
  context->total += 64 * (uint64_t)blocks;
}

const char hex_digits[] = "0123456789abcdef";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

}  // namespace

int krel_sha256_set_hardware(int enable) {
  // The processor is asked again here, so a nonzero enable cannot select instructions it does not
  // have.
  use_sha_extensions.store(enable && processor_has_sha_extensions());
  return use_sha_extensions.load() ? 1 : 0;
}

void krel_sha256_init(krel_sha256_context *context) {
  context->total = 0;
  context->buffered = 0;
  memcpy(context->state, initial_state, sizeof(initial_state));
}

// Goes past the block buffer: bytes already held there by update stay waiting and would be hashed
// after this block.
void krel_sha256_transform(krel_sha256_context *context, const unsigned char *block) {
  compress_blocks(context, block, 1);
}

void krel_sha256_update(krel_sha256_context *context, const void *bytes, uint32_t count) {
  const unsigned char *input = (const unsigned char *)bytes;
  // Completes a partly filled block first. With 10 bytes held and 200 arriving, 54 fill the block,
  // 128 are compressed straight from the input and 18 are kept. The sum is 64-bit because buffered
  // is, so a large count cannot wrap it.
  if (context->buffered > 0 && context->buffered + count >= 64) {
    size_t fill = 64 - context->buffered;
    memcpy(context->block + context->buffered, input, fill);
    compress_blocks(context, context->block, 1);
    memset(context->block, 0, sizeof(context->block));
    context->buffered = 0;
    input += fill;
    count -= (uint32_t)fill;
  }
  if (context->buffered == 0 && count >= 64) {
    compress_blocks(context, input, count / 64);
    input += count & ~63u;
    count &= 63;
  }
  // Here buffered + count is below 64: either the held block could not be filled, or nothing is
  // held and less than a block remains.
  if (count > 0) {
    memcpy(context->block + context->buffered, input, count);
    context->buffered += count;
  }
}

void krel_sha256_final(krel_sha256_context *context, unsigned char *out) {
  // The length must be taken before the padding goes through update, which changes total and
  // buffered.
  uint64_t bits = (context->total + context->buffered) * 8;
  unsigned char pad[64 + 8] = {0x80};
  // Chosen so that the held bytes, the 0x80 byte, the zeros and the 8 length bytes end on a block
  // boundary. With 55 held there are 0 zeros and one block; with 56 there are 63 zeros and two
  // blocks, the largest padding at 72 bytes.
  uint32_t zeros = (uint32_t)((119 - context->buffered) % 64);
  for (int i = 0; i < 8; i++) pad[1 + zeros + i] = (unsigned char)(bits >> (56 - 8 * i));
  krel_sha256_update(context, pad, 1 + zeros + 8);
  for (int i = 0; i < 8; i++) store_big_endian(out + 4 * i, context->state[i]);
}

void krel_sha256_bytes(unsigned char *out, const void *bytes, uint32_t count) {
  krel_sha256_context context;
  krel_sha256_init(&context);
  krel_sha256_update(&context, bytes, count);
  krel_sha256_final(&context, out);
  // A plain memset on a local about to go out of scope could be optimised away; OPENSSL_cleanse is
  // not.
  OPENSSL_cleanse(&context, sizeof(context));
}

void krel_sha256_text(unsigned char *out, const char *text) {
  krel_sha256_bytes(out, text, (uint32_t)strlen(text));
}

krel_sha256_digest::krel_sha256_digest() : length(0) {
  bytes[0] = 0;
  krel_sha256_init(&context);
}

void krel_sha256_digest::hash_text(const char *text) {
  krel_sha256_text(bytes, text);
  length = krel_sha256_size;
}

void krel_sha256_digest::update_text(const char *text) {
  krel_sha256_update(&context, text, (uint32_t)strlen(text));
}

void krel_sha256_digest::update(const void *data, uint32_t count) {
  krel_sha256_update(&context, data, count);
}

// Leaves context in its final state, and only the constructor initialises it: call
// krel_sha256_init on it before hashing another message with this record.
void krel_sha256_digest::finish() {
  krel_sha256_final(&context, bytes);
  length = krel_sha256_size;
}

void krel_sha256_digest::append_hex(krel_string_buffer *buffer) const {
  append_hex_prefix(buffer, 2 * length);
}

void krel_sha256_digest::append_hex_prefix(krel_string_buffer *buffer, int n) const {
  for (int i = 0; i < n && i < 2 * length; i++) {
    unsigned char byte = bytes[i / 2];
    // Even positions take the high half of a byte: bytes a7 3c with n = 3 give "a73".
    buffer->append_char(hex_digits[i % 2 == 0 ? byte >> 4 : byte & 15]);
  }
}

void krel_sha256_digest::xor_with(const krel_sha256_digest &other) {
  for (int i = 0; i < (int)sizeof(bytes); i++) bytes[i] ^= other.bytes[i];
}

void krel_sha256_digest::set_from_hex(const char *text) {
  length = 0;
  if (text == nullptr) return;
  while (length < (int)sizeof(bytes) && text[0] != 0) {
    int high = hex_value(text[0]);
    int low = text[1] != 0 ? hex_value(text[1]) : 0;
    bytes[length++] = (unsigned char)(high << 4 | low);
    // Stops before the step of two would jump over the terminator. "abc" gives the bytes ab and
    // c0, length 2.
    if (text[1] == 0) break;
    text += 2;
  }
}
