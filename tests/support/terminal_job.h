#pragma once
// A child process set up as a terminal starts a command, for tests that stop scripts as a
// player's ^C or a task manager would: a process group of its own, every stop signal at
// its default handling and none blocked (a test program started in the background of a
// shell inherits SIGINT ignored, which the scripts cannot undo, and would then outlive
// its interrupt), standard input /dev/null, and its output into one file.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

// In the child, between fork and exec; output_path "" sends the output to /dev/null.
inline void become_terminal_job(const char *output_path) {
  setpgid(0, 0);
  for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  const int in = open("/dev/null", O_RDONLY);
  const int out = *output_path ? open(output_path, O_WRONLY | O_CREAT | O_TRUNC, 0644) : open("/dev/null", O_WRONLY);
  dup2(in, 0);
  dup2(out, 1);
  dup2(out, 2);
}
