// The client program playing the demonstration world, clicked at every kind of place of
// its main window with real X input (xdotool), then typed on: the command line first,
// then the place, then a line, Return and F2. Whatever was clicked (the main display,
// the status display, the status bar's text, the sky bar, the group display, the
// automap's title strip and its map, the window's own background left and right of the
// panels), the keys go to the command line: the server receives the line whole and the
// F-key's word after it. Without a window manager and under each one installed
// (openbox, mutter), which hand the focus about in their own ways. The places come from
// the client's own layout of a new character's panels in the window's real size. Under
// each, the client writes no GTK or GLib critical from its start to its end: openbox,
// asked for its frame's edges, sends the window a configure event before it maps it,
// which the toolkit takes as the window's first size.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/character_config.h"
#include "app/krel_mw_layout.h"
#include "panels/automap_state.h"
#include "panels/krel_automap_display.h"
#include "panels/status_bar_values.h"
#include "support/installed_program.h"
#include "support/peer_program.h"
#include "support/run_program.h"
#include "support/scratch_directory.h"
#include "support/server_received_lines.h"
#include "support/shared_key_set.h"
#include "support/test_output.h"
#include "support/x_keyboard.h"

namespace {

struct window_manager {
  const char *name;
  // Empty: none.
  std::vector<std::string> argv;
};

const window_manager window_managers[] = {
    {"none", {}},
    {"openbox", {"openbox"}},
    {"mutter", {"dbus-run-session", "--", "mutter", "--x11", "--replace"}},
};

void PrintTo(const window_manager &manager, std::ostream *out) {
  *out << manager.name;
}

struct point {
  int x = 0, y = 0;
};

// A place of the main window and its point, in the window's client area.
struct place {
  const char *name;
  point at;
};

struct geometry {
  int width = 0, height = 0;
};

geometry window_geometry(unsigned long window) {
  geometry g;
  const std::string shell = run_program({"xdotool", "getwindowgeometry", "--shell", std::to_string(window)}).output;
  std::istringstream lines(shell);
  for (std::string line; std::getline(lines, line);) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const int value = std::atoi(line.c_str() + equals + 1);
    if (key == "WIDTH") g.width = value;
    if (key == "HEIGHT") g.height = value;
  }
  return g;
}

point centre_of(const krel_layout_rect &r) {
  return {r.x + r.width / 2, r.y + r.height / 2};
}

// The places by the client's own layout of a new character's panels (layout 2: the
// automap docked at the bottom left with the group display above it, the hint buttons
// at the right, the F-key and pop-up rows at the bottom), laid out in the window's
// size. The window also holds the menu bar above the client area: its height is not
// known here, so every place is measured from the bottom edge, where the client area
// and the window end together, or lies in a panel tall enough that the menu bar's
// height does not take the point out of it.
std::vector<place> places_in(const geometry &window) {
  const character_config settings;
  krel_layout_input in = krel_mw_layout_input(settings, window.width, window.height, true);
  krel_automap_state map;
  map.set_cell_size(krel_automap_display::zoom_cell_size(settings.automap_size));
  in.automap_width = map.view_size + 2;
  in.automap_height = map.view_size + 23;
  // The group display's height is its rows': its bottom edge is what is placed here.
  in.group_needed_height = 0;
  const krel_layout_result out = krel_mw_compute_layout(in);

  const krel_layout_rect &automap = out.automap.rect;
  const krel_layout_rect &group = out.group_display.rect;
  const krel_layout_rect &bar = out.status_bar.rect;
  const krel_layout_rect &hints = out.hint_buttons.rect;
  return {
      {"the main display", centre_of(out.main_display.rect)},
      {"the status display", centre_of(out.status_display.rect)},
      {"the status bar's text", {bar.x + bar.width - 30, bar.y + bar.height / 2}},
      {"the sky bar", {bar.x + krel_status_bar_values::sky_x + 10, bar.y + bar.height / 2}},
      // Its last row (the demonstration world's group has four).
      {"the group display", {group.x + group.width / 2, group.y - 8}},
      {"the automap's title strip", {automap.x + automap.width / 2, automap.y + 11}},
      // The map's centre, where a click walks nowhere.
      {"the automap", {automap.x + 1 + map.view_size / 2, automap.y + 22 + map.view_size / 2}},
      // Between the logo at the top left and the group display.
      {"the background at the left", {group.x + group.width / 2, group.y / 2}},
      // Below the hint buttons, above the pop-up row.
      {"the background at the right", {hints.x + hints.width / 2, out.popup_manager.rect.y - 14}},
  };
}

// Relative to the window: a window manager's frame moves the window's origin on the
// screen, which xdotool finds itself.
void click_at(unsigned long window, const point &at) {
  EXPECT_EQ(run_program({"xdotool", "mousemove", "--window", std::to_string(window), std::to_string(at.x),
                         std::to_string(at.y), "click", "1"})
                .status,
            0);
}

// Whether a window manager runs on the display (it names its check window on the root).
bool window_manager_runs() {
  return run_program({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).output.find("window id #") != std::string::npos;
}

// The window manager's program, ended with the test: first the programs it started
// itself (mutter under its own message bus), which would otherwise outlive it and keep
// its output open.
struct window_manager_program {
  ~window_manager_program() {
    if (program.process_id() > 0) run_program({"pkill", "-TERM", "-P", std::to_string(program.process_id())});
  }
  peer_program program{"", std::chrono::seconds(30)};
};

class click_places_program : public testing::TestWithParam<window_manager> {};

TEST_P(click_places_program, keys_typed_after_a_click_anywhere_in_the_main_window_reach_the_command_line) {
  const window_manager &manager = GetParam();
  window_manager_program running;
  peer_program &manager_program = running.program;
  if (!manager.argv.empty()) {
    for (const std::string &program : {manager.argv[0], std::string(manager.name)}) {
      if (installed_program(program).empty()) GTEST_SKIP() << not_installed(program);
    }
    ASSERT_TRUE(manager_program.start(manager.argv)) << manager_program.output();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!window_manager_runs()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << manager.name << " did not start\n"
                                                            << manager_program.output();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  scratch_directory scratch;
  const std::string keys = shared_key_set();
  ASSERT_FALSE(keys.empty());
  const std::string home = scratch.file("home");
  std::filesystem::create_directories(home + "/.Vellmora");
  peer_program server;
  ASSERT_TRUE(server.start({VELLMORA_TEST_SERVER, "--keys", keys, "0"})) << server.output();
  peer_program client{"", std::chrono::seconds(60)};
  std::vector<std::string> argv = {"env",
                                   "HOME=" + home,
                                   "VELLMORA_KEY_DIR=" + keys,
                                   "VELLMORA_GAME_HOST=localhost",
                                   "VELLMORA_GAME_PORT=" + std::to_string(server.port()),
                                   VELLMORA_CLIENT};
  ASSERT_TRUE(client.start(argv));
  const unsigned long window = find_window(client.process_id(), "^Localhost Test$");
  ASSERT_NE(window, 0u) << (client.stop(), client.output()) << (manager_program.stop(), manager_program.output());
  ASSERT_TRUE(server.wait_for_output("RECV version client_version=")) << server.output() << client.output();
  // A window manager is asked to make it the active window, as the player's first click would.
  if (!manager.argv.empty()) {
    ASSERT_EQ(run_program({"xdotool", "windowactivate", "--sync", std::to_string(window)}).status, 0);
  }
  ASSERT_EQ(run_program({"xdotool", "windowfocus", "--sync", std::to_string(window)}).status, 0);
  type_line("Tester");
  ASSERT_TRUE(server.wait_for_output("RECV line \"Tester\\n\"")) << server.output();
  type_line("swordfish");
  ASSERT_TRUE(server.wait_for_output("RECV line (secret, not shown)")) << server.output();
  ASSERT_EQ(find_window(client.process_id(), "^Vellmora - Player Tester$"), window) << client.output();
  const geometry frame = window_geometry(window);
  ASSERT_GT(frame.width, 0);

  // The command line, by the same layout: the input window's middle.
  const character_config settings;
  const point command_line = {frame.width / 2, frame.height - krel_layout_button_row_height -
                                                   krel_layout_status_bar_height - settings.input_height / 2};
  const std::vector<place> places = places_in(frame);
  EXPECT_EQ(
      run_program({"import", "-window", "root", artefact_path(std::string("click_places_") + manager.name + ".png")})
          .status,
      0);
  int serial = 0;
  for (const place &p : places) {
    SCOPED_TRACE(std::string(p.name) + " at " + std::to_string(p.at.x) + ", " + std::to_string(p.at.y) +
                 " in the window, with the window manager " + manager.name);
    const std::string said = "say " + std::to_string(++serial) + " after a click";
    const std::string end = "say end of " + std::to_string(serial);
    const size_t offset = server.output().size();
    click_at(window, command_line);
    click_at(window, p.at);
    EXPECT_EQ(run_program({"xdotool", "type", "--delay", "20", said}).status, 0);
    EXPECT_EQ(run_program({"xdotool", "key", "--delay", "40", "Return", "F2"}).status, 0);
    // Whatever became of those keys, the command line clicked again takes this line.
    click_at(window, command_line);
    type_line(end);
    ASSERT_TRUE(server.wait_for_output_after(offset, "RECV line \"" + end + "\\n\"")) << server.output();
    const std::vector<std::string> lines = lines_after(server, offset);
    const std::vector<std::string> expected = {"\"" + said + "\\n\"", "\"f02\\n\"", "\"" + end + "\\n\""};
    EXPECT_EQ(lines, expected) << joined(lines);
  }

  // quit: the world says farewell and closes; quit again, disconnected, ends the program.
  click_at(window, command_line);
  type_line("quit");
  ASSERT_TRUE(server.wait_for_output("CLOSED")) << server.output();
  type_line("quit");
  EXPECT_EQ(client.wait(), 0) << client.output();
  // The launcher of the GUI tests makes criticals end the client; this holds without it.
  EXPECT_EQ(client.output().find("-CRITICAL **"), std::string::npos) << client.output();
}

INSTANTIATE_TEST_SUITE_P(window_managers, click_places_program, testing::ValuesIn(window_managers),
                         [](const testing::TestParamInfo<window_manager> &info) { return info.param.name; });

}  // namespace
