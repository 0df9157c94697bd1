// The information screens, the configuration words and File / Disconnect in the main
// frame itself, without a connection (no key directory is given): the client commands
// show the screens only when the player typed them, a "config" event reaches the
// settings and the panels' flashes, and the version screen names the configuration
// directory.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "app/config_directory.h"
#include "app/dconfig.h"
#include "app/krel_mw.h"
#include "app/krel_mw_dialogs.h"
#include "app/menu_handlers.h"
#include "app/menu_ids.h"
#include "app/quit_dialogs.h"
#include "panels/krel_automap_display.h"
#include "panels/krel_input_window.h"
#include "panels/krel_main_ansi_display.h"
#include "runtime/report.h"
#include "support/scratch_directory.h"
#include "widgets/tick_timer.h"
#include "widgets/window_test_support.h"

namespace {

// Each run is added by its length, so the result is the stored text with its line feeds but
// without colours.
std::string text_of(const krel_ansi_display *view) {
  std::string text;
  view->store.for_each_source_run(
      [&](const krel_text_piece &piece, int32_t) { text.append(piece.text, piece.length); });
  return text;
}

class frame_screens : public testing::Test {
 protected:
  void SetUp() override {
    // The environment and the working directory have to be in place before the frame is made,
    // because its start already tries to connect. The missing key directory makes that attempt
    // stop early, and relative paths end up in the scratch directory.
    setenv("HOME", scratch.path().c_str(), 1);
    setenv("VELLMORA_KEY_DIR", scratch.file("no-keys").c_str(), 1);
    setenv("VELLMORA_GAME_PORT", "1", 1);
    ASSERT_TRUE(getcwd(saved_directory, sizeof saved_directory));
    ASSERT_EQ(chdir(scratch.path().c_str()), 0);
    frame = new krel_mw(krel_main_frame_title, wxDefaultPosition, wxSize(984, 728));
    frame->Show(true);
    pump_a_while();
    // The frame's first connection attempt follows its first paint.
    ASSERT_TRUE(pump_until([&] { return !frame->start_pending(); }));
  }
  void TearDown() override {
    // Destroy only schedules the deletion of a top-level window, so the events are pumped until it
    // has happened. The working directory is restored after that, and before the scratch directory
    // goes with the fixture.
    frame->Destroy();
    pump_a_while();
    ASSERT_EQ(chdir(saved_directory), 0);
  }

  std::string main_text() const { return text_of(frame->main_ansi_display()); }
  // What the main display gained since the mark.
  std::string since(size_t mark) const { return main_text().substr(mark); }

  scratch_directory scratch;
  krel_mw *frame = nullptr;
  char saved_directory[4096] = {};
};

TEST_F(frame_screens, client_commands_show_the_screens_only_for_the_player) {
  struct screen {
    const char *command;
    const char *shows;
  };
  for (const screen s : {screen{"//help", "\nKeyboard controls you can use with this client:"},
                         screen{"//commands", "\nWendle Control Commands"},
                         screen{"//version", "\nVellmora Client Version: 1.105-g64-rc1"}}) {
    SCOPED_TRACE(s.command);
    size_t mark = main_text().size();
    frame->process_user_command(s.command, 0);
    // The same line that works for the player must leave no trace at all when it comes by the
    // other road. The mark therefore still holds for the player's command that follows.
    EXPECT_EQ(since(mark), "");
    frame->process_player_command(s.command, 0);
    EXPECT_NE(since(mark).find(s.shows), std::string::npos) << since(mark);
  }
}

TEST_F(frame_screens, version_screen_names_the_directory_and_has_no_server_version_offline) {
  const size_t mark = main_text().size();
  frame->process_player_command("//version", 0);
  const std::string shown = since(mark);
  const char *directory = krel_client_get_config_directory();
  // A missing directory is expected as an empty name, since building a string from a null pointer
  // would be undefined.
  EXPECT_NE(shown.find(std::string("\nClient config directory:   ") + (directory ? directory : "") + "\n"),
            std::string::npos)
      << shown;
  // The end of the rule is part of the search, which pins the message directly beneath it. The
  // colour change between the two leaves no characters in the stored text.
  EXPECT_NE(shown.find("=-=\n\nUnable to retrieve server version."), std::string::npos) << shown;
}

TEST_F(frame_screens, keyboard_help_lists_the_fkeys_after_login) {
  size_t mark = main_text().size();
  frame->process_player_command("//help", 0);
  EXPECT_EQ(since(mark).find("F1-F12"), std::string::npos);
  // The login event alone brings the F-key line, without any connection. The mark is taken again
  // afterwards, so that text the login itself may print is not searched.
  frame->process_rx_kv_pair("login", "Tester", 0);
  mark = main_text().size();
  frame->process_player_command("//help", 0);
  EXPECT_NE(since(mark).find("features\nF1-F12            - trigger aliases 'f01' through 'f12'\nUp/Down"),
            std::string::npos)
      << since(mark);
}

TEST_F(frame_screens, config_events_switch_settings_and_start_flashes) {
  auto *map = dynamic_cast<krel_automap_display *>(frame->automap_display());
  ASSERT_NE(map, nullptr);
  frame->process_rx_kv_pair("config", "automap disable", 0);
  EXPECT_EQ(DConfig::GetAutomapDisplay(), 0);
  EXPECT_FALSE(map->IsShown());
  // The flash follows a disable on purpose: it has to switch the setting back on and show the map,
  // since a hidden panel could not be seen flashing.
  frame->process_rx_kv_pair("config", "automap flash", 0);
  EXPECT_EQ(DConfig::GetAutomapDisplay(), 1);
  EXPECT_TRUE(map->IsShown());
  // The application's tick drives the flashes.
  tick_timer_tick_all(20);
  // The flash state is read only after a timer step, because this test program has no application
  // timer to run the flashes by itself.
  EXPECT_NE(map->get_flash_state(), 0);

  frame->process_rx_kv_pair("config", "input_window flash", 0);
  tick_timer_tick_all(20);
  EXPECT_NE(frame->input_window()->get_flash_state(), 0);

  // Switched on first, so that the 0 below can only come from the event and not from the setting's
  // earlier value.
  DConfig::SetExpDisplay(1);
  frame->process_rx_kv_pair("config", "exp_bar disable", 0);
  EXPECT_EQ(DConfig::GetExpDisplay(), 0);
  frame->process_rx_kv_pair("config", "hint_buttons flash", 0);
  EXPECT_EQ(DConfig::GetHintButtonEnable(), 1);
}

TEST_F(frame_screens, disconnect_without_a_connection_says_so) {
  const size_t mark = main_text().size();
  // Runs the menu item by its id, so the check covers the way from the menu to the handler and not
  // just the handler.
  krel_menu_run(*frame->menu_frame(), menu_file_disconnect);
  EXPECT_EQ(since(mark), "\n\nYou are not connected to the server.\n");
  // With nothing to disconnect, the player gets the notice alone: the dialog stays hidden and no
  // shutdown countdown begins.
  EXPECT_FALSE(krel_mw_quit_dialogs(frame)->disconnect->IsShown());
  EXPECT_EQ(frame->shutdown_countdown(), 0);
}

}  // namespace
