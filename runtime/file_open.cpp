/*
 * Opens and closes files through two replaceable hooks, and offers a stricter open for reading
 * that accepts only regular files up to a size limit. Without an open hook the strict open works
 * on a raw descriptor, checks it, then wraps it in a stream; with one, the hook's stream is
 * checked afterwards. Both routes share the same descriptor check and report failures through an
 * optional integer.
 */
#include "runtime/file_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

// Stored with release and loaded with acquire, so a thread that sees a hook also sees what was
// written before it was installed.
std::atomic<krel_fopen_fn> open_hook{nullptr};
std::atomic<krel_fclose_fn> close_hook{nullptr};

void set_failure(int *failure, int value) {
  if (failure) *failure = value;
}

// 0 when the descriptor is a regular file of at most max_size bytes, else the reason.
int check_descriptor(int fd, int64_t max_size) {
  // The test is on the open descriptor, not the path, so the file checked is the file read even if
  // the name is replaced meanwhile. A size equal to max_size passes.
  struct stat info;
  if (fstat(fd, &info) != 0) return errno ? errno : EIO;
  if (!S_ISREG(info.st_mode)) return krel_open_not_regular;
  if (info.st_size > max_size) return krel_open_too_large;
  return 0;
}

FILE *open_hooked(krel_fopen_fn fn, const char *path, int64_t max_size, int *failure) {
  // A hook may fail without setting errno; clearing it first keeps a stale value from being
  // reported, and ENOENT then stands in.
  errno = 0;
  FILE *file = fn(path, "rb");
  if (!file) {
    set_failure(failure, errno ? errno : ENOENT);
    return nullptr;
  }
  int fd = fileno(file);
  // A hook's stream may have no descriptor (fileno gives -1), and is then accepted unchecked.
  int refused = fd >= 0 ? check_descriptor(fd, max_size) : 0;
  if (refused) {
    krel_fclose(file);
    set_failure(failure, refused);
    return nullptr;
  }
  return file;
}

}  // namespace

FILE *krel_fopen(const char *path, const char *mode) {
  if (!path || !mode) return nullptr;
  krel_fopen_fn fn = open_hook.load(std::memory_order_acquire);
  return fn ? fn(path, mode) : fopen(path, mode);
}

int krel_fclose(FILE *file) {
  if (!file) return 0;
  krel_fclose_fn fn = close_hook.load(std::memory_order_acquire);
  return fn ? fn(file) : fclose(file);
}

void krel_set_fopen_hook(krel_fopen_fn fn) {
  open_hook.store(fn, std::memory_order_release);
}

void krel_set_fclose_hook(krel_fclose_fn fn) {
  close_hook.store(fn, std::memory_order_release);
}

FILE *krel_fopen_regular(const char *path, int64_t max_size, int *failure) {
  krel_fopen_fn fn = open_hook.load(std::memory_order_acquire);
  if (fn && path) {
    set_failure(failure, 0);
    return open_hooked(fn, path, max_size, failure);
  }
  return krel_fopen_regular_unhooked(path, max_size, failure);
}

FILE *krel_fopen_regular_unhooked(const char *path, int64_t max_size, int *failure) {
  set_failure(failure, 0);
  if (!path) {
    set_failure(failure, EINVAL);
    return nullptr;
  }
  // Without O_NONBLOCK the open of a named pipe waits for a writer that never comes.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    set_failure(failure, errno);
    return nullptr;
  }
  int refused = check_descriptor(fd, max_size);
  // A regular file reads the same either way; the stream gets the usual blocking reads.
  if (!refused && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) refused = errno;
  // On success the stream owns the descriptor and closes it; if fdopen fails or the file was
  // refused, it is still ours to close.
  FILE *file = refused ? nullptr : fdopen(fd, "rb");
  if (!file) {
    if (!refused) refused = errno ? errno : ENOMEM;
    close(fd);
    set_failure(failure, refused);
  }
  return file;
}

const char *krel_open_failure_text(int failure, int64_t max_size, char *text, size_t size) {
  if (!text || size == 0) return "";
  if (failure == krel_open_not_regular) {
    snprintf(text, size, "not a regular file");
  } else if (failure == krel_open_too_large) {
    snprintf(text, size, "larger than %lld bytes", (long long)max_size);
  } else {
    char message[256];
    snprintf(text, size, "%s", strerror_r(failure, message, sizeof message));
  }
  return text;
}
