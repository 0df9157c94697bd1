// The main frame in the test program against the local test server, which answers the
// player's "quit" with its last words, the log-off event and the close, all in one
// burst: the window shows the words first, then the close and the reconnect hint.

#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/image.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "app/test_server_frame.h"
#include "gui_support/picture_file.h"

namespace {

const char closed_text[] = "Connection to server closed.";

struct last_words_case {
  const char *name;
  // What the server sends between the words and the close.
  const char *between;
};

const last_words_case last_words_cases[] = {
    {"with_the_logoff_event", "send kvp key=event kvalue=logoff\n"},
    {"without_an_event", ""},
};

std::string scenario_of(const last_words_case &c) {
  return std::string(
             "timeout 60\n"
             "expect version\n"
             "send kvp key=login kvalue=Tester\n"
             "text \"The town square is quiet.\\r\\n\"\n"
             "expect line quit\n"
             "text \"Farewell!\\r\\n\"\n") +
         c.between + "close\n";
}

using last_words = test_server_frame_test;

TEST_F(last_words, the_servers_last_words_show_before_the_close) {
  wxImage::AddHandler(new wxPNGHandler);
  for (const last_words_case &c : last_words_cases) {
    SCOPED_TRACE(c.name);
    test_server_frame session;
    ASSERT_TRUE(session.start(keys, scenario_of(c).c_str())) << session.server.output();
    krel_mw *frame = session.frame;
    auto main_text = [&] { return session.main_text(); };

    EXPECT_TRUE(run_until([&] { return main_text().find("The town square is quiet.") != std::string::npos; }))
        << main_text();
    frame->process_player_command("quit", 1);
    EXPECT_TRUE(run_until([&] { return frame->login_state() == 0 && frame->is_connected() == 0; })) << main_text();
    pump_a_while();

    const std::string shown = main_text();
    const size_t words = shown.find("Farewell!");
    const size_t close = shown.find(closed_text);
    const size_t hint = shown.find("To log in again, type 'connect'", close == std::string::npos ? 0 : close);
    EXPECT_NE(words, std::string::npos) << shown;
    EXPECT_NE(close, std::string::npos) << shown;
    EXPECT_NE(hint, std::string::npos) << shown;
    EXPECT_LT(words, close) << shown;
    EXPECT_EQ(shown.find("Farewell!", close), std::string::npos) << shown;

    frame->Raise();
    pump_a_while();
    wxImage shot = grab_screen(frame->GetScreenRect());
    ASSERT_TRUE(shot.IsOk());
    EXPECT_TRUE(save_png(shot, artefact_path(std::string("last_words_") + c.name + ".png")));

    session.close_frame();
    EXPECT_EQ(session.server.wait(), 0) << session.server.output();
  }
}

}  // namespace
