/*
 * Forks, runs the body in the child and turns its wait status and captured log into a
 * child_outcome.
 */
#include "support/child_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "support/log_capture.h"

child_outcome run_in_child(const std::function<void()> &body) {
  log_capture capture;
  // Empties the stdio buffers first; otherwise the child would inherit pending output and could
  // write it twice.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(child_returned);
  }
  child_outcome outcome{-1, 0, ""};
  if (pid < 0) return outcome;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) outcome.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal_number = WTERMSIG(status);
  outcome.log = capture.text();
  return outcome;
}
