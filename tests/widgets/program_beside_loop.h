#pragma once
// Outside programs that talk to this process through the X server (xclip asks it for
// the selection it owns): they run while the toolkit's event loop keeps going, so that
// this process can answer them.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/app.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/installed_program.h"
#include "support/scratch_directory.h"
#include "window_test_support.h"

extern char **environ;

// The program's standard output; "<timeout>" after about five seconds, "<pipe>" or
// "<spawn>" when it could not be started, "<" + not_installed's line + ">" when it is
// not installed.
inline std::string run_beside_loop(const std::vector<std::string> &argv) {
  const std::string program = installed_program(argv[0]);
  if (program.empty()) return "<" + not_installed(argv[0]) + ">";
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return "<pipe>";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  if (spawned != 0) {
    close(pipe_fds[0]);
    return "<spawn>";
  }
  fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
  std::string out;
  int status = 0;
  bool exited = false;
  for (int i = 0; i < 1000 && !exited; ++i) {
    wxTheApp->Yield(true);
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    exited = waitpid(pid, &status, WNOHANG) == pid;
    if (!exited) usleep(5000);
  }
  ssize_t n;
  char buffer[4096];
  while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  close(pipe_fds[0]);
  if (!exited) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return "<timeout>";
  }
  return out;
}

// The desktop's primary selection as xclip reads it.
inline std::string primary_selection() {
  return run_beside_loop({"xclip", "-o", "-selection", "primary"});
}

// Another program (xclip) owning one of the desktop's selections ("primary",
// "clipboard") with a text, until the object ends. serving() once the selection answers
// as ready says (by default: it offers text), the event loop running meanwhile, since
// this process may be the selection's owner until xclip takes it.
class served_selection {
 public:
  served_selection(const std::string &selection, const std::string &text,
                   const std::function<bool()> &ready = nullptr) {
    std::string path = temporary_directory() + "/vellmora-selection-XXXXXX";
    int fd = mkstemp(path.data());
    if (fd < 0) return;
    bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    file = path;
    if (!written) return;
    std::vector<char *> args = {const_cast<char *>("xclip"),
                                const_cast<char *>("-quiet"),
                                const_cast<char *>("-selection"),
                                const_cast<char *>(selection.c_str()),
                                const_cast<char *>("-i"),
                                file.data(),
                                nullptr};
    const std::string program = installed_program("xclip");
    if (program.empty() || posix_spawn(&pid, program.c_str(), nullptr, nullptr, args.data(), environ) != 0) {
      pid = 0;
      return;
    }
    served = pump_until(ready ? ready : [&] {
      return run_beside_loop({"xclip", "-o", "-selection", selection, "-t", "TARGETS"}).find("UTF8_STRING") !=
             std::string::npos;
    });
  }
  ~served_selection() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      kill(pid, SIGCONT);
      waitpid(pid, nullptr, 0);
    }
    if (!file.empty()) unlink(file.c_str());
  }
  served_selection(const served_selection &) = delete;
  served_selection &operator=(const served_selection &) = delete;
  bool serving() const { return pid > 0 && served; }
  // The owner stops answering, as a program that hangs while it holds the selection;
  // and goes on.
  void pause() const {
    if (pid > 0) kill(pid, SIGSTOP);
  }
  void resume() const {
    if (pid > 0) kill(pid, SIGCONT);
  }
  // Whether the program ended within about five seconds, the event loop running
  // meanwhile: xclip ends once it has answered what it was asked before another program
  // took the selection from it.
  bool ends() {
    if (pid > 0 && pump_until([&] { return waitpid(pid, nullptr, WNOHANG) == pid; })) pid = 0;
    return pid == 0;
  }

 private:
  pid_t pid = 0;
  bool served = false;
  std::string file;
};
