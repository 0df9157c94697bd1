// The whole main frame as a player sees it: the client program against the local test
// server, which plays a scenario that sends everything the panels show (bars, enemy,
// experience, time of day and sky, icons, exits, F-key labels, hints, a group, the map
// and channel text). The character's settings turn every panel on, the channel window
// included. The window is saved as artefacts/whole_frame.png, and the strips of the
// status panels are read back from it.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/image.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/krel_mw_layout.h"
#include "gui_support/picture_file.h"
#include "support/peer_program.h"
#include "support/run_program.h"
#include "support/scratch_directory.h"
#include "support/shared_key_set.h"
#include "support/test_output.h"
#include "tools/test_server/demo_world.h"
#include "tools/test_server/scenario.h"

namespace {

unsigned long find_window(pid_t process, const std::string &title) {
  program_result found = run_program({"timeout", "60", "xdotool", "search", "--sync", "--all", "--onlyvisible", "--pid",
                                      std::to_string(process), "--name", "^" + title + "$"});
  if (found.status != 0) return 0;
  return std::stoul(found.output);
}

std::string quoted(const std::string &bytes) {
  return "\"" + scenario_escape(bytes) + "\"";
}

// Every panel on, layout 1 (automap and group display in the left column), the
// channel window 30 per cent of the text column without copies in the main display.
const char character_settings[] =
    "<single_config>\n"
    "  <name>Tester</name>\n"
    "  <current_layout>1</current_layout>\n"
    "  <direction_button_enable>1</direction_button_enable>\n"
    "  <hint_button_enable>1</hint_button_enable>\n"
    "  <fkey_button_display>1</fkey_button_display>\n"
    "  <popup_display>1</popup_display>\n"
    "  <status_bar>1</status_bar>\n"
    "  <sky_bar>1</sky_bar>\n"
    "  <hpbar_enable>1</hpbar_enable>\n"
    "  <exp_display>1</exp_display>\n"
    "  <enemy_hpbar_enable>1</enemy_hpbar_enable>\n"
    "  <group_status_display>1</group_status_display>\n"
    "  <automap_docked>1</automap_docked>\n"
    "  <automap_display>1</automap_display>\n"
    "  <channel_window_enable>1</channel_window_enable>\n"
    "  <channel_window_height>30</channel_window_height>\n"
    "  <channel_window_dupe>0</channel_window_dupe>\n"
    "</single_config>\n";

std::string scenario_text() {
  std::string s;
  s += "timeout 30\n";
  s += "expect version\n";
  s += "send kvp key=login kvalue=Tester\n";
  s += "text " +
       quoted(
           "\x1b[1m\x1b[36mThe Town Square\x1b[0m\r\n"
           "Cobbles worn smooth by a thousand carts stretch out around a dry fountain.\r\n"
           "\x1b[1m\x1b[33mExits: north east south west up\x1b[0m\r\n"
           "A grey wolf snarls at you!\r\n;smap;" +
           demo_map_text(demo_start_room(), '@') + ";emap;") +
       "\n";
  s += "send kvp key=areaname kvalue=\"Town of Vell\"\n";
  s += "send kvp key=combat\n";
  s += "send hpbar hp=412 hp_max=500 mana=130 mana_max=300 move=240 move_max=240\n";
  s += "send enemyhp enemy_name=\"a grey wolf\" health_percent=62\n";
  s += "send xp2l progress=850,420,130\n";
  s += "send skystate outdoors=1 sky_visible=1 overcast=0 time_of_day=1290 printed_time_of_day_string=\"9:30 pm\"\n";
  s += "send iconbar icon1=1 icon3=1 icon5=1\n";
  // North, east, south, west and up.
  s += "send kvp key=dirs ivalue=" + std::to_string(0x1 | 0x4 | 0x10 | 0x40 | 0x100) + "\n";
  const char *fkeys[][2] = {{"Look", "look"}, {"Score", "score"}, {"Rest", "rest"},     {"Help", "help"},
                            {"Flee", "flee"}, {"Time", "time"},   {"Inventory", "inv"}, {"Who is on", "who"}};
  for (int i = 0; i < 8; i++) {
    s += "send fkey button_number=" + std::to_string(i + 1) + " display_string=" + quoted(fkeys[i][0]) +
         " action_string=" + quoted(fkeys[i][1]) + "\n";
  }
  const char *hints[][3] = {{"Look", "look", "Look around the room"},
                            {"Kill wolf", "kill wolf", "Attack the wolf"},
                            {"Flee", "flee", "Run away"}};
  for (int i = 0; i < 3; i++) {
    s += "send hint button_number=" + std::to_string(i + 1) + " display_string=" + quoted(hints[i][0]) +
         " action_string=" + quoted(hints[i][1]) + " tt_string=" + quoted(hints[i][2]) + "\n";
  }
  s += "text " +
       quoted(
           ";sgroup;412 500 130 300 240 240 Tester\n280 350 90 90 200 220 Aldric\n"
           "35 180 0 0 60 200 Mirelle\n;egroup;") +
       "\n";
  s += "send channelsend channel_name=gossip sent_message=\"~GBob gossips 'Anyone seen the wolf?'\"\n";
  s += "send channelsend channel_name=auction sent_message=\"~CAnn auctions 'a fine longsword'\"\n";
  s += "send channelsend channel_name=chat sent_message=\"~H~YCid chats 'hello all'\"\n";
  // The client logs the key it has no handler for: everything before it was taken.
  s += "send kvp key=scenario_sent\n";
  s += "pause 600\n";
  return s;
}

class whole_frame : public testing::Test {
 protected:
  void SetUp() override {
    keys = shared_key_set();
    ASSERT_FALSE(keys.empty());
    const std::string scenario = scratch.write_file("scenario.txt", scenario_text());
    ASSERT_TRUE(server.start({VELLMORA_TEST_SERVER, "--keys", keys, "--scenario", scenario, "0"})) << server.output();
    home = scratch.file("home");
    const std::string config = home + "/.Vellmora";
    mkdir(home.c_str(), 0700);
    mkdir(config.c_str(), 0700);
    mkdir((config + "/char_configs").c_str(), 0700);
    std::ofstream(config + "/char_configs/Tester.cfg") << character_settings;
  }

  scratch_directory scratch;
  std::string keys;
  std::string home;
  peer_program server;
  peer_program client{"", std::chrono::seconds(30)};
};

// The number of distinct colours in a rectangle of the image.
size_t colours_in(const wxImage &image, int x, int y, int w, int h) {
  std::set<uint32_t> seen;
  for (int j = y; j < y + h && j < image.GetHeight(); j++) {
    for (int i = x; i < x + w && i < image.GetWidth(); i++) {
      seen.insert(uint32_t(image.GetRed(i, j)) << 16 | uint32_t(image.GetGreen(i, j)) << 8 | image.GetBlue(i, j));
    }
  }
  return seen.size();
}

TEST_F(whole_frame, every_panel_fed_by_the_server) {
  ASSERT_TRUE(client.start({"env", "HOME=" + home, "VELLMORA_KEY_DIR=" + keys, "VELLMORA_GAME_HOST=localhost",
                            "VELLMORA_GAME_PORT=" + std::to_string(server.port()), VELLMORA_CLIENT}));
  unsigned long window = find_window(client.process_id(), "Vellmora - Player Tester");
  ASSERT_NE(window, 0u) << client.output() << server.output();
  ASSERT_TRUE(client.wait_for_output("no handler for key 'scenario_sent'")) << client.output() << server.output();
  // A tick lays the frame out after the log-in; a few more paint what came.
  run_program({"sleep", "1"});
  const std::filesystem::path shot = artefact_path("whole_frame.png");
  ASSERT_EQ(run_program({"import", "-window", std::to_string(window), shot}).status, 0);

  wxImage::AddHandler(new wxPNGHandler);
  wxImage image;
  ASSERT_TRUE(load_png(&image, shot));
  // Where the status panels stand. The shot is the whole window, menu bar included;
  // the rows of the status panels are counted from the bottom edge, which the client
  // area shares, and do not depend on the left column (whose width is the automap's).
  // The right end of the text column is read.
  krel_layout_input in;
  in.width = image.GetWidth();
  in.height = image.GetHeight();
  in.current_layout = 1;
  in.direction_button_enable = in.hint_button_enable = in.fkey_button_display = in.popup_display = 1;
  in.status_bar = in.hpbar_enable = in.exp_display = in.enemy_hpbar_enable = 1;
  in.group_status_display = in.automap_docked = in.automap_display = 1;
  in.channel_window_enable = in.logged_in = 1;
  in.channel_window_height = 30;
  const krel_layout_result out = krel_mw_compute_layout(in);
  const krel_layout_rect &bar = out.status_bar.rect;
  const krel_layout_rect &bars = out.status_display.rect;
  const int right = in.width - krel_layout_direction_width - 2 * krel_layout_margin;
  // Bars, numbers, names and the time give many colours; an empty strip has a few.
  EXPECT_GT(colours_in(image, right - 300, bars.y, 300, bars.height), 20u);
  EXPECT_GT(colours_in(image, right - 300, bar.y, 300, bar.height), 20u);
  EXPECT_EQ(client.output().find("ERROR"), std::string::npos) << client.output();
  client.stop();
}

}  // namespace
