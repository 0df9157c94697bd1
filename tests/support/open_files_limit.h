#pragma once
// Lowers the process's limit of open files for the length of a scope to the descriptors
// it holds now, so that every open, pipe or socket fails (EMFILE) as in a process that
// has used up its limit, even for root. The limit comes back at the end of the scope.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

class open_files_limit {
 public:
  open_files_limit() {
    getrlimit(RLIMIT_NOFILE, &saved);
    // A new descriptor takes the lowest free number: with the limit there, none is left.
    const int lowest_free = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (lowest_free < 0) return;
    close(lowest_free);
    rlimit lowered = saved;
    lowered.rlim_cur = (rlim_t)lowest_free;
    setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~open_files_limit() { setrlimit(RLIMIT_NOFILE, &saved); }
  open_files_limit(const open_files_limit &) = delete;
  open_files_limit &operator=(const open_files_limit &) = delete;

 private:
  rlimit saved;
};
