#pragma once
// CRC-32 of IEEE 802.3, bit for bit what zlib's crc32 computes (reflected polynomial
// 0xEDB88320, initial value and final complement 0xFFFFFFFF). The block framing
// checks every block with it.

#include <cstdint>

// The CRC-32 of count bytes. A null pointer with a positive count, or a negative
// count, is reported (sanity) and gives 0.
uint32_t krel_crc32(const void *bytes, int64_t count);
// Continues a CRC-32 over more bytes, as zlib's crc32(crc, bytes, count): start with
// 0 and feed the pieces in order. Bad arguments are reported and leave crc unchanged.
uint32_t krel_crc32_update(uint32_t crc, const void *bytes, int64_t count);
// The CRC-32 of the characters of a text; 0 for a null or empty text.
uint32_t krel_crc32_text(const char *text);
