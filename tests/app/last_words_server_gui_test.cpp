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

#include "app/krel_mw.h"
#include "panels/krel_main_ansi_display.h"
#include "support/test_server_program.h"
#include "widgets/window_test_support.h"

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

std::string text_of(const krel_ansi_display *view) {
  std::string text;
  view->store.for_each_source_run(
      [&](const krel_text_piece &piece, int32_t) { text.append(piece.text, piece.length); });
  return text;
}

bool run_until(const std::function<bool()> &done, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    wxTheApp->Yield(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class last_words : public testing::Test {
 protected:
  void SetUp() override {
    use_shared_key_set(&keys);
    ASSERT_TRUE(getcwd(saved_directory, sizeof saved_directory));
  }
  void TearDown() override {
    unsetenv("VELLMORA_GAME_PORT");
    unsetenv("VELLMORA_GAME_HOST");
    ASSERT_EQ(chdir(saved_directory), 0);
  }

  std::string keys;
  char saved_directory[4096] = {};
};

TEST_F(last_words, the_servers_last_words_show_before_the_close) {
  wxImage::AddHandler(new wxPNGHandler);
  for (const last_words_case &c : last_words_cases) {
    SCOPED_TRACE(c.name);
    scratch_directory scratch;
    peer_program server;
    ASSERT_TRUE(start_test_server(&server, scratch, keys, scenario_of(c).c_str())) << server.output();
    setenv("HOME", scratch.path().c_str(), 1);
    setenv("VELLMORA_GAME_HOST", "localhost", 1);
    setenv("VELLMORA_GAME_PORT", std::to_string(server.port()).c_str(), 1);
    ASSERT_EQ(chdir(scratch.path().c_str()), 0);
    krel_mw *frame = new krel_mw(krel_main_frame_title, wxPoint(40, 30), wxSize(984, 728));
    frame->Show(true);
    auto main_text = [&] { return text_of(frame->main_ansi_display()); };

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
    EXPECT_TRUE(shot.SaveFile(artefact_path(std::string("last_words_") + c.name + ".png"), wxBITMAP_TYPE_PNG));

    frame->Destroy();
    pump_a_while();
    EXPECT_EQ(server.wait(), 0) << server.output();
  }
}

}  // namespace
