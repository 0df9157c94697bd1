/*
 * Holds a lock through an open descriptor: it lasts until that descriptor is unlocked and closed,
 * or the process ends.
 */
#include "runtime/lock_file.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

// The single-instance lock's descriptor; -1 while the lock is not held.
int instance_fd = -1;

}  // namespace

int krel_lock_file_open(const char *path) {
  if (!path) return -1;
  int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  // Length 0 means from the offset (0 after open) to any future end, so an empty file locks too.
  if (lockf(fd, F_TLOCK, 0) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int krel_lock_file_close(int fd) {
  if (fd < 0) return 0;
  int unlocked = lockf(fd, F_ULOCK, 0) == 0;
  close(fd);
  return unlocked;
}

int krel_lock_instance(const char *path) {
  instance_fd = krel_lock_file_open(path);
  return instance_fd >= 0;
}

void krel_unlock_instance() {
  if (instance_fd < 0) return;
  krel_lock_file_close(instance_fd);
  instance_fd = -1;
}
