#include "runtime/process_exit.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "runtime/leak_check.h"
#include "runtime/log_summary.h"

namespace {

// A regular file or a block device takes a write without waiting for a reader.
bool takes_writes_at_once(int fd) {
  struct stat target;
  return fstat(fd, &target) == 0 && (S_ISREG(target.st_mode) || S_ISBLK(target.st_mode));
}

// Puts a description of fd's own file with O_NONBLOCK on fd, so that a write takes only
// what the reader has room for; the description the process was started with (shared
// with the shell and the other programs of the pipe) keeps its flags. false when the
// file cannot be opened afresh (a socket).
bool make_writes_not_wait(int fd) {
  char path[40];
  snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  const int own = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (own < 0) return false;
  const bool moved = dup2(own, fd) == fd;
  close(own);
  return moved;
}

void flush_without_waiting(FILE *stream) {
  if (ftrylockfile(stream) != 0) return;
  if (__fpending(stream) > 0) {
    const int fd = fileno_unlocked(stream);
    if (fd >= 0 && (takes_writes_at_once(fd) || make_writes_not_wait(fd))) {
      fflush_unlocked(stream);
    } else {
      __fpurge(stream);
    }
  }
  funlockfile(stream);
}

}  // namespace

void krel_flush_standard_streams() {
  flush_without_waiting(stdout);
  flush_without_waiting(stderr);
}

void krel_exit_process(int status) {
  krel_log_summary_flush();
  krel_flush_standard_streams();
  // Sanitizer builds: the leak check the sanitizer's exit handler would have run
  // (leak_check.h); on a leak it ends the process with its own status. Its report goes
  // to standard error only as far as the reader takes it at once, as the flush above:
  // a reader that takes no more cuts the report short, and the sanitizer then ends the
  // process with its status all the same.
  if (krel_leak_check_built_in() && !takes_writes_at_once(STDERR_FILENO)) make_writes_not_wait(STDERR_FILENO);
  krel_leak_check_at_end();
  _exit(status);
}
