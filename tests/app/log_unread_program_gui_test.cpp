// The client program as a player starts it, its standard output (where its debug log
// goes) something that does not read: a pipe into a pager that nobody pages on, or the
// terminal it was started from, stopped with Ctrl+S. The log at its most detailed level
// fills either at once; the game goes on regardless: a line typed after a stream of
// log-ins still reaches the server within seconds. And the terminal, which the shell
// shares, keeps its flags after the program has ended.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/installed_program.h"
#include "support/peer_program.h"
#include "support/run_program.h"
#include "support/scenario_client.h"
#include "support/scratch_directory.h"
#include "support/shared_key_set.h"
#include "support/x_keyboard.h"

namespace {

// Log-ins alternating two names, which the client logs, then the line the player types,
// while more log-ins come.
const char scenario[] =
    "timeout 90\n"
    "expect version\n"
    "stream 10 seconds\n"
    "  send kvp key=login kvalue=Alice\n"
    "  send kvp key=login kvalue=Bob\n"
    "end\n"
    "expect line typed within 30\n"
    "stream 30 seconds\n"
    "  send kvp key=login kvalue=Alice\n"
    "  send kvp key=login kvalue=Bob\n"
    "end\n";

// How long the server may take to see what the player typed.
constexpr auto typing_limit = std::chrono::seconds(10);
constexpr int pipe_bytes = 4096;

// The standard output the program gets: make() -> the descriptor (-1: none), stop()
// makes it stop reading once the program runs.
struct standard_output {
  const char *name;
  std::function<int(std::vector<int> *kept)> make;
  std::function<void(int)> stop;
};

// A pipe of 4 KiB whose reader never reads.
int unread_pipe(std::vector<int> *kept) {
  int ends[2];
  if (pipe(ends) != 0) return -1;
  fcntl(ends[1], F_SETPIPE_SZ, pipe_bytes);
  kept->push_back(ends[0]);
  return ends[1];
}

// A terminal whose other side (the terminal window) is kept open and never read.
int terminal(std::vector<int> *kept) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
  kept->push_back(master);
  return open(ptsname(master), O_RDWR | O_NOCTTY);
}

const standard_output outputs[] = {
    {"unread pipe", unread_pipe, [](int) {}},
    // Ctrl+S: the terminal stops its output.
    {"stopped terminal", terminal, [](int fd) { tcflow(fd, TCOOFF); }},
};

// Starts argv with standard output out and standard error the file errors -> its
// process id.
pid_t start_with_output(const std::vector<std::string> &argv, int out, const std::string &errors) {
  const int error_fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const prepared_program prepared(argv);
  pid_t pid = fork();
  if (pid == 0) {
    int null_in = open("/dev/null", O_RDONLY);
    dup2(null_in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(error_fd, STDERR_FILENO);
    exec_prepared(prepared);
  }
  close(error_fd);
  return pid;
}

// Waits at most limit for the process to end -> whether it did.
bool ended_within(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(log_unread_program, a_log_nobody_reads_holds_nothing_of_the_game_and_leaves_the_flags) {
  for (const standard_output &output : outputs) {
    SCOPED_TRACE(output.name);
    scratch_directory scratch;
    peer_program server;
    scenario_client run;
    ASSERT_TRUE(start_scenario_for_client(scratch, server, scenario, &run));
    std::vector<int> kept;
    const int out = output.make(&kept);
    ASSERT_GE(out, 0);
    const int flags_before = fcntl(out, F_GETFL);
    struct termios modes_before = {};
    const bool is_terminal = tcgetattr(out, &modes_before) == 0;
    const pid_t client = start_with_output(client_program_arguments(run, server), out, scratch.file("errors"));
    ASSERT_GT(client, 0);

    const unsigned long window = find_window(client, "^Vellmora - Player ");
    EXPECT_NE(window, 0u) << server.output() << scratch.read_file("errors");
    if (window != 0) {
      output.stop(out);
      EXPECT_EQ(run_program({"timeout", "30", "xdotool", "windowfocus", "--sync", std::to_string(window)}).status, 0);
      // The stream fills the log meanwhile; then the player types.
      EXPECT_TRUE(server.wait_for_output("SEND stream of")) << server.output();
      const size_t offset = server.output().size();
      const auto typed = std::chrono::steady_clock::now();
      type_line("typed");
      EXPECT_TRUE(server.wait_for_output_after(offset, "RECV line \"typed\\n\"")) << server.output();
      EXPECT_LT(std::chrono::steady_clock::now() - typed, typing_limit);
    }

    // The program ends by its signal handler, which writes to the log too.
    kill(client, SIGTERM);
    const bool ended = ended_within(client, std::chrono::seconds(30));
    EXPECT_TRUE(ended);
    if (!ended) {
      kill(client, SIGKILL);
      waitpid(client, nullptr, 0);
    }
    EXPECT_EQ(fcntl(out, F_GETFL), flags_before);
    struct termios modes_after = {};
    if (is_terminal) {
      ASSERT_EQ(tcgetattr(out, &modes_after), 0);
      EXPECT_EQ(modes_after.c_iflag, modes_before.c_iflag);
      EXPECT_EQ(modes_after.c_oflag, modes_before.c_oflag);
      EXPECT_EQ(modes_after.c_cflag, modes_before.c_cflag);
      EXPECT_EQ(modes_after.c_lflag, modes_before.c_lflag);
    }
    close(out);
    for (int fd : kept) close(fd);
  }
}

}  // namespace
