#pragma once
// A child process set up as a terminal starts a command, for tests that stop scripts as a
// player's ^C or a task manager would: a process group of its own, every stop signal at
// its default handling and none blocked (a test program started in the background of a
// shell inherits SIGINT ignored, which the scripts cannot undo, and would then outlive
// its interrupt), standard input /dev/null, and its output into one file.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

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

// The state letter of process pid ("R", "S", "T" when stopped, "Z" a zombie waiting to be
// reaped, ...), or 0 when it is gone.
inline char process_state(pid_t pid) {
  char stat[1024] = {};
  const int fd = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY);
  if (fd < 0) return 0;
  const ssize_t got = read(fd, stat, sizeof stat - 1);
  close(fd);
  // "PID (COMMAND) STATE ...": the command may hold blanks and parentheses.
  const char *after = got > 0 ? strrchr(stat, ')') : nullptr;
  return after && after[1] == ' ' ? after[2] : 0;
}

// Whether the job's process pid (or one it started) runs: a zombie waits only to be
// reaped.
inline bool running(pid_t pid) {
  const char state = process_state(pid);
  return state != 0 && state != 'Z';
}

// The arguments of process pid (its name in /proc) joined by blanks, or "" when it is
// gone.
inline std::string command_line(const std::string &pid) {
  std::string text;
  int fd = open(("/proc/" + pid + "/cmdline").c_str(), O_RDONLY);
  char block[4096];
  ssize_t got;
  while (fd >= 0 && (got = read(fd, block, sizeof block)) > 0) text.append(block, got);
  if (fd >= 0) close(fd);
  for (char &c : text) c = c == '\0' ? ' ' : c;
  return text;
}

inline std::string command_line(pid_t pid) {
  return command_line(std::to_string(pid));
}

// Kills every process that has part in its arguments: what a failing run left.
inline void kill_processes_naming(const std::string &part) {
  DIR *proc = opendir("/proc");
  while (dirent *entry = proc ? readdir(proc) : nullptr) {
    if (atoi(entry->d_name) > 0 && command_line(entry->d_name).find(part) != std::string::npos) {
      kill(atoi(entry->d_name), SIGKILL);
    }
  }
  if (proc) closedir(proc);
}
