// The demonstration world played end to end with the client program, as scripts/run
// starts them: the test server with its sound pack's web host, the client pointed at
// both, its sound going to the paced file output. A player logs in, presses F2, opens
// a pop-up window with its button and the other with the key the world's "popup"
// answer names for it, asks Help / About for the versions, sees the group,
// walks until the music the updater fetched plays, and quits. The screenshots of each
// step go to the artefacts directory.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/krel_mw_layout.h"
#include "panels/automap_state.h"
#include "support/peer_program.h"
#include "support/run_program.h"
#include "support/scratch_directory.h"
#include "support/shared_key_set.h"
#include "support/test_output.h"
#include "tools/test_server/demo_popups.h"

namespace {

namespace fs = std::filesystem;

void screenshot(const std::string &name) {
  EXPECT_EQ(run_program({"import", "-window", "root", artefact_path(name)}).status, 0) << name;
}

// The visible window of the process with exactly that title, waited for at most 60
// seconds; 0 when none came.
unsigned long find_window(pid_t process, const std::string &title) {
  program_result found = run_program({"timeout", "60", "xdotool", "search", "--sync", "--all", "--onlyvisible", "--pid",
                                      std::to_string(process), "--name", "^" + title + "$"});
  if (found.status != 0) return 0;
  return std::stoul(found.output);
}

// A window's position and size on the screen.
struct geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

geometry window_geometry(unsigned long window) {
  geometry g;
  program_result shell = run_program({"xdotool", "getwindowgeometry", "--shell", std::to_string(window)});
  const struct {
    const char *key;
    int *value;
  } fields[] = {{"X=", &g.x}, {"Y=", &g.y}, {"WIDTH=", &g.width}, {"HEIGHT=", &g.height}};
  size_t start = 0;
  while (start < shell.output.size()) {
    size_t end = shell.output.find('\n', start);
    if (end == std::string::npos) end = shell.output.size();
    const std::string line = shell.output.substr(start, end - start);
    for (const auto &field : fields) {
      if (line.rfind(field.key, 0) == 0) *field.value = atoi(line.c_str() + strlen(field.key));
    }
    start = end + 1;
  }
  return g;
}

void type_line(const std::string &line) {
  if (!line.empty()) {
    EXPECT_EQ(run_program({"xdotool", "type", "--delay", "20", line}).status, 0);
  }
  EXPECT_EQ(run_program({"xdotool", "key", "Return"}).status, 0);
}

void key(const std::string &keys) {
  EXPECT_EQ(run_program({"xdotool", "key", keys}).status, 0) << keys;
}

// The centre of the first pop-up button, in the main window: where the client's own
// layout puts the row of pop-up buttons with the settings of a new character (layout
// 2, the automap docked at the bottom left at its first cell size, the F-key row
// before the pop-up row), at the window's bottom edge.
void first_popup_button(const geometry &window, int *x, int *y) {
  krel_layout_input in;
  in.width = window.width;
  in.height = window.height;
  in.current_layout = 2;
  in.hint_button_enable = 1;
  in.fkey_button_display = 1;
  in.popup_display = 1;
  in.status_bar = 1;
  in.group_status_display = 1;
  in.automap_docked = 1;
  in.automap_display = 1;
  krel_automap_state map;
  in.automap_width = map.view_size + 2;
  in.automap_height = map.view_size + 23;
  krel_layout_result out = krel_mw_compute_layout(in);
  const krel_layout_rect row = out.popup_manager.rect;
  const int side = row.height - 7;
  *x = row.x + 4 + side / 2;
  // The row stands at the bottom of the client area, which ends where the window does.
  *y = window.height - row.height + 4 + side / 2;
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The 50 ms windows of a recording of 16-bit stereo samples at 44100 Hz whose left
// channel is louder than a root mean square of 1000: a footstep fills about 4 of them,
// music one after another for as long as it plays.
int loud_windows(const std::string &bytes) {
  constexpr size_t frames = 2205;
  const size_t total = bytes.size() / 4;
  int loud = 0;
  for (size_t start = 0; start + frames <= total; start += frames) {
    double sum = 0;
    for (size_t f = start; f < start + frames; f++) {
      int16_t sample = (int16_t)(uint16_t)((uint8_t)bytes[4 * f] | (uint8_t)bytes[4 * f + 1] << 8);
      sum += (double)sample * sample;
    }
    loud += std::sqrt(sum / frames) > 1000;
  }
  return loud;
}

// Waits (at most limit) until done holds.
bool eventually(const std::function<bool()> &done, std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

// Pixels of one colour in a rectangle of a screenshot (read back as plain RGB text).
int pixels_of(const std::string &png, const geometry &area, int r, int g, int b) {
  program_result dump = run_program({"convert", png, "-crop",
                                     std::to_string(area.width) + "x" + std::to_string(area.height) + "+" +
                                         std::to_string(area.x) + "+" + std::to_string(area.y),
                                     "-depth", "8", "rgb:-"});
  int count = 0;
  for (size_t i = 0; i + 2 < dump.output.size(); i += 3) {
    count += (uint8_t)dump.output[i] == r && (uint8_t)dump.output[i + 1] == g && (uint8_t)dump.output[i + 2] == b;
  }
  return count;
}

TEST(demo_world_program, a_player_plays_the_demonstration_world_from_log_in_to_quit) {
  scratch_directory scratch;
  const std::string keys = shared_key_set();
  ASSERT_FALSE(keys.empty());
  const std::string home = scratch.file("home");
  fs::create_directories(home + "/.Vellmora");
  scratch.write_file("home/.Vellmora/vellmora.cfg",
                     "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<system_config_list>\n"
                     "  <system_audio_enable>1</system_audio_enable>\n"
                     "  <system_music_enable>1</system_music_enable>\n</system_config_list>\n");
  // A player who switched the channel window on in an earlier session.
  fs::create_directories(home + "/.Vellmora/char_configs");
  scratch.write_file("home/.Vellmora/char_configs/Tester.cfg",
                     "<single_config>\n  <name>Tester</name>\n  <channel_window_enable>1</channel_window_enable>\n"
                     "</single_config>\n");
  const std::string recording = scratch.file("recording.raw");

  peer_program server;
  ASSERT_TRUE(server.start({VELLMORA_TEST_SERVER, "--keys", keys, "--web-port", "0", "0"})) << server.output();
  ASSERT_TRUE(server.wait_for_output("WEB PORT ")) << server.output();
  const std::string log = server.output();
  const size_t web_at = log.find("WEB PORT ") + 9;
  const std::string web_port = log.substr(web_at, log.find('\n', web_at) - web_at);

  peer_program client{"", std::chrono::seconds(60)};
  ASSERT_TRUE(
      client.start({"env", "HOME=" + home, "VELLMORA_KEY_DIR=" + keys, "VELLMORA_GAME_HOST=localhost",
                    "VELLMORA_GAME_PORT=" + std::to_string(server.port()), "VELLMORA_WEB_HOST=127.0.0.1",
                    "VELLMORA_WEB_PORT=" + web_port, "VELLMORA_AUDIO_OUTPUT=file:" + recording, VELLMORA_CLIENT}));
  unsigned long window = find_window(client.process_id(), "Localhost Test");
  ASSERT_NE(window, 0u) << client.output();
  ASSERT_TRUE(server.wait_for_output("RECV version client_version=")) << server.output() << client.output();
  ASSERT_EQ(run_program({"xdotool", "windowfocus", "--sync", std::to_string(window)}).status, 0);

  // Log in: any name, any password.
  type_line("Tester");
  ASSERT_TRUE(server.wait_for_output("RECV line \"Tester\\n\"")) << server.output();
  type_line("swordfish");
  ASSERT_TRUE(server.wait_for_output("RECV line (secret, not shown)")) << server.output();
  ASSERT_EQ(find_window(client.process_id(), "Vellmora - Player Tester"), window) << client.output();
  const geometry frame = window_geometry(window);
  ASSERT_GT(frame.width, 0);

  // F2 sends its word, which the world binds to look.
  key("F2");
  ASSERT_TRUE(server.wait_for_output("RECV line \"f02\\n\"")) << server.output();
  // The group beside the text: its bars' fill colours in the left column above the map.
  ASSERT_TRUE(eventually(
      [&] {
        screenshot("demo_world_logged_in.png");
        const geometry column = {frame.x + 2, frame.y + 30, 160, frame.height - 250};
        return pixels_of(artefact_path("demo_world_logged_in.png"), column, 160, 0, 0) > 20 &&
               pixels_of(artefact_path("demo_world_logged_in.png"), column, 0, 64, 160) > 20;
      },
      std::chrono::seconds(20)))
      << "no group bars in the left column";

  // The first pop-up button opens its window and tells the world.
  int button_x = 0, button_y = 0;
  first_popup_button(frame, &button_x, &button_y);
  EXPECT_EQ(run_program({"xdotool", "mousemove", "--window", std::to_string(window), std::to_string(button_x),
                         std::to_string(button_y), "click", "1"})
                .status,
            0);
  const std::vector<const demo_popup *> buttons = demo_popups_in_button_order();
  ASSERT_EQ(buttons.size(), 2u);
  ASSERT_TRUE(server.wait_for_output(std::string("RECV line \"wendlewindow open ") + buttons[0]->name + "\\n\""))
      << server.output();
  ASSERT_TRUE(server.wait_for_output(std::string("RECV line \"") + buttons[0]->command + "\\n\"")) << server.output();
  EXPECT_NE(find_window(client.process_id(), buttons[0]->title), 0u) << client.output();
  screenshot("demo_world_popup.png");
  // Ctrl+2 opens the second button's window, as the world's "popup" answer says.
  ASSERT_EQ(run_program({"xdotool", "windowfocus", "--sync", std::to_string(window)}).status, 0);
  key("ctrl+2");
  ASSERT_TRUE(server.wait_for_output(std::string("RECV line \"wendlewindow open ") + buttons[1]->name + "\\n\""))
      << server.output();

  // Help / About shows the client's versions and asks the world for its own. The menu
  // opens on its own time: a letter typed before it is up reaches the command line, so
  // a try that brought no answer is closed with Escape (which also empties the line)
  // and made again.
  bool asked = false;
  for (int attempt = 0; attempt < 3 && !asked; attempt++) {
    ASSERT_EQ(run_program({"xdotool", "windowfocus", "--sync", std::to_string(window)}).status, 0);
    key("alt+h");
    key("a");
    asked = server.wait_for_output("RECV line \"version -server\\n\"");
    if (!asked) key("Escape");
  }
  ASSERT_TRUE(asked) << server.output();
  // The answer travels back and is drawn before the picture is taken.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  screenshot("demo_world_about.png");

  // The sound pack arrives from the web host a few seconds after start; walking into
  // the next room then starts the area's music, which the file output records.
  ASSERT_TRUE(client.wait_for_output("Soundpack update success")) << client.output() << server.output();
  EXPECT_TRUE(server.wait_for_output("WEB GET /soundpack/town.ogg 200")) << server.output();
  type_line("s");
  ASSERT_TRUE(server.wait_for_output("RECV line \"s\\n\"")) << server.output();
  // Two seconds of sound: more than the footstep, so the music.
  EXPECT_TRUE(eventually([&] { return loud_windows(read_file(recording)) >= 40; }))
      << "the recording holds " << loud_windows(read_file(recording)) << " loud windows\n"
      << client.output();
  EXPECT_TRUE(client.wait_for_output("try_construct_valid_path() - found file")) << client.output();
  screenshot("demo_world_walked.png");

  // quit: the world says farewell and closes; quit again, disconnected, ends the program.
  type_line("quit");
  ASSERT_TRUE(server.wait_for_output("CLOSED")) << server.output();
  type_line("quit");
  EXPECT_EQ(client.wait(), 0) << client.output();
  EXPECT_EQ(client.output().find("swordfish"), std::string::npos);
  EXPECT_EQ(server.output().find("Huh?"), std::string::npos);
}

}  // namespace
