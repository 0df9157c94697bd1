#pragma once
// The library's own SHA-256 (FIPS 180-4) and a small digest record built on it. The
// envelope cipher is keyed and driven by it, and key objects hash the texts they sign
// and verify with it. Nothing here owns heap memory and nothing reports; every context
// and record belongs to its caller, so any number of threads may hash at once.

#include <cstdint>

class krel_string_buffer;

constexpr int krel_sha256_size = 32;

// Running state of one SHA-256 computation.
struct krel_sha256_context {
  uint64_t total;     // message bytes already compressed (grows by 64 a block)
  uint32_t state[8];  // hash words
  uint8_t block[64];  // start of a block that is not yet complete
  uint64_t buffered;  // bytes held in block, 0 to 63 between calls
};

// Sets the initial hash values; total and buffered to 0.
void krel_sha256_init(krel_sha256_context *context);
// Feeds count bytes; may be called any number of times with pieces of any size.
void krel_sha256_update(krel_sha256_context *context, const void *bytes, uint32_t count);
// Pads and writes the 32-byte digest to out. The context must be initialised again
// before it is reused.
void krel_sha256_final(krel_sha256_context *context, unsigned char *out);
// Compresses one 64-byte block into state and adds 64 to total.
void krel_sha256_transform(krel_sha256_context *context, const unsigned char *block);
// One-shot SHA-256 of count bytes into 32 bytes. The working state is wiped before
// the call returns, because the bytes hashed are often key material.
void krel_sha256_bytes(unsigned char *out, const void *bytes, uint32_t count);
// The same for a NUL-terminated text (without its terminator).
void krel_sha256_text(unsigned char *out, const char *text);
// The compression runs on the processor's SHA instructions when it has them, else on
// portable code; both give the same digests. Passing 0 forces the portable code (tests
// compare the two), any other value the default. Returns 1 when the instructions are in use.
int krel_sha256_set_hardware(int enable);

// A digest value with a context of its own for incremental hashing. A plain value:
// it owns no heap memory and lives where its user puts it.
class krel_sha256_digest {
 public:
  // Empty record (length 0) with an initialised context.
  krel_sha256_digest();

  // One-shot SHA-256 of a NUL-terminated text into bytes (length 32); the record's
  // own context is not touched.
  void hash_text(const char *text);
  // Incremental hashing into context; finish writes bytes and sets length to 32.
  void update_text(const char *text);
  void update(const void *bytes, uint32_t count);
  void finish();

  // The valid bytes as lowercase hexadecimal, two digits a byte, high digit first.
  void append_hex(krel_string_buffer *buffer) const;
  // The same, at most n digits (an odd n ends with the high digit of the last byte
  // it reaches; n of 0 or less appends nothing).
  void append_hex_prefix(krel_string_buffer *buffer, int n) const;
  // XORs all 64 storage bytes of other into bytes; length stays as it was.
  void xor_with(const krel_sha256_digest &other);
  // Reads pairs of hexadecimal digits (either case; any other character counts as 0
  // in its place), at most 64 bytes, up to the terminator. A lone last digit makes a
  // byte with a low digit of 0. A null text leaves the record empty.
  void set_from_hex(const char *text);

  int32_t length;  // valid bytes: 0 empty, 32 after a hash, 1 to 64 from hex
  unsigned char bytes[64];
  krel_sha256_context context;
};
