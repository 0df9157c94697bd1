#pragma once
// Lowers the process's file size limit for the length of a scope, so that a write past
// it fails (EFBIG) as on a full disk, even for root. Writes to pipes are not limited.

#include <sys/resource.h>

#include <csignal>

// The process may write files of at most limit bytes while it is in scope; a write
// past that fails (EFBIG) as on a full disk.
class file_size_limit {
 public:
  explicit file_size_limit(rlim_t limit) {
    getrlimit(RLIMIT_FSIZE, &saved);
    old_handler = signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved;
    lowered.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~file_size_limit() {
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old_handler);
  }

 private:
  rlimit saved;
  void (*old_handler)(int);
};
