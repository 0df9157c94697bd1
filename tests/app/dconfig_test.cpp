#include "app/dconfig.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/config_directory.h"
#include "app/recorded_notices.h"
#include "app/recording_settings_appliers.h"
#include "app/system_config.h"
#include "runtime/report.h"
#include "support/file_size_limit.h"
#include "support/full_disk.h"
#include "support/home_guard.h"
#include "support/log_capture.h"
#include "support/report_recorder.h"
#include "support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;

using calls = std::vector<std::string>;

const char header[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";

// A fresh registry over recording appliers, with a configuration directory of the
// test's own under a scratch HOME and the system configuration saving into it.
class registry_test : public testing::Test {
 protected:
  void SetUp() override {
    home.emplace(scratch.path().c_str());
    ASSERT_EQ(krel_client_set_up_config_directory("Vellmora"), 1);
    directory = krel_client_get_config_directory();
    krel_client_system_config *system = system_config();
    system->load_system_config_file("vellmora.cfg");
    system->system_audio_enable = 1;
    system->system_music_enable = 1;
    system->curr_config[0] = 0;
    old_registry = DConfig::replace_instance(new DConfig);
    appliers.take();
  }
  void TearDown() override {
    delete DConfig::replace_instance(old_registry);
    home.reset();
  }

  static DConfig *registry() { return DConfig::instance(); }
  static krel_client_system_config *system_config() { return krel_client_get_system_config_record(); }
  std::string path_of(const std::string &name) const { return directory + "/char_configs/" + name + ".cfg"; }
  void write_file(const std::string &name, const std::string &text) const {
    fs::create_directories(directory + "/char_configs");
    scratch.write_file(path_of(name).substr(scratch.path().size() + 1), text);
  }
  std::string read_file(const std::string &name) const {
    return scratch.read_file(path_of(name).substr(scratch.path().size() + 1));
  }
  // Every file below the scratch HOME, relative to it.
  std::vector<std::string> all_files() const {
    std::vector<std::string> out;
    for (const auto &e : fs::recursive_directory_iterator(scratch.path()))
      if (!e.is_directory()) out.push_back(e.path().string().substr(scratch.path().size() + 1));
    return out;
  }
  // A save puts a new file in place, so a file written again has another inode.
  ino_t inode_of(const std::string &name) const {
    struct stat st {};
    EXPECT_EQ(stat(path_of(name).c_str(), &st), 0) << name;
    return st.st_ino;
  }
  static void store_chat_at(int32_t x) {
    popup_window_geometry g;
    DConfig::GetPopupWindowGeometry(&g, "chat");
    g.x = x;
    DConfig::StorePopupWindowGeometry(g);
  }
  // A character's file as the client writes it, with what change makes to a record of
  // defaults.
  void save_character(const char *name, void (*change)(character_config *)) const {
    character_config record;
    record.set_name(name);
    change(&record);
    ASSERT_EQ(record.save_config_xml(), 1);
  }

  // Everything the test does not look at stays out of the output, and lines for the
  // player do not wait for the next test's display. The log goes to a socket, which a
  // file size limit does not cut.
  report_recorder unread_reports;
  recorded_notices untold;
  report_state_guard report_state;
  log_capture log{log_capture::datagram};
  recording_settings_appliers appliers;
  scratch_directory scratch;
  std::string directory;
  DConfig *old_registry = nullptr;
  std::optional<home_guard> home;
};

struct setter_case {
  const char *label;
  void (*set)(int32_t);
  int32_t (*get)();
  int32_t login_state;
  int32_t value;
  int32_t stored;
  calls expected;
};

// Each setter on a registry of defaults: what it stores, which menu item it ticks, what
// it applies, and whether it asks for a relayout.
TEST_F(registry_test, each_setter_stores_ticks_and_applies) {
  const setter_case cases[] = {
      {"keypad", DConfig::SetKeypadWalking, DConfig::GetKeypadWalking, 0, 0, 0, {"check 30 0", "keypad_walking 0"}},
      {"url", DConfig::SetUrlHotlinking, DConfig::GetUrlHotlinking, 0, 0, 0, {"check 33 0", "url_hotlinking 0"}},
      {"compact", DConfig::SetCompactMode, DConfig::GetCompactMode, 0, 1, 1, {"check 34 1", "compact 1"}},
      {"pushthrough",
       DConfig::SetCmdPushthrough,
       DConfig::GetCmdPushthrough,
       0,
       1,
       1,
       {"check 27 1", "apply_cmd_pushthrough"}},
      {"echo", DConfig::SetLocalEcho, DConfig::GetLocalEcho, 0, 0, 0, {"check 29 0"}},
      {"separator", DConfig::SetCmdSeparator, DConfig::GetCmdSeparator, 0, 0, 0, {"check 28 0"}},
      {"tooltips off", DConfig::SetButtonTooltips, DConfig::GetButtonTooltips, 0, 0, 0, {"check 26 0", "tooltips 0"}},
      {"tooltips 7", DConfig::SetButtonTooltips, DConfig::GetButtonTooltips, 0, 7, 7, {"check 26 1", "tooltips 1"}},
      {"direction",
       DConfig::SetDirectionButtonEnable,
       DConfig::GetDirectionButtonEnable,
       0,
       1,
       1,
       {"check 12 1", "relayout"}},
      {"hint", DConfig::SetHintButtonEnable, DConfig::GetHintButtonEnable, 0, 0, 0, {"check 11 0", "relayout"}},
      {"fkey", DConfig::SetFkeyButtonDisplay, DConfig::GetFkeyButtonDisplay, 0, 0, 0, {"check 13 0", "relayout"}},
      {"status bar, not logged in", DConfig::SetStatusBar, DConfig::GetStatusBar, 0, 0, 0, {"check 14 0", "relayout"}},
      {"status bar, creating", DConfig::SetStatusBar, DConfig::GetStatusBar, 1, 0, 0, {"check 14 0", "relayout"}},
      {"status bar, logged in",
       DConfig::SetStatusBar,
       DConfig::GetStatusBar,
       2,
       0,
       0,
       {"check 14 0", "status_bar 0", "relayout"}},
      {"sky bar, not logged in", DConfig::SetSkyBar, DConfig::GetSkyBar, 3, 0, 0, {"check 15 0", "relayout"}},
      {"sky bar, logged in", DConfig::SetSkyBar, DConfig::GetSkyBar, 2, 0, 0, {"check 15 0", "sky_bar 0", "relayout"}},
      {"exp, not logged in",
       DConfig::SetExpDisplay,
       DConfig::GetExpDisplay,
       0,
       0,
       0,
       {"check 17 0", "status_exp 0", "relayout"}},
      {"exp, logged in",
       DConfig::SetExpDisplay,
       DConfig::GetExpDisplay,
       2,
       0,
       0,
       {"check 17 0", "status_exp 0", "status_display 1", "relayout"}},
      {"hp, logged in",
       DConfig::SetHpbarEnable,
       DConfig::GetHpbarEnable,
       2,
       0,
       0,
       {"check 16 0", "status_hp 0", "status_display 1", "relayout"}},
      {"enemy, logged in",
       DConfig::SetEnemyHpbarEnable,
       DConfig::GetEnemyHpbarEnable,
       2,
       0,
       0,
       {"check 18 0", "status_enemy 0", "status_display 1", "relayout"}},
      {"popups", DConfig::SetPopupDisplay, DConfig::GetPopupDisplay, 0, 0, 0, {"check 10 0", "relayout"}},
      {"scrollbar",
       DConfig::SetMwScrollbarEnable,
       DConfig::GetMwScrollbarEnable,
       0,
       0,
       0,
       {"check 31 0", "apply_main_scrollbar", "relayout"}},
      {"locking", DConfig::SetLockingScrollbackEnable, DConfig::GetLockingScrollbackEnable, 0, 1, 1, {"check 32 1"}},
      {"group off",
       DConfig::SetGroupStatusDisplay,
       DConfig::GetGroupStatusDisplay,
       0,
       0,
       0,
       {"check 19 1", "hide_group_display", "relayout"}},
      {"group horizontal",
       DConfig::SetGroupStatusDisplay,
       DConfig::GetGroupStatusDisplay,
       0,
       2,
       2,
       {"check 20 1", "relayout"}},
      {"group 5", DConfig::SetGroupStatusDisplay, DConfig::GetGroupStatusDisplay, 0, 5, 5, {"relayout"}},
      {"bar invert", DConfig::SetGroupStatusInvertedBars, DConfig::GetGroupStatusInvertedBars, 0, 0, 0, {"check 22 0"}},
      {"layout embedded", DConfig::SetCurrentLayout, DConfig::GetCurrentLayout, 0, 0, 0, {"check 7 1", "apply_layout"}},
      {"layout left top", DConfig::SetCurrentLayout, DConfig::GetCurrentLayout, 0, 1, 1, {"check 8 1", "apply_layout"}},
      {"layout 9", DConfig::SetCurrentLayout, DConfig::GetCurrentLayout, 0, 9, 9, {"apply_layout"}},
      {"button colour brown",
       DConfig::SetCurrentTheme,
       DConfig::GetCurrentTheme,
       0,
       40,
       40,
       {"check 48 1", "apply_button_theme"}},
      {"button colour 33", DConfig::SetCurrentTheme, DConfig::GetCurrentTheme, 0, 33, 33, {"apply_button_theme"}},
      {"background grey",
       DConfig::SetCurrentBackgroundTheme,
       DConfig::GetCurrentBackgroundTheme,
       0,
       90,
       90,
       {"check 46 1", "apply_background_theme"}},
      {"font colours bright",
       DConfig::SetFontColorsSetting,
       DConfig::GetFontColorsSetting,
       0,
       1,
       1,
       {"check 66 1", "color_scheme 3"}},
      {"font colours zmud",
       DConfig::SetFontColorsSetting,
       DConfig::GetFontColorsSetting,
       0,
       2,
       2,
       {"check 64 1", "color_scheme 1"}},
      {"font colours gmud",
       DConfig::SetFontColorsSetting,
       DConfig::GetFontColorsSetting,
       0,
       3,
       3,
       {"check 65 1", "color_scheme 2"}},
      {"font colours 7", DConfig::SetFontColorsSetting, DConfig::GetFontColorsSetting, 0, 7, 7, {"color_scheme 0"}},
      {"style none",
       DConfig::SetThemeBgSetting,
       DConfig::GetThemeBgSetting,
       0,
       0,
       0,
       {"check 56 1", "apply_background_theme"}},
      {"style bubbles",
       DConfig::SetThemeBgSetting,
       DConfig::GetThemeBgSetting,
       0,
       4,
       4,
       {"check 61 1", "apply_background_theme"}},
      {"style maze3",
       DConfig::SetThemeBgSetting,
       DConfig::GetThemeBgSetting,
       0,
       5,
       5,
       {"check 60 1", "apply_background_theme"}},
      {"style 9", DConfig::SetThemeBgSetting, DConfig::GetThemeBgSetting, 0, 9, 9, {"apply_background_theme"}},
      {"docked", DConfig::SetAutomapDocked, DConfig::GetAutomapDocked, 0, 0, 0, {"check 72 0"}},
      {"automap", DConfig::SetAutomapDisplay, DConfig::GetAutomapDisplay, 0, 0, 0, {"check 71 0"}},
      {"automap size", DConfig::SetAutomapSize, DConfig::GetAutomapSize, 0, 13, 13, {}},
      {"input height", DConfig::SetInputHeight, DConfig::GetInputHeight, 0, 100, 100, {"relayout"}},
      {"channel window",
       DConfig::SetChannelWindowEnable,
       DConfig::GetChannelWindowEnable,
       0,
       1,
       1,
       {"check 23 1", "channel_window 1", "relayout"}},
      {"channel height", DConfig::SetChannelWindowHeight, DConfig::GetChannelWindowHeight, 0, 50, 50, {"relayout"}},
      {"channel dupe", DConfig::SetChannelWindowDupe, DConfig::GetChannelWindowDupe, 0, 0, 0, {"check 24 0"}},
      {"colour flash", DConfig::SetColorflashEnable, DConfig::GetColorflashEnable, 0, 0, 0, {"check 25 0"}},
  };
  for (const setter_case &c : cases) {
    delete DConfig::replace_instance(new DConfig);
    appliers.state = c.login_state;
    appliers.take();
    c.set(c.value);
    EXPECT_EQ(c.get(), c.stored) << c.label;
    EXPECT_EQ(appliers.take(), c.expected) << c.label;
  }
}

// Setters with a change test do nothing at all for the stored value; the others act on
// every call.
TEST_F(registry_test, the_stored_value_again_does_nothing_only_where_a_setter_tests_for_change) {
  struct change_case {
    const char *label;
    void (*set)(int32_t);
    int32_t (*get)();
    bool change_test;
  };
  const change_case cases[] = {
      {"keypad", DConfig::SetKeypadWalking, DConfig::GetKeypadWalking, false},
      {"url", DConfig::SetUrlHotlinking, DConfig::GetUrlHotlinking, false},
      {"compact", DConfig::SetCompactMode, DConfig::GetCompactMode, false},
      {"pushthrough", DConfig::SetCmdPushthrough, DConfig::GetCmdPushthrough, false},
      {"echo", DConfig::SetLocalEcho, DConfig::GetLocalEcho, false},
      {"separator", DConfig::SetCmdSeparator, DConfig::GetCmdSeparator, false},
      {"tooltips", DConfig::SetButtonTooltips, DConfig::GetButtonTooltips, false},
      {"direction", DConfig::SetDirectionButtonEnable, DConfig::GetDirectionButtonEnable, true},
      {"hint", DConfig::SetHintButtonEnable, DConfig::GetHintButtonEnable, true},
      {"fkey", DConfig::SetFkeyButtonDisplay, DConfig::GetFkeyButtonDisplay, true},
      {"status bar", DConfig::SetStatusBar, DConfig::GetStatusBar, true},
      {"sky bar", DConfig::SetSkyBar, DConfig::GetSkyBar, true},
      {"exp", DConfig::SetExpDisplay, DConfig::GetExpDisplay, true},
      {"hp", DConfig::SetHpbarEnable, DConfig::GetHpbarEnable, true},
      {"enemy", DConfig::SetEnemyHpbarEnable, DConfig::GetEnemyHpbarEnable, true},
      {"popups", DConfig::SetPopupDisplay, DConfig::GetPopupDisplay, true},
      {"scrollbar", DConfig::SetMwScrollbarEnable, DConfig::GetMwScrollbarEnable, true},
      {"locking", DConfig::SetLockingScrollbackEnable, DConfig::GetLockingScrollbackEnable, false},
      {"group", DConfig::SetGroupStatusDisplay, DConfig::GetGroupStatusDisplay, true},
      {"bar invert", DConfig::SetGroupStatusInvertedBars, DConfig::GetGroupStatusInvertedBars, false},
      {"layout", DConfig::SetCurrentLayout, DConfig::GetCurrentLayout, true},
      {"button colour", DConfig::SetCurrentTheme, DConfig::GetCurrentTheme, true},
      {"background colour", DConfig::SetCurrentBackgroundTheme, DConfig::GetCurrentBackgroundTheme, true},
      {"font colours", DConfig::SetFontColorsSetting, DConfig::GetFontColorsSetting, true},
      {"style", DConfig::SetThemeBgSetting, DConfig::GetThemeBgSetting, true},
      {"docked", DConfig::SetAutomapDocked, DConfig::GetAutomapDocked, false},
      {"automap", DConfig::SetAutomapDisplay, DConfig::GetAutomapDisplay, false},
      {"input height", DConfig::SetInputHeight, DConfig::GetInputHeight, false},
      {"channel window", DConfig::SetChannelWindowEnable, DConfig::GetChannelWindowEnable, true},
      {"channel height", DConfig::SetChannelWindowHeight, DConfig::GetChannelWindowHeight, false},
      {"channel dupe", DConfig::SetChannelWindowDupe, DConfig::GetChannelWindowDupe, false},
      {"colour flash", DConfig::SetColorflashEnable, DConfig::GetColorflashEnable, false},
  };
  appliers.state = 2;
  for (const change_case &c : cases) {
    appliers.take();
    c.set(c.get());
    EXPECT_EQ(appliers.take().empty(), c.change_test) << c.label;
  }
}

// Sizes the player moves step by step keep to the bounds a load accepts, however far
// they are pushed, so the next login reads back what was shown.
TEST_F(registry_test, stepped_sizes_keep_to_the_load_limits) {
  struct size_case {
    const char *label;
    void (*set)(int32_t);
    int32_t (*get)();
    int32_t value;
    int32_t stored;
  };
  const size_case cases[] = {
      {"automap 0", DConfig::SetAutomapSize, DConfig::GetAutomapSize, 0, 1},
      {"automap 401", DConfig::SetAutomapSize, DConfig::GetAutomapSize, 401, 400},
      {"automap huge", DConfig::SetAutomapSize, DConfig::GetAutomapSize, INT32_MAX, 400},
      {"automap 400", DConfig::SetAutomapSize, DConfig::GetAutomapSize, 400, 400},
      {"input 23", DConfig::SetInputHeight, DConfig::GetInputHeight, 23, 24},
      {"input 801", DConfig::SetInputHeight, DConfig::GetInputHeight, 801, 800},
      {"input negative", DConfig::SetInputHeight, DConfig::GetInputHeight, INT32_MIN, 24},
      {"channel 9", DConfig::SetChannelWindowHeight, DConfig::GetChannelWindowHeight, 9, 10},
      {"channel 81", DConfig::SetChannelWindowHeight, DConfig::GetChannelWindowHeight, 81, 80},
      {"channel 80", DConfig::SetChannelWindowHeight, DConfig::GetChannelWindowHeight, 80, 80},
  };
  for (const size_case &c : cases) {
    c.set(c.value);
    EXPECT_EQ(c.get(), c.stored) << c.label;
  }
  // A zoom pressed a thousand times stops at the largest size.
  for (int i = 0; i < 1000; i++) DConfig::SetAutomapSize(DConfig::GetAutomapSize() + 1);
  EXPECT_EQ(DConfig::GetAutomapSize(), 400);
  registry()->current_config->sanity_check_system_config();
  EXPECT_EQ(DConfig::GetAutomapSize(), 400);
}

// The menu marks of a record of defaults, in order; then values no radio item has
// tick each group's first item.
TEST_F(registry_test, menu_checks_follow_the_record_and_the_system_switches) {
  system_config()->system_music_enable = 0;
  registry()->update_menu_checks();
  const calls defaults = {
      "check 9 1",  "check 21 1", "check 22 1", "check 11 1", "check 12 0", "check 13 1", "check 10 1", "check 16 1",
      "check 14 1", "check 15 1", "check 17 1", "check 18 1", "check 23 0", "check 24 1", "check 25 1", "check 26 1",
      "check 27 0", "check 28 1", "check 29 1", "check 30 1", "check 31 1", "check 32 0", "check 33 1", "check 34 0",
      "check 35 1", "check 36 0", "check 53 1", "check 38 1", "check 59 1", "check 63 1", "check 71 1", "check 72 1"};
  EXPECT_EQ(appliers.take(), defaults);

  character_config *c = registry()->current_config;
  c->current_layout = 9;
  c->group_status_display = 5;
  c->current_theme = 33;
  c->current_background_theme = -1;
  c->theme_bg_setting = 9;
  c->font_colors_setting = 7;
  registry()->update_menu_checks();
  calls ticked = appliers.take();
  ASSERT_EQ(ticked.size(), defaults.size());
  EXPECT_EQ(ticked[0], "check 7 1");
  EXPECT_EQ(ticked[1], "check 19 1");
  EXPECT_EQ(calls(ticked.begin() + 26, ticked.begin() + 30),
            (calls{"check 47 1", "check 38 1", "check 56 1", "check 63 1"}));
}

// The start-up applies the fonts and the colour scheme: the frame, made later, applies
// the rest itself.
TEST_F(registry_test, start_up_uses_the_last_character_or_the_defaults_and_applies_fonts_and_colours) {
  save_character("Aster", [](character_config *c) {
    c->font = krel_strdup("Saved Mono 14");
    c->font_size = 14;
    c->local_echo = 0;
    c->font_colors_setting = 2;
  });
  DConfig::SetupDefaultConfig("Aster");
  EXPECT_EQ(registry()->current_config, registry()->loaded_config);
  EXPECT_TRUE(registry()->current_config->name_equals("Aster"));
  EXPECT_EQ(DConfig::GetLocalEcho(), 0);
  // ZMud, as the colour table numbers it.
  EXPECT_EQ(appliers.take(), (calls{"store_current_fonts", "apply_fonts Saved Mono 14 14", "color_scheme 1"}));

  delete DConfig::replace_instance(new DConfig);
  appliers.take();
  DConfig::SetupDefaultConfig(nullptr);
  EXPECT_EQ(registry()->current_config, registry()->default_config);
  // The defaults take the fonts in use when the registry is made.
  EXPECT_EQ(appliers.take(), (calls{"apply_fonts Saved Mono 14 14", "color_scheme 0"}));
  DConfig::SetupDefaultConfig("");
  EXPECT_EQ(registry()->current_config, registry()->default_config);
  EXPECT_EQ(registry()->loaded_config, nullptr);
}

// A login loads the character's file and applies all of it; the next character without
// a file starts from a copy of the previous one's settings under its own name, after
// the previous one was saved.
TEST_F(registry_test, login_switches_records_and_saves_the_previous_one) {
  save_character("Aster", [](character_config *c) {
    c->font = krel_strdup("Saved Mono 14");
    c->font_size = 14;
    c->url_hotlinking = 0;
    c->button_tooltips = 0;
    c->current_theme = 40;
    c->automap_size = 13;
    c->font_colors_setting = 3;
    c->add_popup("map")->x = 300;
  });
  registry()->select_character("Aster");
  EXPECT_STREQ(system_config()->curr_config, "Aster");
  EXPECT_EQ(registry()->current_config, registry()->loaded_config);
  EXPECT_EQ(DConfig::GetCurrentTheme(), 40);
  calls applied = appliers.take();
  ASSERT_GE(applied.size(), 4u);
  EXPECT_EQ(applied.front(), "store_current_fonts");
  // The saved colour scheme (GMud, 2 in the colour table's numbers) comes in force.
  EXPECT_EQ(calls(applied.end() - 3, applied.end()),
            (calls{"apply_fonts Saved Mono 14 14", "color_scheme 2", "store_current_fonts"}));
  for (const char *expected :
       {"check 48 1", "apply_background_theme", "apply_button_theme", "automap_zoom 13", "url_hotlinking 0",
        "tooltips 0", "apply_cmd_pushthrough", "show_automap", "apply_layout", "channel_window 0", "relayout"}) {
    EXPECT_NE(std::find(applied.begin(), applied.end(), expected), applied.end()) << expected;
  }
  // Not logged in yet: the bars are left alone.
  EXPECT_EQ(std::find(applied.begin(), applied.end(), "status_bar 1"), applied.end());
  EXPECT_STREQ(DConfig::GetFont(), "Saved Mono 14");

  DConfig::SetLocalEcho(0);
  appliers.state = 2;
  registry()->select_character("Bryn");
  EXPECT_STREQ(system_config()->curr_config, "Bryn");
  applied = appliers.take();
  EXPECT_NE(std::find(applied.begin(), applied.end(), "status_display 1"), applied.end());
  EXPECT_NE(std::find(applied.begin(), applied.end(), "status_bar 1"), applied.end());

  character_config aster;
  ASSERT_EQ(FIXME::fixme_temporary_extract_function("Aster", &aster), 1);
  EXPECT_EQ(aster.local_echo, 0);

  character_config *bryn = registry()->current_config;
  EXPECT_TRUE(bryn->name_equals("Bryn"));
  EXPECT_EQ(bryn->local_echo, 0);
  EXPECT_EQ(bryn->current_theme, 40);
  ASSERT_NE(bryn->find_popup("map"), nullptr);
  EXPECT_EQ(bryn->find_popup("map")->x, 300);
  EXPECT_FALSE(fs::exists(path_of("Bryn")));
  EXPECT_EQ(DConfig::SaveCharacterConfig(), 1);
  character_config saved;
  ASSERT_EQ(FIXME::fixme_temporary_extract_function("Bryn", &saved), 1);
  EXPECT_EQ(saved.local_echo, 0);
}

TEST_F(registry_test, logging_in_again_with_the_same_name_reloads_and_saves_nothing) {
  registry()->select_character("Aster");
  character_config *first = registry()->current_config;
  DConfig::SetLocalEcho(0);
  appliers.take();
  registry()->select_character("Aster");
  EXPECT_EQ(registry()->current_config, first);
  EXPECT_EQ(DConfig::GetLocalEcho(), 0);
  EXPECT_FALSE(fs::exists(path_of("Aster")));
  EXPECT_NE(log.text().find("DConfig::get_or_load() - got already loaded config 'Aster'.\n"), std::string::npos);
  calls applied = appliers.take();
  EXPECT_NE(std::find(applied.begin(), applied.end(), "apply_button_theme"), applied.end());
  EXPECT_NE(std::find(applied.begin(), applied.end(), "relayout"), applied.end());
  EXPECT_EQ(applied.back(), "store_current_fonts");
}

// A file that holds another character is refused; the new record then starts from the
// previous record alone, without the windows the refused file held.
TEST_F(registry_test, a_refused_file_leaves_nothing_in_the_new_record) {
  write_file("Dara", std::string(header) +
                         "<single_config>\n  <name>Other</name>\n  <local_echo>0</local_echo>\n"
                         "  <popup_window_list>\n    <single_popup_window>\n      <name>stale</name>\n"
                         "    </single_popup_window>\n  </popup_window_list>\n</single_config>\n");
  registry()->select_character("Dara");
  character_config *dara = registry()->current_config;
  EXPECT_TRUE(dara->name_equals("Dara"));
  EXPECT_EQ(dara->local_echo, 1);
  EXPECT_EQ(dara->popup_window_list, nullptr);
  EXPECT_STREQ(dara->font, "Recorded Mono 11");
}

TEST_F(registry_test, older_setting_names_still_read_at_login) {
  write_file("Cato", std::string(header) +
                         "<single_config>\n  <name>Cato</name>\n  <USE_NEW_LAYOUT>3</USE_NEW_LAYOUT>\n"
                         "  <button_font_size>10</button_font_size>\n"
                         "  <bright_color_display>1</bright_color_display>\n</single_config>\n");
  registry()->select_character("Cato");
  EXPECT_EQ(DConfig::GetCurrentLayout(), 1);
  EXPECT_EQ(DConfig::GetButtonFontSize(), 12);
  EXPECT_EQ(DConfig::GetFontColorsSetting(), 1);
}

// Names the server chose that cannot name a file keep their settings in memory; nothing
// is written for them, inside the folder or out of it.
TEST_F(registry_test, hostile_character_names_keep_their_settings_in_memory) {
  const char *const names[] = {"../evil", "a/b", "..", "bad\x01name", "back\\slash", "del\x7f"};
  for (const char *name : names) {
    delete DConfig::replace_instance(new DConfig);
    size_t seen = log.text().size();
    registry()->select_character(name);
    DConfig::SetLocalEcho(0);
    EXPECT_TRUE(registry()->current_config->name_equals(name)) << name;
    EXPECT_EQ(DConfig::GetLocalEcho(), 0) << name;
    EXPECT_EQ(DConfig::SaveCharacterConfig(), 0) << name;
    EXPECT_NE(log.text().find("cannot name a file", seen), std::string::npos) << name;
    // The remembered name reads back from the system configuration's file.
    krel_client_system_config reread;
    ASSERT_EQ(reread.load_system_config_file("vellmora.cfg"), 1) << name;
    EXPECT_STREQ(reread.curr_config, name);
  }
  EXPECT_EQ(all_files(), std::vector<std::string>{".Vellmora/vellmora.cfg"});
}

// Log-ins switching between two characters save the one left each time; a record that
// its file already holds is not written (and synced to the disk) again.
TEST_F(registry_test, switching_characters_writes_only_records_that_changed) {
  registry()->select_character("Aster");
  ASSERT_EQ(DConfig::SaveCharacterConfig(), 1);
  registry()->select_character("Bryn");
  ASSERT_EQ(DConfig::SaveCharacterConfig(), 1);
  registry()->select_character("Aster");
  const ino_t aster = inode_of("Aster");
  const ino_t bryn = inode_of("Bryn");
  for (int i = 0; i < 20; ++i) registry()->select_character(i % 2 ? "Aster" : "Bryn");
  EXPECT_EQ(DConfig::SaveCharacterConfig(), 1);
  EXPECT_EQ(inode_of("Aster"), aster);
  EXPECT_EQ(inode_of("Bryn"), bryn);

  // A change is written when the record is left, once.
  DConfig::SetLocalEcho(DConfig::GetLocalEcho() ? 0 : 1);
  registry()->select_character("Bryn");
  const ino_t changed = inode_of("Aster");
  EXPECT_NE(changed, aster);
  registry()->select_character("Aster");
  registry()->select_character("Bryn");
  EXPECT_EQ(inode_of("Aster"), changed);
  EXPECT_EQ(inode_of("Bryn"), bryn);
}

// How often the log says a character's file was read since the log's offset seen.
size_t file_reads(const std::string &log, size_t seen, const std::string &name) {
  size_t n = 0;
  const std::string line = "trying load of config '" + name + "'";
  for (size_t at = log.find(line, seen); at != std::string::npos; at = log.find(line, at + 1)) n++;
  return n;
}

// Log-ins switching between characters take the records of the characters left last
// from memory, as their files would give them, and read no file; each record left is
// still saved when it changed, and a record comes back with every change it had. The
// oldest of more characters than the registry keeps is read from its file again.
TEST_F(registry_test, log_ins_coming_back_to_a_character_read_no_file_and_lose_nothing) {
  registry()->select_character("Aster");
  DConfig::SetLocalEcho(0);
  registry()->select_character("Bryn");
  DConfig::SetCmdSeparator(0);
  // Stored as given; a load of the file holds it to its range.
  DConfig::SetGroupStatusDisplay(5);
  const size_t seen = log.text().size();
  for (int i = 0; i < 20; ++i) registry()->select_character(i % 2 ? "Bryn" : "Aster");
  EXPECT_EQ(file_reads(log.text(), seen, "Aster"), 0u);
  EXPECT_EQ(file_reads(log.text(), seen, "Bryn"), 0u);
  EXPECT_TRUE(registry()->current_config->name_equals("Bryn"));
  EXPECT_EQ(DConfig::GetCmdSeparator(), 0);
  EXPECT_EQ(DConfig::GetGroupStatusDisplay(), 0);
  registry()->select_character("Aster");
  EXPECT_EQ(DConfig::GetLocalEcho(), 0);
  EXPECT_EQ(DConfig::GetCmdSeparator(), 1);

  character_config aster, bryn;
  ASSERT_EQ(FIXME::fixme_temporary_extract_function("Aster", &aster), 1);
  ASSERT_EQ(FIXME::fixme_temporary_extract_function("Bryn", &bryn), 1);
  EXPECT_EQ(aster.local_echo, 0);
  EXPECT_EQ(aster.cmd_separator, 1);
  EXPECT_EQ(bryn.cmd_separator, 0);

  for (size_t i = 0; i <= DConfig::kept_record_limit; ++i)
    registry()->select_character(("C" + std::to_string(i)).c_str());
  const size_t later = log.text().size();
  registry()->select_character("Aster");
  EXPECT_EQ(file_reads(log.text(), later, "Aster"), 1u);
  EXPECT_EQ(DConfig::GetLocalEcho(), 0);
}

// A log-in in two steps: the first makes the record current with its colour scheme and
// remembers the name; the second applies the rest, as a whole log-in does.
TEST_F(registry_test, a_log_in_in_two_steps_applies_the_settings_at_the_second) {
  save_character("Aster", [](character_config *c) {
    c->font = krel_strdup("Saved Mono 14");
    c->font_size = 14;
    c->current_theme = 40;
    c->font_colors_setting = 3;
  });
  const int64_t applied_before = registry()->characters_applied;
  registry()->take_character("Aster");
  EXPECT_EQ(DConfig::GetCurrentTheme(), 40);
  EXPECT_STREQ(system_config()->curr_config, "Aster");
  EXPECT_EQ(appliers.take(), (calls{"store_current_fonts", "color_scheme 2"}));
  EXPECT_EQ(registry()->characters_applied, applied_before);
  registry()->apply_character();
  EXPECT_EQ(registry()->characters_applied, applied_before + 1);
  const calls applied = appliers.take();
  for (const char *expected :
       {"check 48 1", "apply_background_theme", "apply_layout", "apply_fonts Saved Mono 14 14"}) {
    EXPECT_NE(std::find(applied.begin(), applied.end(), expected), applied.end()) << expected;
  }
  EXPECT_EQ(applied.back(), "store_current_fonts");
}

// Each way the registry changes a record makes the next save write it, and the same
// way giving what the record holds leaves the file alone. The steps run in order on one
// record, each against the file the step before left.
TEST_F(registry_test, a_save_writes_the_record_only_after_the_registry_changed_it) {
  struct step {
    const char *label;
    void (*act)();
    bool written;
  };
  const step steps[] = {
      {"a setter given the stored value", [] { DConfig::SetLocalEcho(DConfig::GetLocalEcho()); }, false},
      {"a setter that changes it", [] { DConfig::SetLocalEcho(!DConfig::GetLocalEcho()); }, true},
      {"a size held at its bound", [] { DConfig::SetAutomapSize(1000); }, true},
      {"the same size past its bound", [] { DConfig::SetAutomapSize(2000); }, false},
      {"a pop-up window's first place", [] { store_chat_at(10); }, true},
      {"the pop-up window where it was", [] { store_chat_at(10); }, false},
      {"the pop-up window moved", [] { store_chat_at(11); }, true},
      {"a log-in with the fonts in use", [] { registry()->switch_character_config("Aster"); }, false},
      {"the default preferences", [] { registry()->use_default_preferences(); }, true},
      {"the default preferences again", [] { registry()->use_default_preferences(); }, false},
  };
  registry()->select_character("Aster");
  ASSERT_EQ(DConfig::SaveCharacterConfig(), 1);
  for (const step &s : steps) {
    SCOPED_TRACE(s.label);
    const ino_t before = inode_of("Aster");
    s.act();
    ASSERT_EQ(DConfig::SaveCharacterConfig(), 1);
    EXPECT_EQ(inode_of("Aster") != before, s.written);
  }
  // What was written is what the registry holds.
  registry()->select_character("Bryn");
  registry()->select_character("Aster");
  EXPECT_EQ(DConfig::GetAutomapSize(), 9);
  popup_window_geometry chat;
  DConfig::GetPopupWindowGeometry(&chat, "chat");
  EXPECT_EQ(chat.x, 11);
}

TEST_F(registry_test, a_failed_save_is_reported_and_keeps_the_old_file) {
  registry()->select_character("Aster");
  ASSERT_EQ(DConfig::SaveCharacterConfig(), 1);
  std::string before = read_file("Aster");
  DConfig::SetLocalEcho(0);
  {
    file_size_limit limit(100);
    EXPECT_EQ(DConfig::SaveCharacterConfig(), 0);
  }
  EXPECT_NE(log.text().find("Unable to save config file '" + path_of("Aster") + "'. Reason: File too large.\n"),
            std::string::npos)
      << log.text();
  EXPECT_EQ(read_file("Aster"), before);
  EXPECT_EQ(fs::directory_iterator(directory + "/char_configs") == fs::directory_iterator(), false);
  for (const auto &e : fs::directory_iterator(directory + "/char_configs")) EXPECT_EQ(e.path().filename(), "Aster.cfg");
  // The default record is never saved.
  delete DConfig::replace_instance(new DConfig);
  EXPECT_EQ(DConfig::SaveCharacterConfig(), 0);
}

TEST_F(registry_test, pop_up_places_are_found_by_name_and_long_names_find_theirs_again) {
  popup_window_geometry g;
  DConfig::GetPopupWindowGeometry(&g, "chat");
  EXPECT_STREQ(g.name, "chat");
  EXPECT_EQ(g.x, 48);
  EXPECT_EQ(g.y, 48);
  EXPECT_EQ(g.width, 0);
  EXPECT_EQ(g.height, 0);

  g.x = 10;
  g.y = 20;
  g.columns = 80;
  g.rows = 24;
  g.width = 300;
  g.height = 200;
  DConfig::StorePopupWindowGeometry(g);
  g.x = 11;
  DConfig::StorePopupWindowGeometry(g);
  popup_window_geometry back;
  EXPECT_EQ(DConfig::GetPopupWindowGeometry(&back, "chat"), &back);
  EXPECT_EQ(back.x, 11);
  EXPECT_EQ(back.y, 20);
  EXPECT_EQ(back.columns, 80);
  EXPECT_EQ(back.rows, 24);
  EXPECT_EQ(back.width, 300);
  EXPECT_EQ(back.height, 200);
  ASSERT_NE(registry()->current_config->popup_window_list, nullptr);
  EXPECT_EQ(registry()->current_config->popup_window_list->next, nullptr);

  std::string long_name(150, 'w');
  DConfig::GetPopupWindowGeometry(&g, long_name.c_str());
  EXPECT_EQ(strlen(g.name), 99u);
  g.x = 77;
  DConfig::StorePopupWindowGeometry(g);
  DConfig::GetPopupWindowGeometry(&back, long_name.c_str());
  EXPECT_EQ(back.x, 77);
  // The geometry's own name may be the one looked up.
  DConfig::GetPopupWindowGeometry(&back, back.name);
  EXPECT_EQ(strlen(back.name), 99u);
  EXPECT_EQ(back.x, 77);
}

// "Use Default Preferences" puts every setting back and makes each take effect; the
// name, fonts, sizes and pop-up places stay.
TEST_F(registry_test, default_preferences_keep_fonts_and_windows_and_take_effect) {
  registry()->select_character("Aster");
  character_config *c = registry()->current_config;
  c->font_size = 20;
  c->add_popup("chat")->x = 5;
  DConfig::SetCompactMode(1);
  DConfig::SetButtonTooltips(0);
  DConfig::SetFontColorsSetting(1);
  DConfig::SetCurrentTheme(40);
  DConfig::SetLocalEcho(0);
  DConfig::SetCurrentLayout(0);
  appliers.take();
  registry()->use_default_preferences();
  EXPECT_TRUE(c->name_equals("Aster"));
  EXPECT_STREQ(c->font, "Recorded Mono 11");
  EXPECT_EQ(c->font_size, 20);
  ASSERT_NE(c->find_popup("chat"), nullptr);
  EXPECT_EQ(DConfig::GetCompactMode(), 0);
  EXPECT_EQ(DConfig::GetLocalEcho(), 1);
  EXPECT_EQ(DConfig::GetCurrentTheme(), 1);
  EXPECT_EQ(DConfig::GetCurrentLayout(), 2);
  calls applied = appliers.take();
  for (const char *expected : {"check 29 1", "compact 0", "tooltips 1", "color_scheme 0", "apply_button_theme",
                               "check 53 1", "check 9 1", "apply_layout", "relayout"}) {
    EXPECT_NE(std::find(applied.begin(), applied.end(), expected), applied.end()) << expected;
  }
}

struct audio_case {
  const char *label;
  int32_t sound, music, running, start_works;
  // A start that fails says the device did not answer in time.
  int32_t unanswered;
  bool music_switch;
  int32_t value;
  calls expected;
  int32_t stored;
};

// Sound and music share one audio output: it starts for the first switched on and
// stops only when both are off; one that cannot start stays off, and the player is told
// whether the device is missing or does not answer.
TEST_F(registry_test, sound_and_music_switches_start_and_stop_the_audio_output) {
  const audio_case cases[] = {
      {"sound off, music on", 1, 1, 1, 1, 0, false, 0, {"sound_effects 0", "check 35 0"}, 0},
      {"sound off, music off", 1, 0, 1, 1, 0, false, 0, {"stop_audio", "sound_effects 0", "check 35 0"}, 0},
      {"music off, sound off", 0, 1, 1, 1, 0, true, 0, {"stop_audio", "music_channels 0", "check 36 0"}, 0},
      {"sound on, output runs", 0, 1, 1, 1, 0, false, 1, {"sound_effects 1", "check 35 1"}, 1},
      {"sound on, output starts", 0, 0, 0, 1, 0, false, 1, {"start_audio", "sound_effects 1", "check 35 1"}, 1},
      {"music on, output fails", 0, 0, 0, 0, 0, true, 1, {"start_audio", "music_channels 0", "tell", "check 36 0"}, 0},
      {"sound on, output fails", 0, 0, 0, 0, 0, false, 1, {"start_audio", "sound_effects 0", "tell", "check 35 0"}, 0},
      {"sound on, device hangs", 0, 0, 0, 0, 1, false, 1, {"start_audio", "sound_effects 0", "tell", "check 35 0"}, 0},
      {"music on, device hangs", 0, 0, 0, 0, 1, true, 1, {"start_audio", "music_channels 0", "tell", "check 36 0"}, 0},
      {"sound unchanged", 1, 0, 1, 1, 0, false, 1, {}, 1},
  };
  for (const audio_case &c : cases) {
    system_config()->system_audio_enable = c.sound;
    system_config()->system_music_enable = c.music;
    appliers.running = c.running;
    appliers.start_works = c.start_works;
    appliers.start_unanswered = c.unanswered;
    appliers.take();
    size_t seen = log.text().size();
    if (c.music_switch) {
      DConfig::SetSystemMusic(c.value);
      EXPECT_EQ(DConfig::GetSystemMusic(), c.stored) << c.label;
    } else {
      DConfig::SetSystemAudio(c.value);
      EXPECT_EQ(DConfig::GetSystemAudio(), c.stored) << c.label;
    }
    // The player is told in the window which switch stayed off, and why.
    calls applied = appliers.take();
    bool failed = c.value && !c.running && !c.start_works;
    for (std::string &call : applied) {
      if (call.rfind("tell ", 0) != 0) continue;
      EXPECT_NE(call.find(c.music_switch ? "Music stays off" : "Sound stays off"), std::string::npos) << call;
      EXPECT_NE(call.find(c.unanswered ? "the sound device does not answer" : "could not be started"),
                std::string::npos)
          << call;
      call = "tell";
    }
    EXPECT_EQ(applied, c.expected) << c.label;
    EXPECT_EQ(log.text().find("unable to start audio.  Disabling.", seen) != std::string::npos, failed) << c.label;
  }
  // The switches are the installation's: they are saved with the system configuration.
  krel_client_system_config reread;
  ASSERT_EQ(reread.load_system_config_file("vellmora.cfg"), 1);
  EXPECT_EQ(reread.system_audio_enable, 1);
  EXPECT_EQ(reread.system_music_enable, 0);
}

}  // namespace

// Characters left while the disk is full keep their changes in memory, and the save
// of the autosave and the exits writes them once there is room; each file's failure is
// told once. More characters left than the registry keeps push out the records their
// files hold, not the changed ones.
TEST_F(registry_test, records_left_after_a_failed_save_are_written_by_the_next_save_of_all) {
  recorded_notices notices;
  full_disk disk;
  registry()->select_character("Aldric");
  DConfig::SetDirectionButtonEnable(1);
  registry()->select_character("Brenna");
  DConfig::SetLocalEcho(0);
  registry()->select_character("C0");
  disk.full = false;
  for (size_t i = 1; i <= DConfig::kept_record_limit; ++i)
    registry()->select_character(("C" + std::to_string(i)).c_str());
  disk.full = true;
  EXPECT_EQ(DConfig::SaveChangedCharacterConfigs(), 0);
  EXPECT_EQ(DConfig::SaveChangedCharacterConfigs(), 0);
  EXPECT_FALSE(fs::exists(path_of("Aldric")));
  std::vector<std::string> told;
  for (const std::string &line : notices.lines())
    if (line.find("/char_configs/") != std::string::npos) told.push_back(line);
  const std::string reason = ": No space left on device. They will be saved again when possible.";
  // The two left, and the one in use (a new character, not yet saved).
  const std::string last = "C" + std::to_string(DConfig::kept_record_limit);
  EXPECT_EQ(told, (std::vector<std::string>{"Could not save your settings to " + path_of("Aldric") + reason,
                                            "Could not save your settings to " + path_of("Brenna") + reason,
                                            "Could not save your settings to " + path_of(last) + reason}));

  disk.full = false;
  EXPECT_EQ(DConfig::SaveChangedCharacterConfigs(), 1);
  character_config aldric, brenna;
  ASSERT_EQ(FIXME::fixme_temporary_extract_function("Aldric", &aldric), 1);
  ASSERT_EQ(FIXME::fixme_temporary_extract_function("Brenna", &brenna), 1);
  EXPECT_EQ(aldric.direction_button_enable, 1);
  EXPECT_EQ(brenna.local_echo, 0);
  // Saved: nothing more to write.
  const ino_t aldric_file = inode_of("Aldric");
  EXPECT_EQ(DConfig::SaveChangedCharacterConfigs(), 1);
  EXPECT_EQ(inode_of("Aldric"), aldric_file);
}
