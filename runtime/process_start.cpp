/*
 * Checks the three standard descriptors in turn, puts /dev/null on a closed one, then sets SIGXFSZ
 * to be ignored.
 */
#include "runtime/process_start.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace {

struct standard_descriptor {
  int fd;
  int flags;
};

// In ascending order: a closed one takes the lowest free number, its own.
constexpr standard_descriptor standard_descriptors[] = {
    {STDIN_FILENO, O_RDONLY},
    {STDOUT_FILENO, O_WRONLY},
    {STDERR_FILENO, O_WRONLY},
};

bool is_closed(int fd) {
  return fcntl(fd, F_GETFD) < 0 && errno == EBADF;
}

void open_on_null(const standard_descriptor &wanted) {
  int opened;
  do {
    opened = open("/dev/null", wanted.flags | O_NOCTTY);
  } while (opened < 0 && errno == EINTR);
  // Normally open returns the wanted number itself, which must stay open. Another number comes
  // back when a lower descriptor could not be filled: with 0 still closed, the open for 1 yields
  // 0, which is copied to 1 and closed.
  if (opened < 0 || opened == wanted.fd) return;
  dup2(opened, wanted.fd);
  close(opened);
}

void ignore_file_size_signal() {
  struct sigaction ignored = {};
  ignored.sa_handler = SIG_IGN;
  sigemptyset(&ignored.sa_mask);
  sigaction(SIGXFSZ, &ignored, nullptr);
}

}  // namespace

void krel_start_process() {
  for (const standard_descriptor &descriptor : standard_descriptors) {
    if (is_closed(descriptor.fd)) open_on_null(descriptor);
  }
  ignore_file_size_signal();
}
