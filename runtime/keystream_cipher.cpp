/*
 * Turns a key text into a numbered stream of hash blocks and XORs data with it, either raw or
 * wrapped in base64. The key text is hashed once per call to a hex root, and each block is then
 * hashed from that root and its number, so no state outlives a call. The base64 functions run the
 * same XOR loop, after decoding or before encoding, and use a temporary heap buffer for the
 * enciphered bytes.
 */
#include "runtime/keystream_cipher.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/base64.h"
#include "runtime/report.h"
#include "runtime/sha256.h"
#include "runtime/string_buffer.h"

namespace {

void report_failure(const char *text) {
  notify_hook(text, krel_log_softfail, krel_fac_core);
}

// The lowercase hexadecimal SHA-256 of the key text, the root of every keystream block.
void key_root(krel_string_buffer *root, const char *key_text) {
  krel_sha256_digest digest;
  digest.hash_text(key_text);
  digest.append_hex(root);
  OPENSSL_cleanse(digest.bytes, sizeof(digest.bytes));
}

// Keystream block number n: the SHA-256 of "root:n:".
void keystream_block(unsigned char *block, const char *root, int n) {
  // Room for 64 hex digits, two colons, the block number and the NUL. The highest block an int
  // size can reach is 67108863, so the text needs at most 75 of the 80 bytes.
  char text[2 * krel_sha256_size + 16];
  int length = snprintf(text, sizeof(text), "%s:%d:", root, n);
  krel_sha256_bytes(block, text, (uint32_t)length);
  OPENSSL_cleanse(text, sizeof(text));
}

}  // namespace

int krel_trivial_crypt_block(void *dest, int dest_size, const void *src, int src_size, const char *key_text) {
  if (key_text == nullptr) {
    report_failure("Error in krel_trivial_crypt_block(), NULL key.");
    return 0;
  }
  if (src == nullptr) {
    report_failure("Error in krel_trivial_crypt_block(), NULL src.");
    return 0;
  }
  if (src_size < 1) return 0;
  // A null dest with size 0 passes this test, writes nothing and ends in the shortage report
  // below.
  if (dest == nullptr && dest_size > 0) {
    notify_hook("Error in krel_trivial_crypt_block(), NULL dest.", krel_log_sanity, krel_fac_core);
    return 0;
  }
  int count = src_size < dest_size ? src_size : dest_size;
  krel_string_buffer root;
  unsigned char block[krel_sha256_size];
  key_root(&root, key_text);
  unsigned char *out = (unsigned char *)dest;
  const unsigned char *in = (const unsigned char *)src;
  for (int j = 0; j < count; j++) {
    // A new block is made at each multiple of the block size: with 32 bytes, j = 40 uses byte 8 of
    // block 1, made at j = 32.
    if (j % krel_sha256_size == 0) keystream_block(block, root.text(), j / krel_sha256_size);
    out[j] = in[j] ^ block[j % krel_sha256_size];
  }
  // The root is enough to recompute the whole keystream without the key text, so it is wiped along
  // with the last block.
  root.clear_and_zero();
  OPENSSL_cleanse(block, sizeof(block));
  if (src_size <= dest_size) return src_size;
  char text[120];
  snprintf(text, sizeof(text), "Error in krel_trivial_crypt_block(), out of space in dest, dest size was only %d.",
           dest_size);
  report_failure(text);
  return 0;
}

int krel_trivial_crypt(void *dest, int dest_size, const void *src, int src_size, const char *key_text) {
  return krel_trivial_crypt_block(dest, dest_size, src, src_size, key_text);
}

int krel_trivial_encrypt_to_base64(krel_string_buffer *buffer, const void *bytes, int count, const char *key_text) {
  if (buffer == nullptr) {
    notify_hook("Error in krel_trivial_encrypt_to_base64(), NULL buffer.", krel_log_sanity, krel_fac_core);
    return 0;
  }
  // Asking for at least one byte keeps null meaning out of memory, since malloc(0) may return
  // null.
  unsigned char *enciphered = (unsigned char *)malloc(count > 0 ? (size_t)count : 1);
  if (enciphered == nullptr) return 0;
  int result = 0;
  if (krel_trivial_crypt_block(enciphered, count, bytes, count, key_text) < 1) {
    report_failure("Error in krel_trivial_encrypt_to_base64(), encrypt failed?");
  } else if (!buffer->append_base64(enciphered, count)) {
    report_failure("Error in krel_trivial_encrypt_to_base64(), unable to store full string to destination.");
  } else {
    result = 1;
  }
  free(enciphered);
  return result;
}

int krel_trivial_encrypt_bytes_to_base64(krel_string_buffer *buffer, const void *bytes, int count,
                                         const char *key_text) {
  if (count < 1) return 0;
  return krel_trivial_encrypt_to_base64(buffer, bytes, count, key_text);
}

int krel_trivial_encrypt_text_to_base64(krel_string_buffer *buffer, const char *text, const char *key_text) {
  if (text == nullptr || text[0] == 0) return 0;
  // The terminator is not enciphered, so whoever deciphers the result must add one before using it
  // as text.
  return krel_trivial_encrypt_to_base64(buffer, text, (int)strlen(text), key_text);
}

int krel_trivial_decrypt_from_base64(void *dest, int dest_size, const char *base64_text, const char *key_text) {
  size_t length = base64_text != nullptr ? strlen(base64_text) : 0;
  // Base64 turns four characters into at most three bytes, so the text's own length is always room
  // enough.
  unsigned char *decoded = (unsigned char *)malloc(length > 0 ? length : 1);
  if (decoded == nullptr) return 0;
  int count = krel_base64_decode(decoded, (int)length, base64_text);
  int result = 0;
  if (count < 1) {
    report_failure("Error in krel_trivial_decrypt_from_base64(), base 64 decode failed.");
  } else if (krel_trivial_crypt_block(dest, dest_size, decoded, count, key_text) < 1) {
    report_failure("Error in krel_trivial_decrypt_from_base64(), krel_trivial_crypt_block() failed, out of space?");
  } else {
    result = count;
  }
  free(decoded);
  return result;
}
