#include "runtime/secure_random.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cstring>

#include "runtime/base64.h"
#include "runtime/random.h"
#include "runtime/report.h"
#include "runtime/string_buffer.h"

namespace {

const char hex_digits[] = "0123456789abcdef";
const char base32_digits[] = "0123456789abcdefghijklmnopqrstuv";

// Bytes are drawn in batches of this size.
constexpr int batch_size = 64;
// Largest multiple of 36 below 256: bytes at or above it are drawn again, so that
// every alphanumeric draw is equally likely.
constexpr int alnum_limit = 252;

// Appends n characters, each made from one generator byte by make (which returns 0
// to have the byte drawn again). On failure the buffer is put back as it was.
template <typename make_fn>
int append_drawn(const char *null_report, krel_string_buffer *buffer, int n, make_fn make) {
  if (buffer == nullptr) {
    notify_hook(null_report, krel_log_sanity, krel_fac_core);
    return 0;
  }
  int start = buffer->length;
  unsigned char batch[batch_size];
  int produced = 0;
  while (produced < n) {
    if (!krel_secure_random_bytes(batch, batch_size)) {
      buffer->length = start;
      buffer->data[start] = 0;
      return 0;
    }
    for (int i = 0; i < batch_size && produced < n; i++) {
      char c = make(batch[i]);
      if (c == 0) continue;
      buffer->append_char(c);
      produced++;
    }
  }
  OPENSSL_cleanse(batch, sizeof(batch));
  return 1;
}

}  // namespace

int krel_secure_random_bytes(void *out, int count) {
  if (count < 1) return 1;
  if (out == nullptr) {
    notify_hook("Error in krel_secure_random_bytes(), NULL out.", krel_log_sanity, krel_fac_core);
    return 0;
  }
  if (RAND_bytes((unsigned char *)out, count) == 1) return 1;
  memset(out, 0, (size_t)count);
  notify_hook("Error in krel_secure_random_bytes(), RAND_bytes failed.", krel_log_softfail, krel_fac_core);
  return 0;
}

int krel_secure_random_hex(krel_string_buffer *buffer, int n) {
  return append_drawn("Error in krel_secure_random_hex(), NULL buffer.", buffer, n,
                      [](unsigned char byte) { return hex_digits[byte & 15]; });
}

int krel_secure_random_base32(krel_string_buffer *buffer, int n) {
  return append_drawn("Error in krel_secure_random_base32(), NULL buffer.", buffer, n,
                      [](unsigned char byte) { return base32_digits[byte & 31]; });
}

int krel_secure_random_base64(krel_string_buffer *buffer, int n) {
  return append_drawn("Error in krel_secure_random_base64(), NULL buffer.", buffer, n,
                      [](unsigned char byte) { return krel_base64_char(byte & 63); });
}

int krel_secure_random_alnum(krel_string_buffer *buffer, int n) {
  char previous = 0;
  return append_drawn("Error in krel_secure_random_alnum(), NULL buffer.", buffer, n, [&previous](unsigned char byte) {
    if (byte >= alnum_limit) return (char)0;
    previous = krel_random_alnum_char(byte % 36 + 1, previous);
    return previous;
  });
}
