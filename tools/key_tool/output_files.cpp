/*
 * Writes the files of a key set, each through a temporary that is renamed to its final name once
 * its bytes are synced. PEM output is built in memory first and takes the same path.
 */
#include <errno.h>
#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/key_tool/key_tool.h"

namespace {

int files_written = 0;

bool write_all(int fd, const void *bytes, size_t length) {
  const char *p = static_cast<const char *>(bytes);
  while (length > 0) {
    ssize_t n = write(fd, p, length);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as failure, since retrying it could loop forever.
    if (n <= 0) return false;
    p += n;
    length -= (size_t)n;
  }
  return true;
}

}  // namespace

void key_tool_complain(const char *what) {
  fprintf(stderr, "vellmora-keytool: %s\n", what);
  ERR_print_errors_fp(stderr);
}

bool write_output_file(const std::string &directory, const char *name, const void *bytes, size_t length, bool secret) {
  std::string path = directory + "/" + name;
  // The six-character suffix is what is_tool_file matches when it clears leftovers, as in
  // "ca.pem.a1B2c3".
  std::string temporary = path + ".XXXXXX";
  int fd = mkstemp(temporary.data());
  if (fd < 0) {
    fprintf(stderr, "vellmora-keytool: cannot create '%s': %s\n", temporary.c_str(), strerror(errno));
    return false;
  }
  // The mode is set before any byte is written, and the sync comes before the rename so that the
  // final name never stands for unsynced contents.
  bool ok = fchmod(fd, secret ? 0600 : 0644) == 0 && write_all(fd, bytes, length) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temporary.c_str(), path.c_str()) == 0;
  if (ok) {
    key_tool_test_stop(++files_written == 1 ? "first_file" : "");
    return true;
  }
  fprintf(stderr, "vellmora-keytool: cannot write '%s': %s\n", path.c_str(), strerror(errno));
  unlink(temporary.c_str());
  return false;
}

bool write_pem(const std::string &directory, const char *name, pem_writer writer, const void *object, bool secret) {
  BIO *memory = BIO_new(BIO_s_mem());
  bool ok = memory && writer(memory, object);
  char *pem = nullptr;
  long length = ok ? BIO_get_mem_data(memory, &pem) : 0;
  ok = ok && length > 0 && write_output_file(directory, name, pem, (size_t)length, secret);
  // The pointer leads into the BIO's own buffer, so the wipe must come before BIO_free.
  if (pem && secret) OPENSSL_cleanse(pem, (size_t)length);
  BIO_free(memory);
  return ok;
}
