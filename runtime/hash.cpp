/*
 * Computes 32-bit hashes by feeding bytes or whole words through one shared mixing step and ending
 * with one shared finish. Unsigned wrap-around is part of the results.
 */
#include "runtime/hash.h"

namespace {

constexpr uint32_t hash_seed = 0x5D3B915D;

inline uint32_t mix_step(uint32_t h) {
  h += h << 10;
  h ^= h >> 6;
  return h;
}

inline uint32_t add_byte(uint32_t h, uint8_t byte) {
  return mix_step(h + byte);
}

inline uint32_t final_steps(uint32_t h) {
  h += h << 3;
  h ^= h >> 11;
  h += h << 15;
  return h;
}

}  // namespace

uint32_t krel_hash_bytes(const void *bytes, size_t n) {
  const uint8_t *p = static_cast<const uint8_t *>(bytes);
  uint32_t h = static_cast<uint32_t>(n) + hash_seed;
  for (size_t i = 0; i < n; i++) h = add_byte(h, p[i]);
  return final_steps(h);
}

uint32_t krel_hash_string(const char *text) {
  uint32_t h = hash_seed;
  uint32_t length = 0;
  if (text == nullptr) text = "";
  for (const char *p = text; *p != '\0'; p++, length++) h = add_byte(h, static_cast<uint8_t>(*p));
  // The length goes in last because it is known only after the walk: "abc" adds the bytes 3, 0, 0,
  // 0.
  for (int shift = 0; shift < 32; shift += 8) h = add_byte(h, static_cast<uint8_t>(length >> shift));
  return final_steps(h);
}

uint32_t krel_hash_words3(uint32_t a, uint32_t b, uint32_t c) {
  uint32_t h = 0x915D5D3B + (a ^ 0x6026B8A4);
  h = mix_step(h);
  h = mix_step(h + (b ^ 0x48C35AE3));
  h = mix_step(h + (c ^ 0x89A09372));
  return final_steps(h);
}

uint32_t krel_hash_pair(uint32_t a, uint32_t b) {
  // The sum serves as the middle word: (1, 2) hashes the words 1, 3, 2.
  return krel_hash_words3(a, a + b, b);
}

uint32_t krel_hash_triple(uint32_t a, uint32_t b, uint32_t c) {
  return krel_hash_words3(a, b, c);
}

uint32_t krel_hash_int(uint32_t n) {
  // The multiplier is odd, so different n always give different results.
  return n * 0xDEECE66Du + 0x789789F4u;
}
