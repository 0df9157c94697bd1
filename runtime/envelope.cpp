/*
 * Seals bytes under a pass phrase and opens them again, in raw and base64 form. Sealing draws a
 * salt, digests the plain data, then enciphers digest and data in place with a key text built from
 * pass phrase and salt. Opening rebuilds that key text from the clear salt, runs the same cipher
 * over a private copy and releases the data only if the digest agrees. The base64 functions and
 * string-buffer members wrap these two operations.
 */
#include "runtime/envelope.h"

#include <openssl/crypto.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "runtime/base64.h"
#include "runtime/secure_random.h"
#include "runtime/sha256.h"
#include "runtime/string_buffer.h"

namespace {

constexpr int salt_size = 16;
constexpr int check_size = 16;

// The envelope's key text: pass phrase, ":uk1:" and the salt in lowercase hexadecimal.
// The buffer holds the pass phrase, so it is quiet: an overflow report would print it.
void build_key_text(krel_string_buffer *key, const char *pass_phrase, const unsigned char *salt) {
  // Sealing and opening must spell the salt alike, so the lowercase digits are part of the format;
  // byte 0x0a gives "0a".
  static const char digits[] = "0123456789abcdef";
  key->set_quiet(1);
  key->append(pass_phrase != nullptr ? pass_phrase : "(null)");
  key->append(":uk1:");
  for (int i = 0; i < salt_size; i++) {
    key->append_char(digits[salt[i] >> 4]);
    key->append_char(digits[salt[i] & 15]);
  }
}

// Frees a heap array after wiping the secrets it may hold.
void wipe_and_free(unsigned char *bytes, size_t size) {
  if (bytes == nullptr) return;
  // A plain memset just before free may be optimized away; OPENSSL_cleanse is not.
  OPENSSL_cleanse(bytes, size);
  free(bytes);
}

}  // namespace

int krel_uk1_seal(void *out, int out_size, const char *pass_phrase, const void *data, int count) {
  if (out == nullptr || count < 0 || (data == nullptr && count > 0)) return 0;
  // Widened to 64 bits because count + 32 can exceed the int range.
  if ((int64_t)out_size < (int64_t)count + krel_uk1_overhead) return 0;
  unsigned char *envelope = (unsigned char *)out;
  unsigned char salt[salt_size];
  if (!krel_secure_random_bytes(salt, salt_size)) return 0;
  krel_string_buffer key;
  build_key_text(&key, pass_phrase, salt);
  unsigned char digest[krel_sha256_size];
  krel_sha256_bytes(digest, data, (uint32_t)count);
  // The data may overlap out, hence memmove, and it moves before the salt and digest are written
  // over the front of the envelope.
  memmove(envelope + krel_uk1_overhead, data, (size_t)count);
  memcpy(envelope, salt, salt_size);
  memcpy(envelope + salt_size, digest, check_size);
  // The salt stays outside the enciphered run, since opening needs it to build the key text.
  krel_trivial_crypt_block(envelope + salt_size, count + check_size, envelope + salt_size, count + check_size,
                           key.text());
  key.clear_and_zero();
  OPENSSL_cleanse(digest, sizeof(digest));
  return count + krel_uk1_overhead;
}

int krel_uk1_open(const void *blob, int blob_size, const char *pass_phrase, void *out, int out_size) {
  if (blob == nullptr || blob_size < krel_uk1_overhead) return 0;
  int count = blob_size - krel_uk1_overhead;
  if (out_size < count || (out == nullptr && count > 0)) return 0;
  unsigned char *work = (unsigned char *)malloc((size_t)blob_size);
  if (work == nullptr) return 0;
  // Deciphering happens in this copy, so the blob stays unchanged and out receives nothing before
  // the digest is checked.
  memcpy(work, blob, (size_t)blob_size);
  krel_string_buffer key;
  // The first 16 bytes of the copy are the salt.
  build_key_text(&key, pass_phrase, work);
  krel_trivial_crypt_block(work + salt_size, blob_size - salt_size, work + salt_size, blob_size - salt_size,
                           key.text());
  key.clear_and_zero();
  unsigned char digest[krel_sha256_size];
  krel_sha256_bytes(digest, work + krel_uk1_overhead, (uint32_t)count);
  int matched = CRYPTO_memcmp(digest, work + salt_size, check_size) == 0;
  if (matched) memcpy(out, work + krel_uk1_overhead, (size_t)count);
  OPENSSL_cleanse(digest, sizeof(digest));
  wipe_and_free(work, (size_t)blob_size);
  return matched ? count : 0;
}

int krel_uk1_open_base64(const char *base64_text, const char *pass_phrase, void *out, int out_size) {
  int blob_size = krel_base64_decoded_length(base64_text);
  // Also turns away a negative or too short length before anything is allocated; a 40-byte
  // envelope needs room for 8 bytes.
  if (blob_size < krel_uk1_overhead || out_size < blob_size - krel_uk1_overhead) return 0;
  unsigned char *blob = (unsigned char *)malloc((size_t)blob_size);
  if (blob == nullptr) return 0;
  int result = 0;
  if (krel_base64_decode(blob, blob_size, base64_text) == blob_size) {
    result = krel_uk1_open(blob, blob_size, pass_phrase, out, out_size);
  }
  // Freed without wiping, as it holds only the sealed form; the deciphered bytes were in the copy
  // made by krel_uk1_open.
  free(blob);
  return result;
}

void krel_string_buffer::append_uk1_sealed(const char *pass_phrase, const void *data, int count) {
  // Keeps count + 32 within int.
  if (count < 0 || count > INT32_MAX - krel_uk1_overhead) return;
  int size = count + krel_uk1_overhead;
  unsigned char *envelope = (unsigned char *)malloc((size_t)size);
  if (envelope == nullptr) return;
  int sealed = krel_uk1_seal(envelope, size, pass_phrase, data, count);
  // A successful seal returns at least 32, even for no data, so 0 can only mean failure.
  if (sealed > 0) append_base64(envelope, sealed);
  free(envelope);
}

void krel_string_buffer::append_uk1_sealed_text(const char *pass_phrase, const char *text) {
  if (text == nullptr) return;
  // The NUL counts as data: "hi" seals 3 bytes into an envelope of 35.
  append_uk1_sealed(pass_phrase, text, (int)strlen(text) + 1);
}

int krel_string_buffer::append_uk1_opened(const char *pass_phrase, const char *base64_text) {
  if (base64_text == nullptr) return 0;
  // Base64 decodes to fewer bytes than it has characters, so the text length is room enough; the
  // added 32 keeps the size above 0 for an empty text.
  size_t capacity = strlen(base64_text) + krel_uk1_overhead;
  unsigned char *blob = (unsigned char *)malloc(capacity);
  if (blob == nullptr) return 0;
  int blob_size = krel_base64_decode(blob, (int)capacity, base64_text);
  // Zero or negative when the decoded blob has no data bytes; opened then stays null and the
  // result is 0.
  int count = blob_size - krel_uk1_overhead;
  unsigned char *opened = count > 0 ? (unsigned char *)malloc((size_t)count) : nullptr;
  int matched = opened != nullptr && krel_uk1_open(blob, blob_size, pass_phrase, opened, count) == count;
  // A full buffer cuts the data short, yet the result is still 1, because it reports the digest
  // match.
  for (int i = 0; matched && i < count && !is_full(); i++) append_char((char)opened[i]);
  wipe_and_free(opened, count > 0 ? (size_t)count : 0);
  free(blob);
  return matched ? 1 : 0;
}
