// The main frame's side of the connection without a network: what each status shows,
// the disconnect block and the reset of the window, and what the holder does without
// a socket.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/connection_holder.h"
#include "client/connection_life.h"
#include "support/log_capture.h"
#include "support/recording_services.h"
#include "window_reset_calls.h"

namespace {

class connection_life : public testing::Test {
 protected:
  // Declared before the holder and therefore destroyed after it, so the recorder is still there
  // while the holder is torn down.
  recording_services services;
  connection_holder holder;
};

TEST_F(connection_life, every_status_resets_the_text_parser_and_shows_its_lines) {
  struct status_case {
    int32_t status;
    std::vector<std::string> calls;
  };
  // Each list is the complete sequence of calls, so an extra line fails too. Statuses 2, 5 and 0
  // show the player nothing and only reset the parser.
  const status_case cases[] = {
      {1,
       {"reset_text_parser()", "write_main_display(Unable to connect to remote server.\n)",
        "write_main_display(Please check your network connection.\n)"}},
      {2, {"reset_text_parser()"}},
      {3,
       {"reset_text_parser()", "write_main_display(Sorry, remote server appears to be broken.\n)",
        "write_main_display(Please try again later.\n)"}},
      // Without a socket the version report is not sent.
      {4, {"reset_text_parser()", "main_display.refresh_display()", "command_line.switch_history(connected)"}},
      {5, {"reset_text_parser()"}},
      {0, {"reset_text_parser()"}},
  };
  // One capture spans all the cases, while the recorded calls are cleared before each; the log is
  // therefore searched once, after the loop.
  log_capture log;
  for (const status_case &c : cases) {
    SCOPED_TRACE(c.status);
    services.clear();
    report_connection_status(&holder, c.status);
    EXPECT_EQ(services.calls(), c.calls);
  }
  std::string written = log.text();
  EXPECT_NE(written.find("krel_mw::socket_update_start_connection_status() got status 3.\nconnect status auth "
                         "failed\n"),
            std::string::npos)
      << written;
  // The attempt to send the version report leaves its trace only in the log, not among the calls.
  EXPECT_NE(written.find("Error in send_command(), no connection available?"), std::string::npos);
}

// With no socket to close, the given message itself is shown. The words to type or to choose are
// written by calls of their own between two colour changes, and each time the pair 34,55 is set
// again before the ordinary text goes on.
TEST_F(connection_life, the_disconnect_resets_the_window_and_writes_the_block) {
  krel_mw_disconnect(&holder, "Unable to look up address for game server.");
  // The window reset, then the block.
  std::vector<std::string> expected = window_reset_calls();
  const std::vector<std::string> block = {
      "write_main_display(\n)",
      "write_main_display(\n)",
      "write_main_display(Unable to look up address for game server.)",
      "write_main_display(\n)",
      "write_main_display(\n)",
      "write_main_display(To log in again, type ')",
      "main_display.set_colors(1,51)",
      "write_main_display(connect)",
      "main_display.set_colors(34,55)",
      "write_main_display(' or use the )",
      "main_display.set_colors(1,51)",
      "write_main_display(File / Connect)",
      "main_display.set_colors(34,55)",
      "write_main_display( menu option.\n)",
      "write_main_display(\n)",
      "main_display.refresh_display()",
      "direction_buttons.disable_all()",
      "hint_buttons.hide_all_buttons()",
      "hint_buttons.show_disconnected_buttons()",
      "automap_display.reset()",
      "popup_manager.reset()",
      "audio.disable_and_flush()",
      "relayout()",
  };
  // Comparing the joined list as a whole fixes the order: the window is reset before the first
  // line of the block is written, and nothing comes between or after them.
  expected.insert(expected.end(), block.begin(), block.end());
  EXPECT_EQ(services.calls(), expected);
  EXPECT_EQ(services.login_state(), 0);
}

TEST_F(connection_life, without_a_socket_nothing_is_sent_and_the_log_says_so) {
  log_capture log;
  krel_mw_send_line(&holder, "look");
  krel_mw_write_raw_data(&holder, "raw", 3);
  socket_disconnect(&holder, nullptr);
  close_connection(&holder);
  EXPECT_FALSE(krel_mw_is_connected(&holder));
  EXPECT_FALSE(socket_exists(&holder));
  // A marker value: the call returns 0 and must leave its outputs untouched, so a caller has to
  // check the result before using them. One variable can stand for all four outputs because none
  // is written.
  int32_t value = 77;
  EXPECT_EQ(socket_latency_stats(&holder, &value, &value, &value, &value), 0);
  EXPECT_EQ(value, 77);
  std::string written = log.text();
  for (const char *line :
       {"Error in send_command(), no connection available?", "Error in write_raw_data(), no connection available?",
        "Error in socket_disconnect(), no connection available?"}) {
    EXPECT_NE(written.find(line), std::string::npos) << line << "\n" << written;
  }
  // The disconnect with a null message shows the default text.
  size_t shown = 0;
  // The matching calls are counted because the disconnect also writes its whole block around this
  // text. Exactly one match means that neither the two sends nor close_connection shows the
  // closing text a second time.
  for (const std::string &call : services.calls())
    shown += call == "write_main_display(Connection to server closed.\n)";
  EXPECT_EQ(shown, 1u);
}

}  // namespace
