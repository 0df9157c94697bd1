/*
 * Plants one special node at a path and later tells whether the code under test left it alone. The
 * constructor makes the node and keeps its lstat result in first; unchanged() takes a fresh lstat
 * and compares the two. The FIFO and the socket also need fd, which stays open until the
 * destructor closes it.
 */
#include "support/planted_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace {

constexpr unsigned full_device_major = 1;
constexpr unsigned full_device_minor = 7;

// A bound, listening local socket at path: its descriptor, or -1.
int bound_socket(const std::string &path) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // On Linux the array has 108 bytes, so 107 characters is the longest path that fits with its
  // ending zero.
  if (path.size() >= sizeof address.sun_path) return -1;
  memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (bind(fd, (const sockaddr *)&address, sizeof address) != 0 || listen(fd, 1) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

planted_file::planted_file(const std::string &path, planted_file_kind kind) : path(path) {
  switch (kind) {
    case planted_file_kind::fifo:
      // Without O_NONBLOCK this open would wait until some writer came.
      if (mkfifo(path.c_str(), 0600) == 0) fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      made_it = fd >= 0;
      break;
    case planted_file_kind::device:
      made_it = mknod(path.c_str(), S_IFCHR | 0600, makedev(full_device_major, full_device_minor)) == 0;
      break;
    case planted_file_kind::socket:
      fd = bound_socket(path);
      made_it = fd >= 0;
      break;
  }
  if (!made_it) {
    refused = kind == planted_file_kind::device && errno == EPERM;
    failure = "cannot make " + path + ": " + strerror(errno) + (refused ? " (making a device node needs root)" : "");
  }
  if (made_it && lstat(path.c_str(), &first) != 0) made_it = false;
}

planted_file::~planted_file() {
  if (fd >= 0) close(fd);
}

testing::AssertionResult planted_file::unchanged() const {
  struct stat now;
  if (lstat(path.c_str(), &now) != 0) return testing::AssertionFailure() << path << " is gone";
  // Only the type bits of the mode are compared, so a chmod passes, while a regular file renamed
  // over the node fails.
  if (now.st_ino != first.st_ino || (now.st_mode & S_IFMT) != (first.st_mode & S_IFMT) || now.st_rdev != first.st_rdev)
    return testing::AssertionFailure() << path << " was replaced (mode " << std::oct << now.st_mode << ")";
  if (S_ISFIFO(first.st_mode)) {
    char byte;
    // With no writer the read gives 0, and with a silent one -1, so only a real byte counts as
    // written.
    const ssize_t n = read(fd, &byte, 1);
    if (n > 0) return testing::AssertionFailure() << path << " was written into";
  }
  return testing::AssertionSuccess();
}
