/*
 * Builds one process-wide verification key on demand and tests the signatures of other keys
 * against it. The first request builds the key from the installed envelope if there is one, else
 * from the key directory, and later requests return the same object. Both signature checks and the
 * private key loader go through that request, so a new source takes effect from their next call
 * on.
 */
#include "runtime/verification_key.h"

#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "runtime/key_directory.h"
#include "runtime/report.h"
#include "runtime/rsa_key.h"
#include "runtime/string_buffer.h"

namespace {

// The key and the source it is built from. The lock covers building, freeing and
// replacing; the key itself is used without it.
std::mutex lock;
krk *built_key = nullptr;
unsigned char *source_envelope = nullptr;
int source_length = 0;
char *source_pass = nullptr;

// Runs with the lock held by its caller. OPENSSL_cleanse is used because a compiler may drop a
// plain memset before free, and source_length is reset only after it has sized that wipe.
void free_source() {
  if (source_envelope) OPENSSL_cleanse(source_envelope, (size_t)source_length);
  free(source_envelope);
  source_envelope = nullptr;
  source_length = 0;
  if (source_pass) OPENSSL_cleanse(source_pass, strlen(source_pass));
  krel_free_and_clear(&source_pass);
}

krk *build_key() {
  if (!source_envelope)
    return krel_key_directory_load(krel_key_file_verification, krel_key_file_verification_pass, 0, nullptr);
  krk *key = new krk(nullptr);
  // An envelope that fails to import gives null; the key directory is not tried in its place.
  if (key->import2(source_envelope, source_length, source_pass)) return key;
  delete key;
  return nullptr;
}

void report_ferr(const char *before, const char *path, const char *after) {
  krel_string_buffer text;
  text.append(before);
  text.append(path ? path : "(null)");
  text.append(after);
  notify_hook(text.text(), krel_log_ferr, krel_fac_rsalib);
}

}  // namespace

krk *krel_builtin_verification_key() {
  std::lock_guard<std::mutex> guard(lock);
  if (!built_key) built_key = build_key();
  return built_key;
}

void krel_builtin_verification_key_free() {
  std::lock_guard<std::mutex> guard(lock);
  delete built_key;
  built_key = nullptr;
}

void krel_builtin_verification_key_set_source(const void *envelope, int length, const char *pass_phrase) {
  std::lock_guard<std::mutex> guard(lock);
  // The built key goes along with its source, or later requests would keep returning the key made
  // from the former one.
  delete built_key;
  built_key = nullptr;
  free_source();
  if (!envelope || length < 1) return;
  source_envelope = static_cast<unsigned char *>(malloc((size_t)length));
  if (!source_envelope) return;
  memcpy(source_envelope, envelope, (size_t)length);
  source_length = length;
  source_pass = krel_strdup(pass_phrase);
}

// The lock is already released when vpks runs, so the verification key must not be freed or given
// a new source during a check.
int krel_builtin_check_public_signature(krk *key) {
  if (!key) return 0;
  krk *anchor = krel_builtin_verification_key();
  return anchor && key->vpks(anchor);
}

int krel_builtin_check_private_signature(krk *key) {
  if (!key) return 0;
  krk *anchor = krel_builtin_verification_key();
  return anchor && key->vxks(anchor);
}

krk *krel_load_verified_private_key(const char *path, const char *pass_phrase) {
  krk *key = krk::ipkftf(path, pass_phrase);
  if (!key) {
    report_ferr("Unable to open file '", path, "'.");
    return nullptr;
  }
  // On success the key passes to the caller, who must delete it; a rejected key is deleted here.
  if (krel_builtin_check_private_signature(key)) return key;
  report_ferr("File '", path, "' failed verification?");
  delete key;
  return nullptr;
}
