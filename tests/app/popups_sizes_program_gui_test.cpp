// The client program's pop-up windows on the desktops players run it on. Under a window
// manager (mutter as GNOME runs it, openbox) and under none, a player opens two pop-ups
// with Control and a digit and quits, twice: the second run saves the sizes the first
// one saved, though mutter's title bars of tool windows are lower than the main
// window's. And a server that makes the most pop-ups the client takes, at the largest
// size it takes (64 windows of 400 by 200 cells), costs the client their text, not a
// bitmap of their cells each: its resident memory stays within a few hundred MB; the
// one the player opens fits the screen.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iostream>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/own_window_manager.h"
#include "support/own_x_server.h"
#include "support/peer_program.h"
#include "support/run_program.h"
#include "support/scenario_client.h"
#include "support/scratch_directory.h"
#include "support/x_keyboard.h"
#include "support/x_window_rect.h"
#include "widgets/window_test_support.h"

namespace {

std::string file_text(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The sizes the record saved for the window called name, outside and inside its frame;
// -1 each where it holds none.
struct saved_sizes {
  int width = -1, height = -1, client_width = -1, client_height = -1;
  bool operator==(const saved_sizes &) const = default;
};

void PrintTo(const saved_sizes &s, std::ostream *out) {
  *out << s.width << "x" << s.height << " (inside " << s.client_width << "x" << s.client_height << ")";
}

int element(const std::string &entry, const std::string &name) {
  std::smatch found;
  if (!std::regex_search(entry, found, std::regex("<" + name + ">(-?[0-9]+)</" + name + ">"))) return -1;
  return std::stoi(found[1]);
}

saved_sizes saved(const std::string &record, const std::string &name) {
  std::smatch found;
  if (!std::regex_search(record, found, std::regex("<name>" + name + "</name>([^]*?)</single_popup_window>")))
    return {};
  const std::string entry = found[1];
  return {element(entry, "width"), element(entry, "height"), element(entry, "client_width"),
          element(entry, "client_height")};
}

// The client's resident memory in kB, 0 when it cannot be read.
long resident_kb(pid_t process) {
  std::ifstream status("/proc/" + std::to_string(process) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// A key the client does not know: its log line shows the windows before it are made.
const char popups_made[] = "no handler for key 'popups_made'";

// The player gives the main window the keyboard, as a click on it would.
testing::AssertionResult focus(const std::string &display, unsigned long window) {
  if (on_display(display, {"timeout", "30", "xdotool", "windowfocus", "--sync", std::to_string(window)}).status == 0)
    return testing::AssertionSuccess();
  return testing::AssertionFailure() << "the main window took no focus";
}

// Control with each digit in turn opens the windows titled titles (the newest first);
// the server sees each opening.
void open_windows(const std::string &display, peer_program &client, peer_program &server,
                  const std::vector<std::pair<std::string, std::string>> &names_and_titles) {
  int digit = 1;
  for (const auto &[name, title] : names_and_titles) {
    const size_t offset = server.output().size();
    EXPECT_EQ(on_display(display, {"xdotool", "key", "ctrl+" + std::to_string(digit++)}).status, 0);
    ASSERT_TRUE(server.wait_for_output_after(offset, "RECV line \"wendlewindow open " + name)) << server.output();
    ASSERT_NE(find_window(display, client.process_id(), title), 0u) << client.output();
  }
}

void quit(const std::string &display, unsigned long main_window, peer_program &client, peer_program &server) {
  ASSERT_TRUE(focus(display, main_window));
  EXPECT_EQ(on_display(display, {"xdotool", "type", "--delay", "20", "//quit"}).status, 0);
  EXPECT_EQ(on_display(display, {"xdotool", "key", "Return"}).status, 0);
  EXPECT_EQ(client.wait(), 0) << client.output();
  EXPECT_EQ(server.wait(), 0) << server.output();
}

const char two_windows[] =
    "timeout 60\n"
    "expect version\n"
    "send kvp key=login kvalue=Tester\n"
    "send popup_window_create name=notes display_name=Notes columns=34 rows=8\n"
    "send popup_window_create name=who display_name=Who columns=30 rows=6\n"
    "text \";sappend;who;eappend;\\e[1m\\e[32mAlice\\e[0m the healer\\r\\nBob the smith\\r\\n;tunappend;\"\n"
    "text \";sappend;notes;eappend;\\e[1m\\e[33mRemember:\\e[0m buy rope.\\r\\n;tunappend;\"\n"
    "send kvp key=popups_made\n"
    "expect line \"wendlewindow open who\"\n"
    "expect line\n"
    "expect line \"wendlewindow open notes\"\n"
    "expect line\n"
    "expect close\n";

class popups_sizes_program : public testing::TestWithParam<const char *> {};

TEST_P(popups_sizes_program, a_window_the_player_did_not_resize_comes_back_at_its_saved_size) {
  const std::string manager_name = GetParam();
  own_x_server x_server;
  const std::string display = x_server.start();
  ASSERT_FALSE(display.empty()) << x_server.why();
  own_window_manager manager;
  if (manager_name != "none") {
    ASSERT_TRUE(manager.start(display, manager_name)) << manager.why();
  }

  scratch_directory scratch;
  std::string home;
  saved_sizes first_who, first_notes;
  for (int run = 1; run <= 2; run++) {
    SCOPED_TRACE("run " + std::to_string(run));
    peer_program server;
    scenario_client session;
    ASSERT_TRUE(start_scenario_for_client(scratch, server, two_windows, &session));
    // Every run is the same player's: the record stays in the first run's home.
    if (home.empty()) home = session.home;
    session.home = home;
    peer_program client{"", std::chrono::seconds(30)};
    std::vector<std::string> argv = client_program_arguments(session, server);
    argv.insert(argv.begin() + 1, "DISPLAY=" + display);
    ASSERT_TRUE(client.start(argv));
    if (!client.wait_for_output(popups_made)) {
      const int status = client.wait();
      FAIL() << "the client ended with " << status << ":\n" << client.output() << server.output();
    }
    const unsigned long main_window = find_window(display, client.process_id(), "Vellmora - Player Tester");
    ASSERT_NE(main_window, 0u) << client.output();
    ASSERT_TRUE(focus(display, main_window));
    open_windows(display, client, server, {{"who", "Who"}, {"notes", "Notes"}});
    if (HasFatalFailure()) return;
    EXPECT_EQ(
        on_display(display, {"import", "-window", "root",
                             artefact_path("popups_sizes_" + manager_name + "_run" + std::to_string(run) + ".png")})
            .status,
        0);
    quit(display, main_window, client, server);

    const std::string record = file_text(home + "/.Vellmora/char_configs/Tester.cfg");
    const saved_sizes who = saved(record, "who");
    const saved_sizes notes = saved(record, "notes");
    EXPECT_GT(who.client_width, 0) << record;
    EXPECT_GT(notes.client_width, 0) << record;
    if (run == 1) {
      first_who = who;
      first_notes = notes;
      continue;
    }
    EXPECT_EQ(who, first_who) << record;
    EXPECT_EQ(notes, first_notes) << record;
  }
}

INSTANTIATE_TEST_SUITE_P(window_managers, popups_sizes_program, testing::Values("mutter", "none"),
                         [](const testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

// The most windows a connection takes, each of the most cells, none opened.
std::string many_large_windows() {
  std::string text =
      "timeout 120\n"
      "expect version\n"
      "send kvp key=login kvalue=Tester\n";
  for (int n = 1; n <= 64; n++) {
    text += "send popup_window_create name=p" + std::to_string(n) + " display_name=\"Pop " + std::to_string(n) +
            "\" columns=400 rows=200\n";
  }
  text +=
      "text \";sappend;p64;eappend;\\e[1m\\e[33mThe newest of 64 pop-ups\\e[0m, each of 400 by 200 "
      "cells.\\r\\n;tunappend;\"\n"
      "send kvp key=popups_made\n"
      "expect line \"wendlewindow open p64\"\n"
      "expect line\n"
      "expect close\n";
  return text;
}

TEST(popups_memory_program, windows_never_opened_cost_their_text_and_an_opened_one_fits_the_screen) {
  own_x_server x_server;
  const std::string display = x_server.start();
  ASSERT_FALSE(display.empty()) << x_server.why();
  scratch_directory scratch;
  peer_program server;
  scenario_client session;
  ASSERT_TRUE(start_scenario_for_client(scratch, server, many_large_windows(), &session));
  peer_program client{"", std::chrono::seconds(30)};
  std::vector<std::string> argv = client_program_arguments(session, server);
  argv.insert(argv.begin() + 1, "DISPLAY=" + display);
  ASSERT_TRUE(client.start(argv));
  ASSERT_TRUE(client.wait_for_output(popups_made)) << client.output() << server.output();
  const unsigned long main_window = find_window(display, client.process_id(), "Vellmora - Player Tester");
  ASSERT_NE(main_window, 0u) << client.output();

  // A bitmap of its cells is 2400 by 3208 pixels of 4 bytes at the default font: 30 MB a
  // window, 1.9 GB for the 64; the client itself (with its sanitizers) takes far less
  // than the bound.
  const long bound_kb = 400 * 1024;
  const long made_kb = resident_kb(client.process_id());
  std::cout << "resident with 64 windows made: " << made_kb / 1024 << " MB\n";
  EXPECT_GT(made_kb, 0);
  EXPECT_LT(made_kb, bound_kb);

  ASSERT_TRUE(focus(display, main_window));
  open_windows(display, client, server, {{"p64", "Pop 64"}});
  if (HasFatalFailure()) return;
  const unsigned long window = find_window(display, client.process_id(), "Pop 64");
  const wxRect at = window_geometry(display, window);
  EXPECT_TRUE(wxRect(0, 0, 1280, 1024).Contains(at)) << at.x << ", " << at.y << " " << at.width << "x" << at.height;
  EXPECT_GT(at.width, 600);
  EXPECT_GT(at.height, 400);
  EXPECT_EQ(on_display(display, {"import", "-window", "root", artefact_path("popups_memory_one_open.png")}).status, 0);
  const long opened_kb = resident_kb(client.process_id());
  std::cout << "resident with one of them open: " << opened_kb / 1024 << " MB\n";
  EXPECT_LT(opened_kb, bound_kb);
  quit(display, main_window, client, server);
}

}  // namespace
