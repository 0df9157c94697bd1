#pragma once
// A program under test started with the standard streams a test chooses: any
// descriptor, or none at all (closed, as some launchers, cron jobs and scripts start
// programs); and the standard outputs that do not read: a pipe nobody reads and a
// terminal whose output is stopped (Ctrl+S). Header only.

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/installed_program.h"

// A standard stream the program starts without.
constexpr int closed_stream = -1;

struct standard_streams {
  int in;
  int out;
  int err;
};

// Starts argv (looked up as installed_program.h says) with the streams -> its process
// id, or -1.
inline pid_t start_with_streams(const std::vector<std::string> &argv, standard_streams streams) {
  const prepared_program prepared(argv);
  pid_t pid = fork();
  if (pid == 0) {
    const int wanted[3] = {streams.in, streams.out, streams.err};
    // Moved out of the way first, so that one stream's descriptor is never replaced by
    // another's before it is taken.
    int moved[3];
    for (int fd = 0; fd < 3; fd++) moved[fd] = wanted[fd] == closed_stream ? -1 : fcntl(wanted[fd], F_DUPFD, 10);
    for (int fd = 0; fd < 3; fd++) {
      if (moved[fd] < 0) {
        close(fd);
      } else {
        dup2(moved[fd], fd);
        close(moved[fd]);
      }
    }
    exec_prepared(prepared);
  }
  return pid;
}

// Waits at most limit for the process to end -> whether it did; *status (when given)
// receives its wait status.
inline bool ended_within(pid_t pid, std::chrono::seconds limit, int *status = nullptr) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    int got = 0;
    if (waitpid(pid, &got, WNOHANG) == pid) {
      if (status) *status = got;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Ends a process that did not end by itself, and collects it.
inline void end_process(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// A pipe of 4 KiB whose reader (kept open in *kept) never reads -> its writing end.
inline int unread_pipe(std::vector<int> *kept) {
  int ends[2];
  if (pipe(ends) != 0) return -1;
  fcntl(ends[1], F_SETPIPE_SZ, 4096);
  kept->push_back(ends[0]);
  return ends[1];
}

// Fills the pipe whose writing end is fd, which stays a blocking descriptor.
inline void fill_pipe(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  const char block[512] = {};
  while (write(fd, block, sizeof block) > 0) {
  }
  // A part of a block still fits.
  while (write(fd, block, 1) > 0) {
  }
  fcntl(fd, F_SETFL, flags);
}

// A terminal whose other side (the terminal window, kept open in *kept) is never read
// -> the terminal's descriptor.
inline int terminal(std::vector<int> *kept) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
  kept->push_back(master);
  return open(ptsname(master), O_RDWR | O_NOCTTY);
}

// Ctrl+S: the terminal's output stops.
inline void stop_terminal(int fd) {
  tcflow(fd, TCOOFF);
}
