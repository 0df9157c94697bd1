// A character's saved map size and colour scheme in the main frame of the test program:
// what the player chose through the menus is in force, not only ticked, after a log-in
// and after a restart (a fresh settings registry and frame, as the program boots with
// the character logged in last), and closing the floating map switches the automap
// display off for good. No key directory is given, so the frame's first connection
// attempt stops at once.

#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/image.h>
#include <wx/menu.h>

#include <cstdlib>
#include <string>

#include "app/config_directory.h"
#include "app/dconfig.h"
#include "app/krel_mw.h"
#include "app/menu_handlers.h"
#include "app/menu_ids.h"
#include "gui_support/picture_file.h"
#include "panels/krel_automap_display.h"
#include "panels/krel_automap_frame.h"
#include "panels/krel_main_ansi_display.h"
#include "support/scratch_directory.h"
#include "widgets/ansi_colors.h"
#include "widgets/window_test_support.h"

namespace {

class saved_settings : public testing::Test {
 protected:
  // The configuration directory is set once per process: one scratch HOME for all.
  static void SetUpTestSuite() {
    home = new scratch_directory;
    setenv("HOME", home->path().c_str(), 1);
    krel_client_set_up_config_directory("Vellmora");
  }
  static void TearDownTestSuite() { delete home; }

  void SetUp() override {
    setenv("HOME", home->path().c_str(), 1);
    setenv("VELLMORA_KEY_DIR", home->file("no-keys").c_str(), 1);
    setenv("VELLMORA_GAME_PORT", "1", 1);
    ASSERT_TRUE(getcwd(saved_directory, sizeof saved_directory));
    ASSERT_EQ(chdir(home->path().c_str()), 0);
    ASSERT_NE(krel_client_get_config_directory(), nullptr);
    old_registry = DConfig::replace_instance(new DConfig);
    select_font_color_scheme(0);
    open_frame();
  }

  void TearDown() override {
    close_frame();
    delete DConfig::replace_instance(old_registry);
    select_font_color_scheme(0);
    ASSERT_EQ(chdir(saved_directory), 0);
  }

  void open_frame() {
    frame = new krel_mw(krel_main_frame_title, wxPoint(40, 30), wxSize(984, 728));
    frame->Show(true);
    pump_a_while();
    // The frame's first connection attempt follows its first paint.
    ASSERT_TRUE(pump_until([&] { return !frame->start_pending(); }));
  }

  void close_frame() {
    if (!frame) return;
    frame->Destroy();
    pump_a_while();
    frame = nullptr;
  }

  // A new process: the settings registry and the colour table start afresh, the boot
  // sets up the character logged in last, and a new frame comes.
  void restart(const char *last_character) {
    close_frame();
    delete DConfig::replace_instance(new DConfig);
    select_font_color_scheme(0);
    DConfig::SetupDefaultConfig(last_character);
    open_frame();
  }

  void log_in(const char *name) {
    frame->process_rx_kv_pair("login", name, 0);
    frame->relayout();
    pump_a_while();
  }

  void menu(int32_t id) { ASSERT_EQ(krel_menu_run(*frame->menu_frame(), id), 1) << id; }
  bool ticked(int32_t id) { return frame->GetMenuBar()->FindItem(id)->IsChecked(); }
  int32_t map_cell_size() { return frame->automap()->automap_cell_size(); }

  static scratch_directory *home;
  krel_mw *frame = nullptr;
  DConfig *old_registry = nullptr;
  char saved_directory[4096] = {};
};

scratch_directory *saved_settings::home = nullptr;

TEST_F(saved_settings, the_map_size_and_colour_scheme_chosen_are_in_force_after_a_log_in_and_a_restart) {
  log_in("Zed");
  menu(menu_big_map);
  menu(menu_font_colors_zmud);
  EXPECT_EQ(map_cell_size(), 13);
  EXPECT_EQ(DConfig::GetAutomapSize(), 13);
  EXPECT_EQ(current_ansi_color_table, &ansi_color_table_zmud);
  ASSERT_EQ(DConfig::SaveCharacterConfig(), 1);

  // Another character starts from Zed's settings and chooses its own.
  log_in("Amy");
  EXPECT_EQ(map_cell_size(), 13);
  EXPECT_EQ(current_ansi_color_table, &ansi_color_table_zmud);
  menu(menu_small_map);
  menu(menu_font_colors_default);
  EXPECT_EQ(map_cell_size(), 7);
  EXPECT_EQ(current_ansi_color_table, &ansi_color_table_default);

  // Back as Zed: the saved size and scheme are ticked and in force.
  log_in("Zed");
  EXPECT_EQ(map_cell_size(), 13);
  EXPECT_TRUE(ticked(menu_font_colors_zmud));
  EXPECT_EQ(current_ansi_color_table, &ansi_color_table_zmud);

  // A restart with Zed as the character logged in last, before and after the log-in.
  restart("Zed");
  EXPECT_EQ(map_cell_size(), 13);
  EXPECT_EQ(DConfig::GetAutomapSize(), 13);
  EXPECT_EQ(current_ansi_color_table, &ansi_color_table_zmud);
  log_in("Zed");
  EXPECT_EQ(map_cell_size(), 13);
  EXPECT_TRUE(ticked(menu_font_colors_zmud));
  EXPECT_EQ(current_ansi_color_table, &ansi_color_table_zmud);

  // Text the server colours now takes the scheme's colours.
  frame->main_ansi_display()->display_ansi_text("\x1b[31mA red line in the saved scheme.\x1b[0m\n");
  frame->main_ansi_display()->refresh_display();
  frame->Raise();
  pump_a_while();
  wxImage::AddHandler(new wxPNGHandler);
  wxImage shot = grab_screen(frame->GetScreenRect());
  ASSERT_TRUE(shot.IsOk());
  EXPECT_TRUE(save_png(shot, artefact_path("saved_settings_after_restart.png")));
}

// Every log-in applies the character's settings again; the map picture is rebuilt (and
// the panel resized) only when the size differs from the one shown.
TEST_F(saved_settings, log_ins_rebuild_the_map_only_for_another_size) {
  auto rebuilds = [this] { return frame->automap()->renderer()->rebuilds; };
  log_in("Ula");
  menu(menu_big_map);
  const int32_t at_big = rebuilds();
  // A new character starts from the size shown; the first goes back to its own, the same.
  log_in("Vic");
  log_in("Ula");
  log_in("Ula");
  EXPECT_EQ(map_cell_size(), 13);
  EXPECT_EQ(rebuilds(), at_big);

  menu(menu_small_map);
  EXPECT_EQ(rebuilds(), at_big + 1);
  log_in("Vic");
  EXPECT_EQ(map_cell_size(), 13);
  EXPECT_EQ(rebuilds(), at_big + 2);
  log_in("Ula");
  EXPECT_EQ(map_cell_size(), 7);
  EXPECT_EQ(rebuilds(), at_big + 3);
}

TEST_F(saved_settings, closing_the_floating_map_switches_the_automap_display_off) {
  log_in("Zed");
  if (DConfig::GetAutomapDocked()) menu(menu_docked_map);
  // The floating map is on the screen before the player can close it.
  pump_a_while();
  ASSERT_EQ(DConfig::GetAutomapDocked(), 0);
  ASSERT_EQ(DConfig::GetAutomapDisplay(), 1);
  krel_automap_frame *floating = frame->automap_frame();
  ASSERT_TRUE(floating->IsShown());

  wxCloseEvent close(wxEVT_CLOSE_WINDOW, floating->GetId());
  close.SetEventObject(floating);
  close.SetCanVeto(true);
  floating->GetEventHandler()->ProcessEvent(close);
  pump_a_while();
  EXPECT_FALSE(floating->IsShown());
  EXPECT_EQ(DConfig::GetAutomapDisplay(), 0);
  EXPECT_FALSE(ticked(menu_automap));

  // It stays off at the next log-in, and the menu brings it back.
  log_in("Zed");
  EXPECT_FALSE(floating->IsShown());
  EXPECT_FALSE(ticked(menu_automap));
  menu(menu_automap);
  EXPECT_TRUE(floating->IsShown());
  EXPECT_TRUE(ticked(menu_automap));
}

}  // namespace
