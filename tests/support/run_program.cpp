/*
 * Runs a program in a forked child, with one pipe to its input and one from its output and error.
 * The parent writes the input, closes that pipe so that the child sees its end, reads until the
 * output ends, and only then waits for the exit status.
 */
#include "support/run_program.h"

#include "support/installed_program.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace {

void write_all(int fd, const std::string &bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += (size_t)n;
  }
}

std::string read_all(int fd) {
  std::string text;
  char chunk[4096];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return text;
    text.append(chunk, (size_t)n);
  }
}

}  // namespace

[[noreturn]] void exec_program(const prepared_program &prepared, int input_fd, int output_fd) {
  // Copies made by dup2 do not close on exec, so 0, 1 and 2 reach the program while the pipe ends
  // themselves close.
  dup2(input_fd, 0);
  dup2(output_fd, 1);
  dup2(output_fd, 2);
  exec_prepared(prepared);
}

program_result run_program(const std::vector<std::string> &argv, const std::string &input) {
  program_result result{-1, ""};
  if (argv.empty()) return result;
  int to_child[2];
  int from_child[2];
  if (pipe2(to_child, O_CLOEXEC) != 0) return result;
  if (pipe2(from_child, O_CLOEXEC) != 0) {
    close(to_child[0]);
    close(to_child[1]);
    return result;
  }
  // Made before the fork, since the child of a process with several threads may make only
  // async-signal-safe calls until the exec.
  const prepared_program prepared(argv);
  pid_t pid = fork();
  if (pid == 0) exec_program(prepared, to_child[0], from_child[1]);
  close(to_child[0]);
  // While the parent held this write end, read_all would never see the end of the output.
  close(from_child[1]);
  if (pid > 0) {
    // A child that exits before reading its input must not kill the test.
    void (*previous)(int) = signal(SIGPIPE, SIG_IGN);
    write_all(to_child[1], input);
    signal(SIGPIPE, previous);
  }
  close(to_child[1]);
  result.output = read_all(from_child[0]);
  close(from_child[0]);
  // After a failed fork nothing holds the write end, so read_all came back at once with no text,
  // and the status stays -1.
  if (pid < 0) return result;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}
