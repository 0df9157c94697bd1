// The client program as players start it on desktops where a window's place is easily
// lost. Two monitors: an X screen of 3840 by 1080 split by xrandr into two monitors of
// 1920 by 1080, the second one without an output of its own (which the toolkit does not
// list); the character's record holds the places of three pop-up windows, two wholly on
// the right monitor, one on no monitor at all. Opened with Control and a digit, the two
// open where they were stored and the quit ("//quit") saves them there; the third comes
// home to the left monitor. A scaled desktop (GDK_SCALE=2 on a 1280 by 1024 screen):
// places and sizes count in the toolkit's units, two of the server's pixels each, so
// the screen is 640 by 512 of them; a window stored beyond that comes home, and one
// stored at a huge size opens and is saved no larger than that screen.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/own_x_server.h"
#include "support/peer_program.h"
#include "support/run_program.h"
#include "support/scenario_client.h"
#include "support/scratch_directory.h"
#include "support/x_keyboard.h"
#include "support/x_window_rect.h"
#include "widgets/window_test_support.h"

// Areas shown as a player reads them when a check fails.
static void PrintTo(const wxRect &r, std::ostream *out) {
  *out << r.width << "x" << r.height << " at " << r.x << ", " << r.y;
}

namespace {

struct stored_popup {
  const char *name;
  const char *title;
  wxPoint stored;
  wxSize stored_size;
  // Where it opens and is saved again, and the size it opens and is saved with, in the
  // toolkit's units.
  wxPoint opened;
  wxSize size;
};

// One desktop: its X server, its monitors (xrandr --setmonitor arguments), the scale
// the client's toolkit runs at, and the windows the character's record holds, newest
// first, as Control with a digit counts them.
struct desktop {
  const char *name;
  std::vector<std::string> server_options;
  std::vector<std::vector<std::string>> monitors;
  int scale;
  std::vector<stored_popup> popups;
};

const desktop desktops[] = {
    {
        "two_monitors",
        // Without -noreset the server forgets the monitors when its last client leaves.
        {"-screen", "0", "3840x1080x24", "-noreset"},
        {{"A", "1920/508x1080/286+0+0", "screen"}, {"B", "1920/508x1080/286+1920+0", "none"}},
        1,
        {
            {"lost", "Lost one", {5000, 2000}, {400, 220}, {48, 48}, {400, 220}},
            {"right2", "Right two", {2900, 500}, {400, 220}, {2900, 500}, {400, 220}},
            {"right1", "Right one", {2500, 100}, {400, 220}, {2500, 100}, {400, 220}},
        },
    },
    {
        "scaled",
        {"-screen", "0", "1280x1024x24"},
        {},
        2,
        {
            {"notes", "Notes", {100, 50}, {99999999, 99999999}, {100, 50}, {640, 512}},
            {"who", "Who", {1000, 700}, {400, 220}, {48, 48}, {400, 220}},
        },
    },
};

// The server's side: the log-in, the windows made (the oldest first) and filled, and
// the lines each opening sends, the newest window's first.
std::string scenario(const desktop &d) {
  std::string text =
      "timeout 60\n"
      "expect version\n"
      "send kvp key=login kvalue=Tester\n";
  for (auto p = d.popups.rbegin(); p != d.popups.rend(); ++p) {
    text += "send popup_window_create name=" + std::string(p->name) + " display_name=\"" + p->title +
            "\" columns=30 rows=6\n";
  }
  for (auto p = d.popups.rbegin(); p != d.popups.rend(); ++p) {
    text += "text \";sappend;" + std::string(p->name) + ";eappend;\\e[1m\\e[33m" + p->title + "\\e[0m, stored at " +
            std::to_string(p->stored.x) + ", " + std::to_string(p->stored.y) + ".\\r\\n;tunappend;\"\n";
  }
  // A key the client does not know: its log line shows the windows above are made and filled.
  text += "send kvp key=popups_made\n";
  for (const stored_popup &p : d.popups)
    text += "expect line \"wendlewindow open " + std::string(p.name) + "\"\nexpect line\n";
  return text + "expect close\n";
}
const char popups_made[] = "no handler for key 'popups_made'";

// The character's record as a player's earlier run left it.
std::string stored_record(const desktop &d) {
  std::string record = "<single_config>\n  <name>Tester</name>\n  <popup_window_list>\n";
  for (const stored_popup &p : d.popups) {
    record += "    <single_popup_window>\n      <name>" + std::string(p.name) + "</name>\n      <x>" +
              std::to_string(p.stored.x) + "</x>\n      <y>" + std::to_string(p.stored.y) + "</y>\n      <width>" +
              std::to_string(p.stored_size.x) + "</width>\n      <height>" + std::to_string(p.stored_size.y) +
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

std::string shown(const wxRect &r) {
  return std::to_string(r.width) + "x" + std::to_string(r.height) + " at " + std::to_string(r.x) + ", " +
         std::to_string(r.y);
}

// The place and size the record saved for the window called name; -1 each where it
// holds none.
wxRect saved_geometry(const std::string &record, const std::string &name) {
  const std::regex entry("<name>" + name +
                         "</name>\\s*<x>(-?[0-9]+)</x>\\s*<y>(-?[0-9]+)</y>\\s*<width>(-?[0-9]+)</width>\\s*"
                         "<height>(-?[0-9]+)</height>");
  std::smatch found;
  if (!std::regex_search(record, found, entry)) return wxRect(-1, -1, -1, -1);
  return wxRect(std::stoi(found[1]), std::stoi(found[2]), std::stoi(found[3]), std::stoi(found[4]));
}

void PrintTo(const desktop &d, std::ostream *out) {
  *out << d.name;
}

class popups_second_monitor_program : public testing::TestWithParam<desktop> {};

TEST_P(popups_second_monitor_program, windows_open_and_are_saved_on_a_monitor_in_the_toolkits_units) {
  const desktop &d = GetParam();
  own_x_server x_server;
  const std::string display = x_server.start(d.server_options);
  ASSERT_FALSE(display.empty()) << x_server.why();
  for (const std::vector<std::string> &monitor : d.monitors) {
    std::vector<std::string> argv = {"xrandr", "--setmonitor"};
    argv.insert(argv.end(), monitor.begin(), monitor.end());
    ASSERT_EQ(on_display(display, argv).status, 0);
  }
  if (!d.monitors.empty()) {
    const std::string monitors = on_display(display, {"xrandr", "--listmonitors"}).output;
    ASSERT_NE(monitors.find("Monitors: " + std::to_string(d.monitors.size())), std::string::npos) << monitors;
  }

  scratch_directory scratch;
  peer_program server;
  scenario_client run;
  const std::string script = scenario(d);
  ASSERT_TRUE(start_scenario_for_client(scratch, server, script.c_str(), &run));
  const std::string records = run.home + "/.Vellmora/char_configs";
  mkdir(records.c_str(), 0700);
  std::ofstream(records + "/Tester.cfg") << stored_record(d);

  peer_program client{"", std::chrono::seconds(30)};
  std::vector<std::string> argv = client_program_arguments(run, server);
  argv.insert(argv.begin() + 1, {"DISPLAY=" + display, "GDK_SCALE=" + std::to_string(d.scale)});
  ASSERT_TRUE(client.start(argv));
  ASSERT_TRUE(client.wait_for_output(popups_made)) << client.output() << server.output();
  const unsigned long main_window = find_window(display, client.process_id(), "Vellmora - Player Tester");
  ASSERT_NE(main_window, 0u) << client.output();
  ASSERT_EQ(
      on_display(display, {"timeout", "30", "xdotool", "windowfocus", "--sync", std::to_string(main_window)}).status,
      0);

  int digit = 1;
  for (const stored_popup &p : d.popups) {
    SCOPED_TRACE(p.name);
    const size_t offset = server.output().size();
    EXPECT_EQ(on_display(display, {"xdotool", "key", "ctrl+" + std::to_string(digit++)}).status, 0);
    ASSERT_TRUE(server.wait_for_output_after(offset, "RECV line \"wendlewindow open " + std::string(p.name)))
        << server.output();
    const unsigned long window = find_window(display, client.process_id(), p.title);
    ASSERT_NE(window, 0u) << client.output();
    // The server counts the toolkit's units times the scale.
    const wxRect at = window_geometry(display, window);
    EXPECT_EQ(at, wxRect(p.opened * d.scale, p.size * d.scale)) << "opened " << shown(at) << "\n" << client.output();
  }
  EXPECT_EQ(on_display(display, {"import", "-window", "root", artefact_path(std::string("popups_") + d.name + ".png")})
                .status,
            0);

  // The player quits, which saves the character's record.
  ASSERT_EQ(
      on_display(display, {"timeout", "30", "xdotool", "windowfocus", "--sync", std::to_string(main_window)}).status,
      0);
  EXPECT_EQ(on_display(display, {"xdotool", "type", "--delay", "20", "//quit"}).status, 0);
  EXPECT_EQ(on_display(display, {"xdotool", "key", "Return"}).status, 0);
  EXPECT_EQ(client.wait(), 0) << client.output();
  EXPECT_EQ(server.wait(), 0) << server.output();

  const std::string record = file_text(records + "/Tester.cfg");
  for (const stored_popup &p : d.popups) {
    const wxRect saved = saved_geometry(record, p.name);
    EXPECT_EQ(saved, wxRect(p.opened, p.size)) << p.name << " saved " << shown(saved) << "\n" << record;
  }
}

INSTANTIATE_TEST_SUITE_P(desktops, popups_second_monitor_program, testing::ValuesIn(desktops),
                         [](const testing::TestParamInfo<desktop> &info) { return std::string(info.param.name); });

}  // namespace
