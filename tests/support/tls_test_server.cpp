#include "support/tls_test_server.h"

#include "support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>

namespace {

constexpr std::chrono::seconds start_limit{10};
// s_server names its socket in a line "ACCEPT 127.0.0.1:PORT" once it listens.
constexpr char accept_line[] = "ACCEPT 127.0.0.1:";

int port_in(const std::string &text) {
  size_t at = text.find(accept_line);
  if (at == std::string::npos) return 0;
  size_t digits = at + sizeof accept_line - 1;
  size_t end = text.find('\n', digits);
  if (end == std::string::npos) return 0;
  return atoi(text.substr(digits, end - digits).c_str());
}

}  // namespace

tls_test_server::~tls_test_server() {
  stop();
}

bool tls_test_server::start(const std::string &certificate, const std::string &key,
                            const std::vector<std::string> &extra) {
  stop();
  written.clear();
  std::vector<std::string> argv = {"openssl", "s_server", "-accept",   "127.0.0.1:0", "-naccept", "1",
                                   "-www",    "-cert",    certificate, "-key",        key};
  argv.insert(argv.end(), extra.begin(), extra.end());
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
  pid = fork();
  if (pid == 0) exec_program(argv, open("/dev/null", O_RDONLY), pipe_fds[1]);
  close(pipe_fds[1]);
  output_fd = pipe_fds[0];
  if (pid < 0) return false;
  return read_until_listening();
}

bool tls_test_server::read_until_listening() {
  auto deadline = std::chrono::steady_clock::now() + start_limit;
  while (!listening_port) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd wait_for{output_fd, POLLIN, 0};
    int ready = poll(&wait_for, 1, (int)left.count());
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char chunk[1024];
    ssize_t n = read(output_fd, chunk, sizeof chunk);
    if (n <= 0) return false;
    written.append(chunk, (size_t)n);
    listening_port = port_in(written);
  }
  return true;
}

void tls_test_server::stop() {
  if (pid > 0) {
    kill(pid, SIGTERM);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (output_fd >= 0) {
    char chunk[1024];
    ssize_t n;
    while ((n = read(output_fd, chunk, sizeof chunk)) > 0) written.append(chunk, (size_t)n);
    close(output_fd);
  }
  pid = -1;
  output_fd = -1;
  listening_port = 0;
}
