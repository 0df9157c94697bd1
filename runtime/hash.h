#pragma once
// Integer hash functions of the library: Jenkins' one-at-a-time hash over bytes and
// texts (the keys of the pointer set and the string map) and a few word hashes. All
// arithmetic is on unsigned 32-bit values, modulo 2 to the 32nd power.

#include <cstddef>
#include <cstdint>

// One-at-a-time hash of n bytes, seeded with n + 0x5D3B915D.
uint32_t krel_hash_bytes(const void *bytes, size_t n);
// One-at-a-time hash of the text's bytes followed by its length (four bytes, least
// significant first), seeded with 0x5D3B915D. The empty text gives 447547777.
uint32_t krel_hash_string(const char *text);
uint32_t krel_hash_words3(uint32_t a, uint32_t b, uint32_t c);
uint32_t krel_hash_pair(uint32_t a, uint32_t b);
uint32_t krel_hash_triple(uint32_t a, uint32_t b, uint32_t c);
uint32_t krel_hash_int(uint32_t n);
