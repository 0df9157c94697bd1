/*
 * Finds the key directory, reads key and pass files from it, and builds key objects from them. A
 * load reads the envelope first, then its pass string, and hands both to the key's import. File
 * failures are logged and also appended to the caller's reason buffer when one is given. The
 * directory setting is shared between threads under a lock, while the secrets read during a load
 * are wiped before it returns.
 */
#include "runtime/key_directory.h"

#include <openssl/crypto.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "runtime/envelope.h"
#include "runtime/file_open.h"
#include "runtime/report.h"
#include "runtime/rsa_key.h"
#include "runtime/string_buffer.h"

namespace {

// Largest envelope file read: a whole key text and the envelope's own bytes.
constexpr int envelope_capacity = krel_key_text_capacity + krel_uk1_overhead;
// Key files are read only up to what they can hold (read_bounded); the open refuses
// anything but a regular file, and one so large that it cannot be a key file.
constexpr int64_t key_file_open_limit = 16 * 1024 * 1024;

// Guards setting, which is an owned heap copy, or null when the default directory applies.
std::mutex setting_lock;
char *setting = nullptr;

// Reports a failure and hands its text to the caller.
void fail(krel_string_buffer *reason, const krel_string_buffer &text) {
  notify_hook(text.text(), krel_log_ferr, krel_fac_rsalib);
  if (reason) reason->append(text.text());
}

void fail_for_path(krel_string_buffer *reason, const char *before, const char *path, const char *after) {
  krel_string_buffer text;
  text.append(before);
  text.append(path);
  text.append(after);
  fail(reason, text);
}

bool file_path(krel_string_buffer *path, const char *file_name, krel_string_buffer *reason) {
  if (krel_key_directory_path(path, file_name)) return true;
  fail_for_path(reason, "key directory path too long for '", file_name, "'");
  return false;
}

// failure: an errno value or a refusal of krel_fopen_regular.
void fail_unreadable(krel_string_buffer *reason, const char *kind, const char *path, int failure) {
  char message[256];
  krel_string_buffer text;
  text.append(kind);
  text.append(" '");
  text.append(path);
  text.append("' cannot be read: ");
  text.append(krel_open_failure_text(failure, key_file_open_limit, message, sizeof message));
  fail(reason, text);
}

// Reads up to capacity bytes; -1 when more follow.
int read_bounded(FILE *file, void *out, int capacity) {
  // A full buffer alone does not tell whether the file ended there, so one more byte is tried:
  // with capacity 10, a 10-byte file gives 10 and an 11-byte file gives -1. A read error also
  // shows as a short count, so a caller that must tell them apart asks ferror.
  size_t count = fread(out, 1, (size_t)capacity, file);
  if (count == (size_t)capacity && fgetc(file) != EOF) return -1;
  return (int)count;
}

}  // namespace

void krel_key_directory_set(const char *path) {
  // The copy is made before the lock is taken, which keeps the locked part short. A null or empty
  // path clears the setting, and the default applies again.
  char *copy = path && *path ? krel_strdup(path) : nullptr;
  std::lock_guard<std::mutex> guard(setting_lock);
  krel_free_and_clear(&setting);
  setting = copy;
}

void krel_key_directory(krel_string_buffer *out) {
  if (!out) return;
  // A non-empty environment variable wins over the setting; an empty one counts as unset.
  const char *variable = getenv(krel_key_directory_variable);
  if (variable && *variable) {
    out->append(variable);
    return;
  }
  std::lock_guard<std::mutex> guard(setting_lock);
  // The text is appended while the lock is held, since another thread's set may free it as soon as
  // the lock is released.
  out->append(setting ? setting : krel_key_directory_default);
}

int krel_key_directory_path(krel_string_buffer *out, const char *file_name) {
  if (!out || !file_name) return 0;
  // The path is appended to whatever out already holds, so callers here pass a fresh buffer. A
  // full buffer counts as failure because the path may have been cut and would name another file.
  krel_key_directory(out);
  out->append_char('/');
  out->append(file_name);
  return out->is_full() ? 0 : 1;
}

int krel_key_file_read(const char *file_name, void *out, int capacity, krel_string_buffer *reason) {
  krel_string_buffer path;
  if (!file_path(&path, file_name, reason)) return 0;
  // This value is reported when the open is never tried, for a null out or a capacity below 1.
  int failure = EINVAL;
  FILE *file = out && capacity > 0 ? krel_fopen_regular(path.text(), key_file_open_limit, &failure) : nullptr;
  if (!file) {
    fail_unreadable(reason, "key file", path.text(), failure);
    return 0;
  }
  int count = read_bounded(file, out, capacity);
  // The stream's error flag has to be read before the close. It is tested ahead of the count, so
  // that a failed read is not reported as an empty file.
  bool read_error = ferror(file) != 0;
  krel_fclose(file);
  if (read_error) {
    fail_unreadable(reason, "key file", path.text(), EIO);
    return 0;
  }
  if (count == 0) {
    fail_for_path(reason, "key file '", path.text(), "' is empty");
    return 0;
  }
  if (count < 0) {
    fail_for_path(reason, "key file '", path.text(), "' is too large");
    return 0;
  }
  return count;
}

int krel_key_file_read_pass(const char *file_name, krel_string_buffer *pass, krel_string_buffer *reason) {
  krel_string_buffer path;
  if (!pass || !file_path(&path, file_name, reason)) return 0;
  int failure = 0;
  FILE *file = krel_fopen_regular(path.text(), key_file_open_limit, &failure);
  if (!file) {
    fail_unreadable(reason, "pass file", path.text(), failure);
    return 0;
  }
  // Room for one character beyond the longest pass string, and the final null. A pass string of
  // exactly the capacity still has its line end in the buffer and is accepted; one character more
  // gives a length above the capacity and is refused.
  char line[krel_key_pass_capacity + 2];
  int count = read_bounded(file, line, sizeof line - 1);
  krel_fclose(file);
  // More bytes after the buffer are no failure in themselves: only the first line counts, and the
  // buffer is full in that case.
  if (count < 0) count = sizeof line - 1;
  line[count] = 0;
  size_t length = strcspn(line, "\r\n");
  int result = 0;
  if (length == 0) {
    fail_for_path(reason, "pass file '", path.text(), "' holds no pass string");
  } else if (length > (size_t)krel_key_pass_capacity) {
    fail_for_path(reason, "pass file '", path.text(), "' holds a pass string that is too long");
  } else {
    line[length] = 0;
    pass->append(line);
    result = 1;
  }
  // Reached on success and on both refusals, so the pass string does not stay on the stack.
  OPENSSL_cleanse(line, sizeof line);
  return result;
}

krk *krel_key_directory_load(const char *envelope_file, const char *pass_file, int is_private,
                             krel_string_buffer *reason) {
  unsigned char *envelope = static_cast<unsigned char *>(malloc(envelope_capacity));
  if (!envelope) return nullptr;
  krel_string_buffer pass;
  pass.set_quiet(1);
  krk *key = nullptr;
  int length = krel_key_file_read(envelope_file, envelope, envelope_capacity, reason);
  // The pass file is read only once the envelope has been, so a load reports just the first file
  // that failed. The key object is created last and is either handed to the caller, who then owns
  // it, or deleted when the import fails.
  if (length && krel_key_file_read_pass(pass_file, &pass, reason)) {
    key = new krk(nullptr);
    int loaded =
        is_private ? key->importv2(envelope, length, pass.text()) : key->import2(envelope, length, pass.text());
    if (!loaded) {
      delete key;
      key = nullptr;
      krel_string_buffer path;
      krel_key_directory_path(&path, envelope_file);
      fail_for_path(reason, "key file '", path.text(), "' does not open with its pass string to a valid key");
    }
  }
  // Every path after the allocation comes through here, so the pass string and the envelope are
  // wiped whether or not a key was made; the envelope must be wiped before it is freed.
  pass.clear_and_zero();
  OPENSSL_cleanse(envelope, envelope_capacity);
  free(envelope);
  return key;
}

krk *krel_client_key_load(krel_string_buffer *reason) {
  return krel_key_directory_load(krel_key_file_client, krel_key_file_client_pass, 1, reason);
}
