// The client program as a player with two monitors starts it: an X screen of 3840 by
// 1080 split by xrandr into two monitors of 1920 by 1080, the second one without an
// output of its own (which the toolkit does not list). The character's record holds
// the places of three pop-up windows: two wholly on the right monitor, one on no
// monitor at all. Opened with Control and a digit, the two open where they were stored
// and the quit ("//quit") saves them there; the third comes home to the left monitor.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/own_x_server.h"
#include "support/peer_program.h"
#include "support/run_program.h"
#include "support/scenario_client.h"
#include "support/scratch_directory.h"
#include "widgets/window_test_support.h"

namespace {

struct stored_popup {
  const char *name;
  const char *title;
  wxPoint stored;
  // Where it opens and is saved again.
  wxPoint opened;
};

// Newest first, as Control with a digit counts them.
const stored_popup popups[] = {
    {"lost", "Lost one", {5000, 2000}, {48, 48}},
    {"right2", "Right two", {2900, 500}, {2900, 500}},
    {"right1", "Right one", {2500, 100}, {2500, 100}},
};
const wxSize stored_size(400, 220);

const char scenario[] =
    "timeout 60\n"
    "expect version\n"
    "send kvp key=login kvalue=Tester\n"
    "send popup_window_create name=right1 display_name=\"Right one\" columns=30 rows=6\n"
    "send popup_window_create name=right2 display_name=\"Right two\" columns=30 rows=6\n"
    "send popup_window_create name=lost display_name=\"Lost one\" columns=30 rows=6\n"
    "text \"\\e[1m\\e[32mThree windows stored, two on the right monitor.\\e[0m\\r\\n\"\n"
    "text \";sappend;right1;eappend;\\e[1m\\e[33mRight one\\e[0m, stored at 2500, 100.\\r\\n;tunappend;\"\n"
    "text \";sappend;right2;eappend;\\e[1m\\e[36mRight two\\e[0m, stored at 2900, 500.\\r\\n;tunappend;\"\n"
    "text \";sappend;lost;eappend;\\e[1m\\e[31mLost one\\e[0m, stored at 5000, 2000.\\r\\n;tunappend;\"\n"
    // A key the client does not know: its log line shows the windows above are made and filled.
    "send kvp key=popups_made\n"
    "expect line \"wendlewindow open lost\"\n"
    "expect line\n"
    "expect line \"wendlewindow open right2\"\n"
    "expect line\n"
    "expect line \"wendlewindow open right1\"\n"
    "expect line\n"
    "expect close\n";
const char popups_made[] = "no handler for key 'popups_made'";

// The character's record as a player's earlier run left it.
std::string stored_record() {
  std::string record = "<single_config>\n  <name>Tester</name>\n  <popup_window_list>\n";
  for (const stored_popup &p : popups) {
    record += "    <single_popup_window>\n      <name>" + std::string(p.name) + "</name>\n      <x>" +
              std::to_string(p.stored.x) + "</x>\n      <y>" + std::to_string(p.stored.y) + "</y>\n      <width>" +
              std::to_string(stored_size.x) + "</width>\n      <height>" + std::to_string(stored_size.y) +
              "</height>\n    </single_popup_window>\n";
  }
  return record + "  </popup_window_list>\n</single_config>\n";
}

std::string file_text(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The place the record saved for the window called name; (-1, -1) when it holds none.
wxPoint saved_place(const std::string &record, const std::string &name) {
  const std::regex entry("<name>" + name + "</name>\\s*<x>(-?[0-9]+)</x>\\s*<y>(-?[0-9]+)</y>");
  std::smatch found;
  if (!std::regex_search(record, found, entry)) return wxPoint(-1, -1);
  return wxPoint(std::stoi(found[1]), std::stoi(found[2]));
}

// A program run against the test's own X server.
program_result on_display(const std::string &display, std::vector<std::string> argv) {
  argv.insert(argv.begin(), {"env", "DISPLAY=" + display});
  return run_program(argv);
}

// The visible window of the process with exactly that title, waited for at most 60
// seconds; 0 when none came.
unsigned long find_window(const std::string &display, pid_t process, const std::string &title) {
  const program_result found =
      on_display(display, {"timeout", "60", "xdotool", "search", "--sync", "--all", "--onlyvisible", "--pid",
                           std::to_string(process), "--name", "^" + title + "$"});
  return found.status == 0 ? std::stoul(found.output) : 0;
}

// The window's place on the screen as the X server has it.
wxPoint window_place(const std::string &display, unsigned long window) {
  const std::string geometry = on_display(display, {"xdotool", "getwindowgeometry", std::to_string(window)}).output;
  std::smatch found;
  if (!std::regex_search(geometry, found, std::regex("Position: (-?[0-9]+),(-?[0-9]+)"))) return wxPoint(-1, -1);
  return wxPoint(std::stoi(found[1]), std::stoi(found[2]));
}

TEST(popups_second_monitor_program, windows_on_the_second_monitor_open_and_are_saved_there) {
  // Without -noreset the server forgets the monitors when its last client leaves.
  own_x_server x_server;
  const std::string display = x_server.start({"-screen", "0", "3840x1080x24", "-noreset"});
  ASSERT_FALSE(display.empty());
  ASSERT_EQ(on_display(display, {"xrandr", "--setmonitor", "A", "1920/508x1080/286+0+0", "screen"}).status, 0);
  ASSERT_EQ(on_display(display, {"xrandr", "--setmonitor", "B", "1920/508x1080/286+1920+0", "none"}).status, 0);
  const std::string monitors = on_display(display, {"xrandr", "--listmonitors"}).output;
  ASSERT_NE(monitors.find("Monitors: 2"), std::string::npos) << monitors;

  scratch_directory scratch;
  peer_program server;
  scenario_client run;
  ASSERT_TRUE(start_scenario_for_client(scratch, server, scenario, &run));
  const std::string records = run.home + "/.Vellmora/char_configs";
  mkdir(records.c_str(), 0700);
  std::ofstream(records + "/Tester.cfg") << stored_record();

  peer_program client{"", std::chrono::seconds(30)};
  std::vector<std::string> argv = client_program_arguments(run, server);
  argv.insert(argv.begin() + 1, "DISPLAY=" + display);
  ASSERT_TRUE(client.start(argv));
  ASSERT_TRUE(client.wait_for_output(popups_made)) << client.output() << server.output();
  const unsigned long main_window = find_window(display, client.process_id(), "Vellmora - Player Tester");
  ASSERT_NE(main_window, 0u) << client.output();
  ASSERT_EQ(
      on_display(display, {"timeout", "30", "xdotool", "windowfocus", "--sync", std::to_string(main_window)}).status,
      0);

  int digit = 1;
  for (const stored_popup &p : popups) {
    SCOPED_TRACE(p.name);
    const size_t offset = server.output().size();
    EXPECT_EQ(on_display(display, {"xdotool", "key", "ctrl+" + std::to_string(digit++)}).status, 0);
    ASSERT_TRUE(server.wait_for_output_after(offset, "RECV line \"wendlewindow open " + std::string(p.name)))
        << server.output();
    const unsigned long window = find_window(display, client.process_id(), p.title);
    ASSERT_NE(window, 0u) << client.output();
    const wxPoint at = window_place(display, window);
    EXPECT_EQ(at, p.opened) << "opened at " << at.x << ", " << at.y << "\n" << client.output();
  }
  EXPECT_EQ(on_display(display, {"import", "-window", "root", artefact_path("popups_second_monitor.png")}).status, 0);

  // The player quits, which saves the character's record.
  ASSERT_EQ(
      on_display(display, {"timeout", "30", "xdotool", "windowfocus", "--sync", std::to_string(main_window)}).status,
      0);
  EXPECT_EQ(on_display(display, {"xdotool", "type", "--delay", "20", "//quit"}).status, 0);
  EXPECT_EQ(on_display(display, {"xdotool", "key", "Return"}).status, 0);
  EXPECT_EQ(client.wait(), 0) << client.output();
  EXPECT_EQ(server.wait(), 0) << server.output();

  const std::string record = file_text(records + "/Tester.cfg");
  for (const stored_popup &p : popups) {
    const wxPoint saved = saved_place(record, p.name);
    EXPECT_EQ(saved, p.opened) << p.name << " saved at " << saved.x << ", " << saved.y << "\n" << record;
  }
}

}  // namespace
