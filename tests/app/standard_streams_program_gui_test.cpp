// The client program started as launchers, scripts and players start it, with
// standard streams that are closed or do not read:
// - standard output closed (`vellmora >&-`), and standard error with it: the program
//   still reaches its window and a log-in, and what the player types reaches the
//   server (the X connection must not take the place of standard output);
// - a first start (no settings file yet), whose boot says so on standard output, on a
//   terminal stopped with Ctrl+S before the start and on a full pipe nobody reads:
//   the program reaches the log-in all the same;
// - "//debugfill", which prints to standard output, then "//quit", on a full pipe
//   nobody reads: the program ends.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "support/peer_program.h"
#include "support/run_program.h"
#include "support/scenario_client.h"
#include "support/scratch_directory.h"
#include "support/started_program.h"
#include "support/x_keyboard.h"

namespace {

// A log-in, then the line the player types.
const char log_in_scenario[] =
    "timeout 120\n"
    "expect version\n"
    "send kvp key=login kvalue=Alice\n"
    "expect line typed within 90\n"
    "pause 120\n";

const char logged_in_title[] = "^Vellmora - Player Alice";
// How long a program that was asked to end may take.
constexpr auto ending_limit = std::chrono::seconds(60);

// The program against the log-in scenario: its window shows the log-in, and a line
// typed there reaches the server.
class client_run {
 public:
  testing::AssertionResult start(standard_streams streams) {
    testing::AssertionResult ready = start_scenario_for_client(scratch, server, log_in_scenario, &run);
    if (!ready) return ready;
    client = start_with_streams(client_program_arguments(run, server), streams);
    if (client <= 0) return testing::AssertionFailure() << "the client did not start";
    return testing::AssertionSuccess();
  }

  // The log-in shown in the window title, and a typed line at the server.
  void expect_log_in_and_typing() {
    const unsigned long window = find_window(client, logged_in_title);
    ASSERT_NE(window, 0u) << server.output();
    EXPECT_EQ(run_program({"timeout", "30", "xdotool", "windowfocus", "--sync", std::to_string(window)}).status, 0);
    type_line("typed");
    EXPECT_TRUE(server.wait_for_output("RECV line \"typed\\n\"")) << server.output();
  }

  // Ends the program with SIGTERM (its signal handler's way out).
  void end() {
    if (client <= 0) return;
    kill(client, SIGTERM);
    if (!ended_within(client, ending_limit)) {
      ADD_FAILURE() << "the client did not end on SIGTERM";
      end_process(client);
    }
    client = 0;
  }

  ~client_run() {
    if (client > 0) end_process(client);
  }

  scratch_directory scratch;
  peer_program server;
  scenario_client run;
  pid_t client = 0;
};

int dev_null() {
  return open("/dev/null", O_RDWR | O_CLOEXEC);
}

TEST(standard_streams_program, closed_standard_output_reaches_the_window_and_a_log_in) {
  struct closed_case {
    const char *name;
    bool error_closed;
  };
  const closed_case cases[] = {{"standard output closed", false}, {"standard output and error closed", true}};
  for (const closed_case &c : cases) {
    SCOPED_TRACE(c.name);
    client_run run;
    const int null_fd = dev_null();
    const int errors = open(run.scratch.file("errors").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_TRUE(run.start({null_fd, closed_stream, c.error_closed ? closed_stream : errors}));
    close(null_fd);
    close(errors);
    run.expect_log_in_and_typing();
    run.end();
    if (HasFailure()) ADD_FAILURE() << "standard error: " << run.scratch.read_file("errors");
  }
}

// The boot's first words (no settings file yet) come before anything else it writes.
TEST(standard_streams_program, a_first_start_on_output_that_does_not_read_reaches_the_log_in) {
  struct output_case {
    const char *name;
    std::function<int(std::vector<int> *kept)> make;
    std::function<void(int)> stop;
  };
  const output_case cases[] = {
      {"terminal stopped before the start", terminal, stop_terminal},
      {"full pipe nobody reads", unread_pipe, fill_pipe},
  };
  for (const output_case &c : cases) {
    SCOPED_TRACE(c.name);
    client_run run;
    std::vector<int> kept;
    const int out = c.make(&kept);
    ASSERT_GE(out, 0);
    c.stop(out);
    const int null_fd = dev_null();
    ASSERT_TRUE(run.start({null_fd, out, out}));
    close(null_fd);
    run.expect_log_in_and_typing();
    run.end();
    close(out);
    for (int fd : kept) close(fd);
  }
}

// Its lines and the exit's flush of the standard streams must not wait for the pipe.
TEST(standard_streams_program, debugfill_then_quit_on_a_pipe_nobody_reads_ends) {
  client_run run;
  std::vector<int> kept;
  const int out = unread_pipe(&kept);
  ASSERT_GE(out, 0);
  const int null_fd = dev_null();
  ASSERT_TRUE(run.start({null_fd, out, out}));
  close(null_fd);
  run.expect_log_in_and_typing();
  // Full now whatever the log wrote so far.
  fill_pipe(out);
  type_line("//debugfill");
  type_line("//quit");
  int status = -1;
  const bool ended = ended_within(run.client, ending_limit, &status);
  EXPECT_TRUE(ended) << "the client did not end after //quit";
  if (ended) {
    run.client = 0;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  }
  close(out);
  for (int fd : kept) close(fd);
}

}  // namespace
