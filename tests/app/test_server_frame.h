#pragma once
// The main frame in the test program, connected to the local test server playing a
// scenario: the server started in a scratch home that is also the working directory,
// the frame opened on it and closed at the end, and the frame's main text read back.
// Header only: VELLMORA_TEST_SERVER is defined by the builds of the tests that use it.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "app/krel_mw.h"
#include "panels/krel_main_ansi_display.h"
#include "support/test_server_program.h"
#include "widgets/window_test_support.h"

// The text the view holds, as the server sent it.
inline std::string text_of(const krel_ansi_display *view) {
  std::string text;
  view->store.for_each_source_run(
      [&](const krel_text_piece &piece, int32_t) { text.append(piece.text, piece.length); });
  return text;
}

// Runs the toolkit (and so the frame's tick with its loop passes) until done() holds or
// limit passed.
inline bool run_until(const std::function<bool()> &done, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    wxTheApp->Yield(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// One frame against one server: start() plays the scenario; the frame is destroyed by
// close_frame() or at the end of the scope.
struct test_server_frame {
  ~test_server_frame() { close_frame(); }

  // Starts the server on the scenario, names it to the frame through the environment,
  // enters the scratch home and opens the frame (make's, when given) -> whether the
  // server came up.
  bool start(const std::string &keys, const char *scenario, const std::function<krel_mw *()> &make = nullptr) {
    if (!start_test_server(&server, scratch, keys, scenario)) return false;
    setenv("HOME", scratch.path().c_str(), 1);
    setenv("VELLMORA_GAME_HOST", "localhost", 1);
    setenv("VELLMORA_GAME_PORT", std::to_string(server.port()).c_str(), 1);
    if (chdir(scratch.path().c_str()) != 0) return false;
    frame = make ? make() : new krel_mw(krel_main_frame_title, wxPoint(40, 30), wxSize(984, 728));
    frame->Show(true);
    return true;
  }
  void close_frame() {
    if (!frame) return;
    frame->Destroy();
    frame = nullptr;
    pump_a_while();
  }
  std::string main_text() const { return text_of(frame->main_ansi_display()); }

  scratch_directory scratch;
  peer_program server;
  krel_mw *frame = nullptr;
};

// The shared key set for both ends, and the working directory and server environment
// put back after each test.
class test_server_frame_test : public testing::Test {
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
