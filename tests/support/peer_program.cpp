/*
 * Runs a helper program with its output on a pipe and gathers what it writes in one string that
 * the waiting methods search. start() forks it and, if a port marker is set, reads until the port
 * line is complete. Reading happens only inside calls, as no thread drains the pipe. wait() and
 * stop() reap the child, take the rest of its output and close the pipe, after which start() may
 * be called again.
 */
#include "support/peer_program.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>

#include "support/installed_program.h"
#include "support/run_program.h"

namespace {

// A sanitizer build of the client, started beside a load on every core, took more than
// 30 s to reach its log-in; a test that times an end measures it itself.
constexpr std::chrono::seconds wait_limit{90};

// Rounds down, so less than one millisecond left already counts as expired.
int milliseconds_left(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? (int)left.count() : 0;
}

}  // namespace

int peer_program::port_in(const std::string &text) const {
  size_t at = text.find(port_marker);
  if (at == std::string::npos) return 0;
  size_t digits = at + port_marker.size();
  size_t end = text.find('\n', digits);
  // Without the line's end the number may be cut short: "PORT 47" could be the start of "PORT
  // 4711", so it gives 0 and the caller reads on.
  if (end == std::string::npos) return 0;
  return atoi(text.substr(digits, end - digits).c_str());
}

peer_program::~peer_program() {
  stop();
}

bool peer_program::start(const std::vector<std::string> &argv) {
  stop();
  written.clear();
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
  const prepared_program prepared(argv);
  const int no_input = open("/dev/null", O_RDONLY | O_CLOEXEC);
  pid = fork();
  if (pid == 0) exec_program(prepared, no_input, pipe_fds[1]);
  if (no_input >= 0) close(no_input);
  // While the parent held this write end, reading would never reach the end of the output.
  close(pipe_fds[1]);
  output_fd = pipe_fds[0];
  if (pid < 0) return false;
  if (port_marker.empty()) return true;
  return read_until(start_limit, [this] {
    listening_port = port_in(written);
    return listening_port != 0;
  });
}

int peer_program::wait() {
  if (pid <= 0) return -1;
  auto deadline = std::chrono::steady_clock::now() + wait_limit;
  int status = 0;
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    // An interrupted call is tried again; another error means there is no child left to wait for.
    if (done < 0 && errno != EINTR) return -1;
    if (milliseconds_left(deadline) == 0) {
      stop();
      return -1;
    }
    usleep(2000);
  }
  pid = -1;
  collect_output();
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool peer_program::wait_for_output(const std::string &text) {
  return read_until(wait_limit, [&] { return written.find(text) != std::string::npos; });
}

// The offset lets a test wait for a text that has already appeared earlier in the output.
bool peer_program::wait_for_output_after(size_t offset, const std::string &text) {
  return read_until(wait_limit,
                    [&] { return written.size() >= offset && written.find(text, offset) != std::string::npos; });
}

bool peer_program::has_written(const std::string &text) {
  while (output_fd >= 0) {
    pollfd ready{output_fd, POLLIN, 0};
    // A time-out of 0 makes poll return at once, so the read below does not block.
    if (poll(&ready, 1, 0) <= 0) break;
    char chunk[1024];
    ssize_t n = read(output_fd, chunk, sizeof chunk);
    if (n <= 0) break;
    written.append(chunk, (size_t)n);
  }
  return written.find(text) != std::string::npos;
}

bool peer_program::read_until(std::chrono::seconds limit, const std::function<bool()> &done) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  // done() is asked before each read, so text already gathered is enough, even after the pipe has
  // been closed.
  while (!done()) {
    if (output_fd < 0) return false;
    int left = milliseconds_left(deadline);
    if (left == 0) return false;
    pollfd wait_for{output_fd, POLLIN, 0};
    int ready = poll(&wait_for, 1, left);
    // The time left is worked out anew, so interruptions do not extend the limit.
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char chunk[1024];
    ssize_t n = read(output_fd, chunk, sizeof chunk);
    if (n <= 0) return false;
    written.append(chunk, (size_t)n);
  }
  return true;
}

void peer_program::stop() {
  if (pid > 0) {
    kill(pid, SIGTERM);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  pid = -1;
  // Runs after the child is reaped, so that what it wrote while ending is kept too.
  collect_output();
  listening_port = 0;
}

void peer_program::collect_output() {
  if (output_fd < 0) return;
  char chunk[1024];
  ssize_t n;
  while ((n = read(output_fd, chunk, sizeof chunk)) > 0) written.append(chunk, (size_t)n);
  close(output_fd);
  output_fd = -1;
}

std::string fixture_path(const std::string &name) {
  return std::string(VELLMORA_FIXTURES) + "/" + name;
}
