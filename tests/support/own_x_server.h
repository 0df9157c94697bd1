#pragma once
// An X server of a test's own (Xvfb), which the test can take away under a client to
// show what the client does when its display is lost. Ended when the scope ends. Header
// only. A server killed (SIGKILL) leaves its socket in /tmp/.X11-unix, which stop()
// removes; the server ends in order (TERM), taking its socket, should the test program
// die before it (^C, a time-out).

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/installed_program.h"

class own_x_server {
 public:
  own_x_server() = default;
  ~own_x_server() { stop(); }
  own_x_server(const own_x_server &) = delete;
  own_x_server &operator=(const own_x_server &) = delete;

  // The display name, empty when the server did not start (why() then says why).
  // options describe the screen (by default the 1280 x 1024 at depth 24 that GUI tests
  // are written for) and whatever else the test needs of the server.
  std::string start(const std::vector<std::string> &options = {"-screen", "0", "1280x1024x24"}) {
    std::vector<std::string> words = {"Xvfb", "-displayfd", "3", "-nolisten", "tcp"};
    words.insert(words.end(), options.begin(), options.end());
    if (installed_program("Xvfb").empty()) {
      failure = not_installed("Xvfb");
      return "";
    }
    failure = "Xvfb did not start";
    int ends[2];
    if (pipe(ends) != 0) return "";
    const prepared_program xvfb(words);
    const pid_t parent = getpid();
    pid = fork();
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(1);
      close(ends[0]);
      dup2(ends[1], 3);
      int quiet = open("/dev/null", O_RDWR);
      dup2(quiet, 0);
      dup2(quiet, 1);
      dup2(quiet, 2);
      exec_prepared(xvfb);
    }
    close(ends[1]);
    std::string number;
    char c;
    while (read(ends[0], &c, 1) == 1 && c != '\n') number += c;
    close(ends[0]);
    if (number.empty()) return "";
    failure.clear();
    socket = "/tmp/.X11-unix/X" + number;
    struct stat made;
    socket_inode = stat(socket.c_str(), &made) == 0 ? made.st_ino : 0;
    return ":" + number;
  }

  const std::string &why() const { return failure; }

  // The display goes away at once (SIGKILL: no orderly close of the clients).
  void stop() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
    // Only while it is the same file: a server started since may have taken the number.
    struct stat left;
    if (socket_inode != 0 && stat(socket.c_str(), &left) == 0 && left.st_ino == socket_inode) unlink(socket.c_str());
    socket_inode = 0;
  }

 private:
  pid_t pid = -1;
  std::string failure;
  std::string socket;
  ino_t socket_inode = 0;
};
