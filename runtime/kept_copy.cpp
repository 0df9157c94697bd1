#include "runtime/kept_copy.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "runtime/path_resolution.h"
#include "runtime/string_buffer.h"
#include "runtime/temporary_files.h"

namespace {

krel_keep_result failed(int *error, int value) {
  if (error) *error = value ? value : EIO;
  return krel_keep_result::failed;
}

// Writes all of size bytes at data to fd: 0, or the errno of the failure.
int write_all(int fd, const char *data, ssize_t size) {
  while (size > 0) {
    ssize_t written = write(fd, data, (size_t)size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return written < 0 ? errno : EIO;
    data += written;
    size -= written;
  }
  return 0;
}

// Copies the bytes of the regular file source into the new file target (created, mode
// 0600) and syncs it: 0, or the errno of the failure (target may then hold a part).
int copy_bytes(const char *source, const char *target) {
  const int in = open(source, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (in < 0) return errno;
  struct stat info;
  int error = fstat(in, &info) != 0 ? errno : (!S_ISREG(info.st_mode) ? EINVAL : 0);
  const int out = error ? -1 : open(target, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (!error && out < 0) error = errno;
  char block[65536];
  while (!error) {
    const ssize_t got = read(in, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error = errno;
    if (got <= 0) break;
    error = write_all(out, block, got);
  }
  if (!error && fsync(out) != 0) error = errno;
  if (out >= 0 && close(out) != 0 && !error) error = errno;
  close(in);
  return error;
}

// The file systems that give no second name to this file, where its bytes are copied.
bool link_refused_here(int error) {
  return error == EXDEV || error == EPERM || error == EMLINK || error == EOPNOTSUPP;
}

}  // namespace

krel_keep_result krel_keep_file_copy(const char *path, const char *copy_path, int *error) {
  if (error) *error = 0;
  if (!path || !*path || !copy_path || !*copy_path) return failed(error, EINVAL);
  char source[PATH_MAX];
  if (const int refused = krel_resolve_path(path, source)) {
    if (refused == ENOENT) return krel_keep_result::missing;
    return failed(error, refused);
  }
  struct stat info;
  if (lstat(source, &info) != 0) {
    if (errno == ENOENT) return krel_keep_result::missing;
    return failed(error, errno);
  }
  if (!S_ISREG(info.st_mode)) return krel_keep_result::not_regular;
  krel_string_buffer temporary;
  temporary.append(copy_path);
  temporary.append(".tmp");
  temporary.append_random_base32(6);
  // A cut name would put the temporary somewhere else than beside the copy.
  if (temporary.is_full()) {
    temporary.set_quiet(1);
    return failed(error, ENAMETOOLONG);
  }
  int made = linkat(AT_FDCWD, source, AT_FDCWD, temporary.text(), 0) == 0 ? 0 : errno;
  const int slot = krel_temporary_file_note(temporary.text());
  if (made && link_refused_here(made)) made = copy_bytes(source, temporary.text());
  if (!made && rename(temporary.text(), copy_path) != 0) made = errno;
  if (made) unlink(temporary.text());
  krel_temporary_file_forget(slot);
  return made ? failed(error, made) : krel_keep_result::kept;
}
