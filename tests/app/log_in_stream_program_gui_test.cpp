// The client program as a player starts it, against the local test server streaming
// log-ins that alternate two characters at the client's own pace. Each log-in changes
// the window's title, a property on the X server whose every change comes back as
// events; a line the player types during the stream still reaches the server within
// seconds, and the player's "//disconnect" during it closes the connection.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/peer_program.h"
#include "support/run_program.h"
#include "support/scenario_client.h"
#include "support/scratch_directory.h"
#include "support/shared_key_set.h"
#include "support/x_keyboard.h"

namespace {

// Log-ins alternating two names for 20 seconds, during which the player types a line;
// then more of them, during which the player disconnects (the stream then ends with the
// client's close).
const char scenario[] =
    "timeout 60\n"
    "expect version\n"
    "stream 20 seconds\n"
    "  send kvp key=login kvalue=Alice\n"
    "  send kvp key=login kvalue=Bob\n"
    "end\n"
    "expect line typed within 5\n"
    "stream 60 seconds\n"
    "  send kvp key=login kvalue=Alice\n"
    "  send kvp key=login kvalue=Bob\n"
    "end\n"
    "expect close within 10\n";

// How long the server may take to see what the player typed during the stream.
constexpr auto typing_limit = std::chrono::seconds(10);

// Types line and waits until the server's output shows text after it -> the seconds
// that took, or -1 when it did not come within the peer's own limit.
double seconds_until(peer_program *server, const std::string &line, const std::string &text) {
  const size_t offset = server->output().size();
  const auto typed = std::chrono::steady_clock::now();
  type_line(line);
  if (!server->wait_for_output_after(offset, text)) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - typed).count();
}

TEST(log_in_stream_program, a_line_typed_during_the_stream_arrives_within_seconds_and_a_disconnect_closes) {
  scratch_directory scratch;
  peer_program server;
  scenario_client run;
  ASSERT_TRUE(start_scenario_for_client(scratch, server, scenario, &run));
  peer_program client{"", std::chrono::seconds(30)};
  ASSERT_TRUE(client.start(client_program_arguments(run, server)));
  // The stream has begun once a log-in named a character in the title.
  const unsigned long window = find_window(client.process_id(), "^Vellmora - Player ");
  ASSERT_NE(window, 0u) << server.output() << client.output();
  ASSERT_EQ(run_program({"timeout", "30", "xdotool", "windowfocus", "--sync", std::to_string(window)}).status, 0);

  const double line_seconds = seconds_until(&server, "typed", "RECV line \"typed\\n\"");
  EXPECT_GE(line_seconds, 0) << server.output();
  EXPECT_LT(line_seconds, std::chrono::duration<double>(typing_limit).count());
  // It came during the stream, and the scenario's expectation of it held.
  const size_t line_at = server.output().find("RECV line \"typed");
  ASSERT_TRUE(server.wait_for_output("SEND stream of")) << server.output();
  EXPECT_LT(line_at, server.output().find("SEND stream of")) << server.output();
  EXPECT_EQ(server.output().find("FAIL"), std::string::npos) << server.output();

  // A client command never reaches the server; the close it makes does, while the
  // stream still plays.
  EXPECT_GE(seconds_until(&server, "//disconnect", "CLOSED"), 0) << server.output();
  // The program's own end is not what this test is about.
  kill(client.process_id(), SIGKILL);
  client.stop();
}

}  // namespace
