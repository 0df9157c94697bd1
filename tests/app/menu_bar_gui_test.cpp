// The main frame's menu bar in the test program itself: what the menus hold (ids,
// kinds, labels, radio groups, greyed items), the marks ticked from the settings the
// frame starts with, every check and radio item reaching its setter and its mark, the
// map size items following the automap, the log file's format by the chosen file type,
// its failures on a real disk and what it does with links (another user's in a shared
// directory too), pipes, devices, sockets, private files and paths it cannot look at
// at the chosen path, folders named in the desktop's language, Bigger Font's bound as the saved settings read it
// back, the font dialog's answers that cannot be used, and the Preferences menu as a click opens it, read back from the
// screen. The file and font choosers are replaced, so no test waits on a modal dialog; no key directory is given, so
// nothing reaches the network.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/imagpng.h>
#include <wx/menu.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/character_config.h"
#include "app/config_directory.h"
#include "app/dconfig.h"
#include "app/krel_mw.h"
#include "app/krel_mw_menus.h"
#include "app/menu_bar.h"
#include "app/menu_handlers.h"
#include "app/menu_ids.h"
#include "app/system_config.h"
#include "gui_support/picture_file.h"
#include "gui_support/screen_grab.h"
#include "panels/krel_main_ansi_display.h"
#include "runtime/file_open.h"
#include "runtime/string_buffer.h"
#include "support/file_size_limit.h"
#include "support/other_user.h"
#include "support/planted_file.h"
#include "support/run_program.h"
#include "support/scratch_directory.h"
#include "support/shown_text.h"
#include "widgets/command_line_frame.h"
#include "widgets/shared_fonts.h"
#include "widgets/window_test_support.h"

namespace {

using rows = std::vector<std::string>;

// The menus as the player sees them, one row per entry: the menu (and submenu) path,
// the id, the label, the kind, and "grey" for a disabled item.
const rows expected_bar = {
    // File
    "&File|1|&Connect|normal",
    "&File|2|&Disconnect|normal",
    "&File|separator",
    "&File|3|&Save Logfile|normal",
    "&File|separator",
    "&File|6|C&lear Scrollback|normal",
    "&File|separator",
    "&File|4|Save and &Quit|normal",
    // Preferences
    "&Preferences|Layout|submenu",
    "&Preferences>Layout|7|Embedded|radio",
    "&Preferences>Layout|8|Left Top|radio",
    "&Preferences>Layout|9|Left Bottom|radio",
    "&Preferences|separator",
    "&Preferences|Group Display|submenu",
    "&Preferences>Group Display|19|Off|radio",
    "&Preferences>Group Display|21|Vertical|radio",
    "&Preferences>Group Display|20|Horizontal|radio",
    "&Preferences>Group Display|22|Bar Invert|check",
    "&Preferences|14|&Status Bar|check",
    "&Preferences|15|S&ky Bar|check",
    "&Preferences|16|HP Bar|check",
    "&Preferences|18|Enemy HP Bar|check",
    "&Preferences|17|E&xp Bar|check",
    "&Preferences|25|Show &Color Flash Events|check",
    "&Preferences|separator",
    "&Preferences|23|Tabbed &Channel Window|check",
    "&Preferences|24|D&uplicate Channel Sends in Main Window|check",
    "&Preferences|separator",
    "&Preferences|10|&Popup Buttons|check",
    "&Preferences|13|&Function Key Buttons|check",
    "&Preferences|12|&Direction Buttons|check",
    "&Preferences|11|&Hint Buttons|check",
    "&Preferences|26|&Tooltips|check",
    "&Preferences|separator",
    "&Preferences|27|Select &Last Command|check",
    "&Preferences|29|&Enable Local Echo|check",
    "&Preferences|28|Command Separator|check",
    "&Preferences|30|Move Using &Number Pad|check",
    "&Preferences|separator",
    "&Preferences|31|Main Scrollbar|check",
    "&Preferences|32|Locking Scrollback|check",
    "&Preferences|33|Enable URL Linking|check",
    "&Preferences|separator",
    "&Preferences|35|Enable Sounds|check",
    "&Preferences|36|Enable Music|check",
    "&Preferences|separator",
    "&Preferences|37|Use Default Preferences|normal",
    // Themes
    "&Themes|Button Colors|submenu",
    "&Themes>Button Colors|47|Red|radio",
    "&Themes>Button Colors|48|Brown|radio",
    "&Themes>Button Colors|49|Yellow|radio",
    "&Themes>Button Colors|50|YGreen|radio",
    "&Themes>Button Colors|51|Green|radio",
    "&Themes>Button Colors|52|Cyan|radio",
    "&Themes>Button Colors|53|Blue|radio",
    "&Themes>Button Colors|54|Purple|radio",
    "&Themes>Button Colors|55|Grey|radio",
    "&Themes|Background Colors|submenu",
    "&Themes>Background Colors|38|Red|radio",
    "&Themes>Background Colors|39|Brown|radio",
    "&Themes>Background Colors|40|Yellow|radio",
    "&Themes>Background Colors|41|YGreen|radio",
    "&Themes>Background Colors|42|Green|radio",
    "&Themes>Background Colors|43|Cyan|radio",
    "&Themes>Background Colors|44|Blue|radio",
    "&Themes>Background Colors|45|Purple|radio",
    "&Themes>Background Colors|46|Grey|radio",
    "&Themes|Background Styles|submenu",
    "&Themes>Background Styles|56|None|radio",
    "&Themes>Background Styles|57|Solid|radio",
    "&Themes>Background Styles|58|Maze1|radio",
    "&Themes>Background Styles|59|Maze2|radio",
    "&Themes>Background Styles|60|Maze3|radio",
    "&Themes>Background Styles|61|Bubbles|radio",
    "&Themes|62|Default Color/Background|normal",
    "&Themes|separator",
    "&Themes|Font Colors|submenu",
    "&Themes>Font Colors|63|Default|radio",
    "&Themes>Font Colors|64|ZMud Font Colors|radio",
    "&Themes>Font Colors|65|GMud Font Colors|radio",
    "&Themes>Font Colors|66|Bright Font Colors|radio",
    "&Themes|67|Bigger Font|normal",
    "&Themes|68|Smaller Font|normal",
    "&Themes|34|Compact Font|check",
    "&Themes|separator",
    "&Themes|69|Change &Font|normal",
    "&Themes|70|Change &Button/UI Font|normal",
    // Popups
    "&Popups|112|Not Connected|normal|grey",
    // Maps (the automap starts hidden)
    "&Maps|85|&Online Maps|normal",
    "&Maps|separator",
    "&Maps|71|&Automap|check",
    "&Maps|72|Docked Map|check",
    "&Maps|separator",
    "&Maps|73|Big Map|normal|grey",
    "&Maps|74|Medium Map|normal|grey",
    "&Maps|75|Small Map|normal|grey",
    "&Maps|separator",
    "&Maps|76|Increase Map Size|normal|grey",
    "&Maps|77|Decrease Map Size|normal|grey",
    // Online Info
    "Online &Info|81|Vellmora &Web Site|normal",
    "Online &Info|82|Player &Forums|normal",
    "Online &Info|84|&Help Search|normal",
    "Online &Info|separator",
    "Online &Info|85|&Maps|normal",
    "Online &Info|88|&Quests|normal",
    "Online &Info|87|S&pells and Skills|normal",
    "Online &Info|86|&Shops and Stores|normal",
    "Online &Info|separator",
    "Online &Info|90|Game &Rules|normal",
    "Online &Info|91|All &Commands|normal",
    "Online &Info|92|S&ocials|normal",
    "Online &Info|93|F.A.&Q.|normal",
    "Online &Info|separator",
    "Online &Info|94|Recent &Changes|normal",
    // Help
    "&Help|78|&Keyboard Shortcuts|normal",
    "&Help|79|&Basic Commands|normal",
    "&Help|80|&More Commands|normal",
    "&Help|separator",
    "&Help|95|&About|normal",
};

std::string text(const wxString &s) {
  return std::string(s.utf8_str().data());
}

const char *kind_of(const wxMenuItem *item) {
  switch (item->GetKind()) {
    case wxITEM_CHECK:
      return "check";
    case wxITEM_RADIO:
      return "radio";
    default:
      return "normal";
  }
}

void walk(wxMenu *menu, const std::string &path, rows *out, std::vector<wxMenuItem *> *items) {
  for (wxMenuItem *item : menu->GetMenuItems()) {
    // No entry carries a help text or an accelerator.
    EXPECT_TRUE(item->GetHelp().empty()) << path;
    EXPECT_EQ(text(item->GetItemLabel()).find('\t'), std::string::npos) << text(item->GetItemLabel());
    if (item->IsSeparator()) {
      out->push_back(path + "|separator");
    } else if (item->IsSubMenu()) {
      const std::string label = text(item->GetItemLabel());
      out->push_back(path + "|" + label + "|submenu");
      walk(item->GetSubMenu(), path + ">" + label, out, items);
    } else {
      out->push_back(path + "|" + std::to_string(item->GetId()) + "|" + text(item->GetItemLabel()) + "|" +
                     kind_of(item) + (item->IsEnabled() ? "" : "|grey"));
      items->push_back(item);
    }
  }
}

rows menu_rows(wxMenuBar *bar, std::vector<wxMenuItem *> *items = nullptr) {
  rows out;
  std::vector<wxMenuItem *> ignored;
  for (size_t i = 0; i < bar->GetMenuCount(); i++)
    walk(bar->GetMenu(i), text(bar->GetMenuLabel(i)), &out, items ? items : &ignored);
  return out;
}

// Everything the view holds, as text.
std::string text_of(const krel_ansi_display *view) {
  std::string out;
  view->store.for_each_source_run([&](const krel_text_piece &piece, int32_t) { out.append(piece.text, piece.length); });
  return out;
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// What the file chooser answers next.
std::string chosen_path;
int32_t chosen_type = 0;
int chooser_calls = 0;
// The path as the toolkit's file dialog gives it: the file system's name read as UTF-8.
int test_log_file_chooser(wxWindow *, wxString *path, int32_t *file_type) {
  chooser_calls++;
  *path = wxString::FromUTF8(chosen_path);
  *file_type = chosen_type;
  return 1;
}

wxFont chosen_font;
int test_font_chooser(wxWindow *, const wxFont &, wxFont *chosen) {
  *chosen = chosen_font;
  return 1;
}

class menu_bar : public testing::Test {
 protected:
  void SetUp() override {
    setenv("HOME", scratch.path().c_str(), 1);
    setenv("VELLMORA_KEY_DIR", scratch.file("no-keys").c_str(), 1);
    setenv("VELLMORA_GAME_PORT", "1", 1);
    ASSERT_TRUE(getcwd(saved_directory, sizeof saved_directory));
    ASSERT_EQ(chdir(scratch.path().c_str()), 0);
    old_registry = DConfig::replace_instance(new DConfig);
    old_file_chooser = krel_set_log_file_chooser(test_log_file_chooser);
    old_font_chooser = krel_set_font_chooser(test_font_chooser);
    chooser_calls = 0;
  }

  void TearDown() override {
    if (frame) {
      frame->Destroy();
      pump_a_while();
    }
    krel_set_log_file_chooser(old_file_chooser);
    krel_set_font_chooser(old_font_chooser);
    delete DConfig::replace_instance(old_registry);
    ASSERT_EQ(chdir(saved_directory), 0);
  }

  character_config &settings() { return *DConfig::instance()->current_config; }

  void build_frame() {
    frame = new krel_mw(krel_main_frame_title, wxPoint(0, 0), wxSize(984, 728));
    frame->Show(true);
    pump_a_while();
    // The frame's first connection attempt follows its first paint, and ends once the
    // key set's load (beside the window) has failed: no keys here.
    ASSERT_TRUE(pump_until([&] { return !frame->start_pending() && !frame->is_connecting(); }));
  }

  wxMenuItem *item(int32_t id) { return frame->GetMenuBar()->FindItem(id); }
  bool ticked(int32_t id) { return item(id)->IsChecked(); }
  void choose(int32_t id) {
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(frame);
    frame->ProcessWindowEvent(event);
  }
  std::string main_text() const { return text_of(frame->main_ansi_display()); }

  scratch_directory scratch;
  krel_mw *frame = nullptr;
  DConfig *old_registry = nullptr;
  krel_log_file_chooser old_file_chooser = nullptr;
  krel_font_chooser old_font_chooser = nullptr;
  char saved_directory[4096] = {};
};

TEST_F(menu_bar, holds_the_seven_menus_with_their_items_in_order) {
  settings().automap_display = 0;
  build_frame();
  std::vector<wxMenuItem *> items;
  EXPECT_EQ(menu_rows(frame->GetMenuBar(), &items), expected_bar);

  // A radio group is the run of radio items it stands in: ticking any item of a run
  // clears the rest of that run and nothing else.
  for (wxMenuItem *radio : items) {
    if (radio->GetKind() != wxITEM_RADIO) continue;
    radio->Check(true);
    for (wxMenuItem *other : items) {
      if (other == radio || other->GetKind() != wxITEM_RADIO) continue;
      const bool same_run = other->GetMenu() == radio->GetMenu();
      if (same_run) {
        EXPECT_FALSE(other->IsChecked()) << other->GetId() << " after " << radio->GetId();
      }
    }
  }
}

TEST_F(menu_bar, a_popups_reset_leaves_only_the_greyed_placeholder) {
  build_frame();
  wxMenuBar *bar = frame->GetMenuBar();
  wxMenu *popups = bar->GetMenu(krel_popups_menu_index);
  popups->Append(menu_popup_first, "box");
  popups->Append(menu_reset_window_positions, "&Reset Window Positions");
  krel_menu_bar_reset_popups(bar);
  rows shown;
  for (const std::string &row : menu_rows(bar))
    if (row.rfind("&Popups|", 0) == 0) shown.push_back(row);
  EXPECT_EQ(shown, rows{"&Popups|112|Not Connected|normal|grey"});
  EXPECT_EQ(bar->GetMenuCount(), 7u);
  EXPECT_EQ(text(bar->GetMenuLabel(krel_popups_menu_index)), "&Popups");
}

// Menu events that reached the application.
int events_passed_on = 0;
void count_passed_on(wxCommandEvent &) {
  events_passed_on++;
}

// The menu's handler keeps only its own ids: the pop-up manager's entries and the
// placeholder go on (the manager takes its entries; the placeholder reaches the
// application), while a settings item stops at the menu.
TEST_F(menu_bar, ids_the_menu_does_not_own_go_on_to_other_handlers) {
  build_frame();
  events_passed_on = 0;
  // Bound on the application, the handler sees only what the frame's handlers passed on.
  wxTheApp->Bind(wxEVT_MENU, count_passed_on, 1, krel_menu_last_id);
  choose(menu_popups_not_connected);
  choose(menu_popup_first);
  choose(menu_status_bar);
  wxTheApp->Unbind(wxEVT_MENU, count_passed_on, 1, krel_menu_last_id);
  EXPECT_EQ(events_passed_on, 1);
}

TEST_F(menu_bar, starting_marks_follow_the_settings) {
  character_config &c = settings();
  c.current_layout = 1;
  c.group_status_display = 2;
  c.group_status_inverted_bars = 1;
  // Values no item has tick the group's first item.
  c.current_theme = 3;
  c.current_background_theme = 60;
  c.theme_bg_setting = 7;
  c.font_colors_setting = 9;
  c.status_bar = 0;
  c.sky_bar = 1;
  c.exp_display = 0;
  c.compact_mode = 1;
  c.automap_display = 1;
  c.automap_docked = 0;
  krel_client_get_system_config_record()->system_audio_enable = 0;
  build_frame();
  const struct {
    int32_t id;
    bool on;
  } marks[] = {
      {menu_layout_left_top, true},
      {menu_layout_embedded, false},
      {menu_group_horizontal, true},
      {menu_group_off, false},
      {menu_group_bar_invert, true},
      {menu_button_red, true},
      {menu_background_red, false},
      {42, true},
      {menu_style_none, true},
      {menu_style_maze2, false},
      {menu_font_colors_default, true},
      {menu_status_bar, false},
      {menu_sky_bar, true},
      {menu_exp_bar, false},
      {menu_compact_font, true},
      {menu_automap, true},
      {menu_docked_map, false},
      {menu_enable_sounds, false},
  };
  for (const auto &m : marks) EXPECT_EQ(ticked(m.id), m.on) << m.id;
  for (int32_t id : {73, 74, 75, 76, 77}) EXPECT_TRUE(item(id)->IsEnabled()) << id;
}

TEST_F(menu_bar, every_check_item_goes_through_its_setter_and_remarks_the_menu) {
  build_frame();
  const struct {
    int32_t id;
    int32_t (*get)();
  } checks[] = {
      {menu_status_bar, DConfig::GetStatusBar},
      {menu_sky_bar, DConfig::GetSkyBar},
      {menu_hp_bar, DConfig::GetHpbarEnable},
      {menu_enemy_hp_bar, DConfig::GetEnemyHpbarEnable},
      {menu_exp_bar, DConfig::GetExpDisplay},
      {menu_color_flash, DConfig::GetColorflashEnable},
      {menu_channel_window, DConfig::GetChannelWindowEnable},
      {menu_channel_dupe, DConfig::GetChannelWindowDupe},
      {menu_popup_buttons, DConfig::GetPopupDisplay},
      {menu_function_key_buttons, DConfig::GetFkeyButtonDisplay},
      {menu_direction_buttons, DConfig::GetDirectionButtonEnable},
      {menu_hint_buttons, DConfig::GetHintButtonEnable},
      {menu_tooltips, DConfig::GetButtonTooltips},
      {menu_select_last_command, DConfig::GetCmdPushthrough},
      {menu_local_echo, DConfig::GetLocalEcho},
      {menu_command_separator, DConfig::GetCmdSeparator},
      {menu_number_pad, DConfig::GetKeypadWalking},
      {menu_main_scrollbar, DConfig::GetMwScrollbarEnable},
      {menu_locking_scrollback, DConfig::GetLockingScrollbackEnable},
      {menu_url_linking, DConfig::GetUrlHotlinking},
      {menu_group_bar_invert, DConfig::GetGroupStatusInvertedBars},
      {menu_compact_font, DConfig::GetCompactMode},
      {menu_automap, DConfig::GetAutomapDisplay},
      {menu_docked_map, DConfig::GetAutomapDocked},
  };
  for (const auto &c : checks) {
    for (int round = 0; round < 2; round++) {
      const int32_t before = c.get();
      // The synthetic event leaves the mark alone: what the menu shows afterwards is
      // what the setter ticked.
      item(c.id)->Check(before != 0);
      choose(c.id);
      EXPECT_EQ(c.get(), before ? 0 : 1) << c.id;
      EXPECT_EQ(ticked(c.id), before == 0) << c.id;
    }
  }
  // Sound and music: the mark shows the switch as it ended (no audio device here, so
  // switching on may fail and leave it off).
  for (int32_t id : {(int)menu_enable_sounds, (int)menu_enable_music}) {
    choose(id);
    EXPECT_EQ(ticked(id), (id == menu_enable_sounds ? DConfig::GetSystemAudio() : DConfig::GetSystemMusic()) != 0);
  }
}

TEST_F(menu_bar, radio_items_move_the_mark_and_default_colours_leave_blue_red_and_maze2) {
  build_frame();
  choose(menu_style_bubbles);
  EXPECT_EQ(DConfig::GetThemeBgSetting(), 4);
  EXPECT_TRUE(ticked(menu_style_bubbles));
  EXPECT_FALSE(ticked(menu_style_maze2));
  choose(menu_font_colors_zmud);
  EXPECT_EQ(DConfig::GetFontColorsSetting(), 2);
  EXPECT_TRUE(ticked(menu_font_colors_zmud));
  EXPECT_NE(main_text().find("\nFuture text will now use ZMud-style ansi colors.\n"), std::string::npos);
  choose(55);
  choose(46);
  choose(menu_default_color_background);
  EXPECT_TRUE(ticked(53));
  EXPECT_TRUE(ticked(38));
  EXPECT_TRUE(ticked(menu_style_maze2));
  EXPECT_FALSE(ticked(55));
  EXPECT_FALSE(ticked(46));
  choose(menu_layout_embedded);
  EXPECT_EQ(DConfig::GetCurrentLayout(), 0);
  EXPECT_TRUE(ticked(menu_layout_embedded));
}

TEST_F(menu_bar, default_preferences_retick_every_mark) {
  build_frame();
  choose(menu_status_bar);
  choose(menu_local_echo);
  choose(menu_layout_embedded);
  ASSERT_FALSE(ticked(menu_status_bar));
  choose(menu_use_default_preferences);
  EXPECT_EQ(DConfig::GetStatusBar(), 1);
  EXPECT_EQ(DConfig::GetLocalEcho(), 1);
  EXPECT_TRUE(ticked(menu_status_bar));
  EXPECT_TRUE(ticked(menu_local_echo));
  EXPECT_TRUE(ticked(menu_layout_group.find_or_first(DConfig::GetCurrentLayout()).id));
}

TEST_F(menu_bar, map_size_items_are_greyed_while_the_automap_is_hidden) {
  settings().automap_display = 0;
  build_frame();
  for (int32_t id : {73, 74, 75, 76, 77}) EXPECT_FALSE(item(id)->IsEnabled()) << id;
  choose(menu_automap);
  for (int32_t id : {73, 74, 75, 76, 77}) EXPECT_TRUE(item(id)->IsEnabled()) << id;
  choose(menu_automap);
  for (int32_t id : {73, 74, 75, 76, 77}) EXPECT_FALSE(item(id)->IsEnabled()) << id;
  // Docking a hidden map shows it and toggles the docking at once.
  const int32_t docked = DConfig::GetAutomapDocked();
  choose(menu_docked_map);
  EXPECT_EQ(DConfig::GetAutomapDisplay(), 1);
  EXPECT_EQ(DConfig::GetAutomapDocked(), docked ? 0 : 1);
  EXPECT_TRUE(ticked(menu_automap));
  EXPECT_TRUE(item(73)->IsEnabled());
}

TEST_F(menu_bar, save_logfile_writes_the_format_of_the_chosen_file_type) {
  build_frame();
  frame->write_main_display("\nthe goblin hits you.\n");
  const std::string as_text = scratch.file("x.html");
  chosen_path = as_text;
  chosen_type = 1;
  choose(menu_file_save_logfile);
  EXPECT_EQ(chooser_calls, 1);
  const std::string plain = read_file(as_text);
  EXPECT_NE(plain.find("the goblin hits you."), std::string::npos) << plain;
  EXPECT_EQ(plain.find("<html"), std::string::npos) << plain;
  // The confirmation comes after the log, so the log does not hold it.
  EXPECT_EQ(plain.find("log saved"), std::string::npos) << plain;
  EXPECT_NE(main_text().find("\n\nPlain text log saved to file '" + as_shown(as_text) + "'.\n\n"), std::string::npos);

  const std::string as_html = scratch.file("y.txt");
  chosen_path = as_html;
  chosen_type = 0;
  choose(menu_file_save_logfile);
  const std::string html = read_file(as_html);
  EXPECT_NE(html.find("<html"), std::string::npos) << html;
  EXPECT_NE(html.find("the goblin hits you."), std::string::npos) << html;
  EXPECT_NE(main_text().find("\n\nHTML log saved to file '" + as_shown(as_html) + "'.\n\n"), std::string::npos);
}

TEST_F(menu_bar, a_log_that_cannot_be_written_is_reported_and_the_old_file_stays) {
  build_frame();
  frame->write_main_display(std::string(20000, 'x').c_str());
  // A directory where the file should be.
  const std::string directory = scratch.file("logs");
  ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
  chosen_path = directory;
  chosen_type = 1;
  choose(menu_file_save_logfile);
  EXPECT_NE(
      main_text().find("\n\nError - unable to open file '" + as_shown(directory) + "'.\nLogfile was not saved!\n\n"),
      std::string::npos)
      << main_text();
  // A directory that does not exist: the file cannot be opened either.
  chosen_path = scratch.file("missing/log.txt");
  choose(menu_file_save_logfile);
  EXPECT_NE(
      main_text().find("\n\nError - unable to open file '" + as_shown(chosen_path) + "'.\nLogfile was not saved!\n\n"),
      std::string::npos)
      << main_text();
  struct stat st;
  ASSERT_EQ(stat(directory.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));

  // A full disk: the old log stays as it was.
  const std::string path = scratch.file("old.txt");
  std::ofstream(path) << "old log";
  chosen_path = path;
  {
    file_size_limit limit(4096);
    choose(menu_file_save_logfile);
  }
  EXPECT_EQ(read_file(path), "old log");
  EXPECT_NE(main_text().find("\n\nError - unable to write file '" + as_shown(path) + "'.\nLogfile was not saved!\n\n"),
            std::string::npos);
  EXPECT_EQ(main_text().find("log saved to file"), std::string::npos);
}

// What stands at the path the player chose for the log.
enum class log_target { link_to_file, fifo, device, socket, private_file };

struct log_target_case {
  const char *name;
  log_target what;
  // What the main display says after the path; null: the log was saved.
  const char *refusal;
};

const log_target_case log_target_cases[] = {
    {"link to a file", log_target::link_to_file, nullptr},
    {"fifo", log_target::fifo, "' is a named pipe, not a regular file.\nLogfile was not saved!\n\n"},
    {"device", log_target::device, "' is a device, not a regular file.\nLogfile was not saved!\n\n"},
    {"socket", log_target::socket, "' is a socket, not a regular file.\nLogfile was not saved!\n\n"},
    {"private file", log_target::private_file, nullptr},
};

planted_file_kind node_kind_of(log_target what) {
  return what == log_target::fifo     ? planted_file_kind::fifo
         : what == log_target::device ? planted_file_kind::device
                                      : planted_file_kind::socket;
}

// A link is written through (the file it names gets the log, the link stays); a named
// pipe, a device or a socket is left as it was, never opened, and the refusal says what
// stands there; a private file stays private.
TEST_F(menu_bar, save_logfile_over_links_nodes_and_private_files) {
  build_frame();
  frame->write_main_display("\nthe goblin hits you.\n");
  const mode_t saved_mask = umask(022);
  chosen_type = 1;
  std::string skipped;
  for (const log_target_case &c : log_target_cases) {
    SCOPED_TRACE(c.name);
    const std::string directory = scratch.file(c.name);
    ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
    chosen_path = directory + "/log.txt";
    std::unique_ptr<planted_file> node;
    if (c.what == log_target::link_to_file) {
      std::ofstream(directory + "/real.txt") << "old log";
      ASSERT_EQ(symlink("real.txt", chosen_path.c_str()), 0);
    } else if (c.what == log_target::private_file) {
      std::ofstream(chosen_path) << "old log";
      ASSERT_EQ(chmod(chosen_path.c_str(), 0600), 0);
    } else {
      node = std::make_unique<planted_file>(chosen_path, node_kind_of(c.what));
      if (node->needs_privilege()) {
        skipped += std::string(skipped.empty() ? "" : ", ") + c.name;
        continue;
      }
      if (!node->made()) {
        ADD_FAILURE() << node->why();
        continue;
      }
    }
    const size_t shown = main_text().size();
    choose(menu_file_save_logfile);
    const std::string said = main_text().substr(shown);
    if (c.refusal) {
      EXPECT_EQ(said, "\n\nError - '" + as_shown(chosen_path) + c.refusal);
      EXPECT_TRUE(node->unchanged());
      continue;
    }
    EXPECT_EQ(said, "\n\nPlain text log saved to file '" + as_shown(chosen_path) + "'.\n\n");
    const std::string file = c.what == log_target::link_to_file ? directory + "/real.txt" : chosen_path;
    EXPECT_NE(read_file(file).find("the goblin hits you."), std::string::npos);
    struct stat st;
    ASSERT_EQ(lstat(chosen_path.c_str(), &st), 0);
    if (c.what == log_target::link_to_file) {
      EXPECT_TRUE(S_ISLNK(st.st_mode));
      std::error_code error;
      EXPECT_EQ(std::filesystem::read_symlink(chosen_path, error), "real.txt");
    } else {
      EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
  }
  umask(saved_mask);
  if (!skipped.empty()) GTEST_SKIP() << "rows not run (making a device node needs root): " << skipped;
}

// Links in a sticky directory open to all (as /tmp is), toward the player's private
// notes: one that another user made, at the last name or leading to the notes'
// directory, is not followed: the window says the file cannot be opened, and the notes,
// their mode and the link stay as they were. The player's own link and the directory
// owner's are written through.
enum class link_maker { player, other_user, directory_owner };

struct planted_link_case {
  const char *name;
  const char *link;  // in "shared"
  const char *held;  // under the scratch directory's "notes" folder
  link_maker by;
  const char *chosen;  // the path chosen, under "shared"
  bool saved;
};

const planted_link_case planted_link_cases[] = {
    {"another user's link to the notes", "log.html", "notes/notes.txt", link_maker::other_user, "log.html", false},
    {"another user's link to their directory", "x", "notes", link_maker::other_user, "x/notes.txt", false},
    {"the player's own link to their directory", "mine", "notes", link_maker::player, "mine/notes.txt", true},
    {"the directory owner's link to their directory", "owners", "notes", link_maker::directory_owner,
     "owners/notes.txt", true},
};

TEST_F(menu_bar, save_logfile_follows_a_shared_directory_link_only_from_the_player_or_its_owner) {
  if (!can_act_as_other_users()) GTEST_SKIP() << "making a link as another user needs root";
  build_frame();
  frame->write_main_display("\nthe goblin hits you.\n");
  constexpr uid_t shared_owner = 4321;
  chosen_type = 0;
  for (const planted_link_case &c : planted_link_cases) {
    SCOPED_TRACE(c.name);
    const std::string directory = scratch.file(std::to_string(&c - planted_link_cases));
    ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
    const std::string notes = directory + "/notes";
    const std::string shared = directory + "/shared";
    ASSERT_EQ(mkdir(notes.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(chown(shared.c_str(), shared_owner, shared_owner), 0);
    const std::string private_file = notes + "/notes.txt";
    std::ofstream(private_file) << "my private notes";
    ASSERT_EQ(chmod(private_file.c_str(), 0600), 0);
    const std::string link = shared + "/" + c.link;
    const std::string held = directory + "/" + c.held;
    if (c.by == link_maker::player) {
      ASSERT_EQ(symlink(held.c_str(), link.c_str()), 0);
    } else {
      ASSERT_TRUE(make_link_as(c.by == link_maker::other_user ? nobody_user : shared_owner, held, link));
    }
    chosen_path = shared + "/" + c.chosen;
    const size_t shown = main_text().size();
    choose(menu_file_save_logfile);
    const std::string said = main_text().substr(shown);
    if (c.saved) {
      EXPECT_EQ(said, "\n\nHTML log saved to file '" + as_shown(chosen_path) + "'.\n\n");
      EXPECT_NE(read_file(private_file).find("the goblin hits you."), std::string::npos);
    } else {
      EXPECT_EQ(said, "\n\nError - unable to open file '" + as_shown(chosen_path) + "'.\nLogfile was not saved!\n\n");
      EXPECT_EQ(read_file(private_file), "my private notes");
    }
    struct stat st;
    ASSERT_EQ(stat(private_file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    std::error_code error;
    EXPECT_EQ(std::filesystem::read_symlink(link, error), held);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(shared), std::filesystem::directory_iterator()), 1);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(notes), std::filesystem::directory_iterator()), 1);
  }
}

// The names krel_fopen was asked for under one directory while recording.
std::string recorded_under;
std::vector<std::string> opened_names;
FILE *recording_open(const char *path, const char *mode) {
  if (std::string(path).rfind(recorded_under, 0) == 0) opened_names.push_back(path);
  return fopen(path, mode);
}

// What stands in the way of looking at the chosen path, with the path it makes under a
// directory of its own.
struct unseen_target_case {
  const char *name;
  std::string (*make)(const std::string &directory);
};

const unseen_target_case unseen_target_cases[] = {
    {"a name longer than the system takes",
     [](const std::string &directory) { return directory + "/" + std::string(300, 'n') + ".txt"; }},
    // Every link counts, those in the middle of a path too: the look-up of "log" goes
    // through 41 links, one more than the system follows in one name, while the file
    // it names, "l40/log.txt", takes 40.
    {"more links than the system follows in one name",
     [](const std::string &directory) {
       mkdir((directory + "/d").c_str(), 0700);
       std::string previous = "d";
       for (int i = 1; i <= 40; i++) {
         const std::string link = "l" + std::to_string(i);
         symlink(previous.c_str(), (directory + "/" + link).c_str());
         previous = link;
       }
       symlink("l40/log.txt", (directory + "/log").c_str());
       return directory + "/log";
     }},
};

// A look at the chosen path that fails for any reason but "no such file" leaves unknown
// what the log would be written into: the save is refused before anything is opened.
TEST_F(menu_bar, save_logfile_refuses_a_path_it_cannot_look_at) {
  build_frame();
  frame->write_main_display("\nthe goblin hits you.\n");
  chosen_type = 1;
  for (const unseen_target_case &c : unseen_target_cases) {
    SCOPED_TRACE(c.name);
    const std::string directory = scratch.file(std::to_string(&c - unseen_target_cases));
    ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
    chosen_path = c.make(directory);
    struct stat st;
    ASSERT_NE(stat(chosen_path.c_str(), &st), 0);
    ASSERT_NE(errno, ENOENT);
    recorded_under = directory;
    opened_names.clear();
    krel_set_fopen_hook(recording_open);
    const size_t shown = main_text().size();
    choose(menu_file_save_logfile);
    krel_set_fopen_hook(nullptr);
    EXPECT_EQ(main_text().substr(shown),
              "\n\nError - unable to open file '" + as_shown(chosen_path) + "'.\nLogfile was not saved!\n\n");
    EXPECT_EQ(opened_names, std::vector<std::string>{});
    EXPECT_EQ(std::filesystem::exists(directory + "/d/log.txt"), false);
  }
}

// Every name under directory, relative to it, with its bytes as the file system holds
// them.
std::set<std::string> names_under(const std::string &directory) {
  std::set<std::string> names;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(directory))
    names.insert(entry.path().lexically_relative(directory).native());
  return names;
}

// The player's folders are named in the desktop's language: the log lands in the folder
// chosen, under the name the file system holds (UTF-8, whatever the locale), never in an
// ASCII look-alike, whose file keeps its bytes. The main display draws ASCII alone: it
// names the file folded.
struct named_path_case {
  const char *name;
  const char *folder;      // made, empty, under the case's directory
  const char *chosen;      // the file chosen, under the case's directory
  const char *look_alike;  // a file of the player's under the case's directory, or null
  const char *shown;       // what the confirmation names, under the case's directory
};

const named_path_case named_path_cases[] = {
    {"an accented folder and file", "Téléchargements", "Téléchargements/log-ü.html", nullptr,
     "Telechargements/log-ue.html"},
    {"an ASCII look-alike beside the folder", "Téléchargements", "Téléchargements/notes.txt",
     "Telechargements/notes.txt", "Telechargements/notes.txt"},
    {"a folder in another script", "Загрузки", "Загрузки/log.html", nullptr, "......../log.html"},
};

TEST_F(menu_bar, save_logfile_writes_the_folder_and_file_the_player_named) {
  build_frame();
  frame->write_main_display("\nthe goblin hits you.\n");
  chosen_type = 0;
  for (const named_path_case &c : named_path_cases) {
    SCOPED_TRACE(c.name);
    const std::string directory = scratch.file(std::to_string(&c - named_path_cases));
    ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((directory + "/" + c.folder).c_str(), 0700), 0);
    std::set<std::string> expected = {c.folder, c.chosen};
    if (c.look_alike) {
      const std::string look_alike = directory + "/" + c.look_alike;
      std::filesystem::create_directories(std::filesystem::path(look_alike).parent_path());
      std::ofstream(look_alike) << "my notes";
      const std::string relative(c.look_alike);
      expected.insert({relative.substr(0, relative.find('/')), relative});
    }
    chosen_path = directory + "/" + c.chosen;
    const size_t shown = main_text().size();
    choose(menu_file_save_logfile);
    EXPECT_EQ(main_text().substr(shown),
              "\n\nHTML log saved to file '" + as_shown(directory) + "/" + c.shown + "'.\n\n");
    EXPECT_NE(read_file(chosen_path).find("the goblin hits you."), std::string::npos);
    if (c.look_alike) {
      EXPECT_EQ(read_file(directory + "/" + c.look_alike), "my notes");
    }
    EXPECT_EQ(names_under(directory), expected);
  }
}

// Bigger Font pressed past the largest size a character's settings hold stops there, so
// the font description and the size read back from the saved settings agree.
TEST_F(menu_bar, bigger_font_stops_at_the_largest_stored_size) {
  ASSERT_EQ(krel_client_set_up_config_directory("Vellmora"), 1);
  build_frame();
  const int start = get_display_font_size();
  const int largest = character_config_font_size_range.high;
  set_display_font_size(largest - 2);
  for (int i = 0; i < 4; i++) choose(menu_bigger_font);
  EXPECT_EQ(get_display_font_size(), largest);
  settings().set_name("Tester");
  ASSERT_EQ(settings().save_config_xml(), 1);
  character_config loaded;
  ASSERT_EQ(FIXME::fixme_temporary_extract_function("Tester", &loaded), 1);
  EXPECT_EQ(loaded.font_size, largest);
  ASSERT_NE(loaded.font, nullptr);
  wxFont described;
  ASSERT_TRUE(described.SetNativeFontInfo(wxString::FromAscii(loaded.font))) << loaded.font;
  EXPECT_EQ(described.GetPointSize(), loaded.font_size) << loaded.font;
  set_display_font_size(start);
}

TEST_F(menu_bar, clear_scrollback_leaves_only_its_notice) {
  build_frame();
  frame->write_main_display("\nolder text\n");
  choose(menu_file_clear_scrollback);
  EXPECT_EQ(main_text().find("older text"), std::string::npos);
  EXPECT_NE(main_text().find("\nScrollback cleared.\n"), std::string::npos);
}

TEST_F(menu_bar, connection_items_answer_in_the_main_display_when_disconnected) {
  build_frame();
  choose(menu_file_disconnect);
  EXPECT_NE(main_text().find("\nYou are not connected to the server.\n"), std::string::npos) << main_text();
  // Connect makes a new attempt (which stops at once here: no keys).
  const size_t attempts = main_text().rfind("Connecting to server...");
  choose(menu_file_connect);
  EXPECT_GT(main_text().rfind("Connecting to server..."), attempts) << main_text();
  ASSERT_TRUE(pump_until([&] { return !frame->is_connecting(); }));
  // Disconnected, Save and Quit starts the shutdown countdown without a dialog.
  EXPECT_EQ(frame->shutdown_countdown(), 0);
  choose(menu_file_save_and_quit);
  EXPECT_EQ(frame->shutdown_countdown(), krel_shutdown_ticks);
}

TEST_F(menu_bar, font_items_change_and_store_the_display_font) {
  build_frame();
  const int start = get_display_font_size();
  choose(menu_bigger_font);
  EXPECT_EQ(get_display_font_size(), start + 1);
  EXPECT_EQ(DConfig::GetFontSize(), start + 1);
  set_display_font_size(3);
  choose(menu_smaller_font);
  EXPECT_EQ(get_display_font_size(), 3);
  set_display_font_size(4);
  choose(menu_smaller_font);
  EXPECT_EQ(get_display_font_size(), 3);
  EXPECT_EQ(DConfig::GetFontSize(), 3);

  chosen_font = wxFont(wxFontInfo(13).Family(wxFONTFAMILY_TELETYPE));
  choose(menu_change_font);
  EXPECT_EQ(get_display_font_size(), 13);
  EXPECT_EQ(DConfig::GetFontSize(), 13);
  chosen_font = wxFont(wxFontInfo(11).Family(wxFONTFAMILY_SWISS));
  choose(menu_change_button_font);
  EXPECT_EQ(get_button_font_size(), 11);
  EXPECT_EQ(DConfig::GetButtonFontSize(), 11);

  // The command line's keys take the same steps.
  krel_command_frame()->font_bigger();
  EXPECT_EQ(get_display_font_size(), 14);
  EXPECT_EQ(DConfig::GetFontSize(), 14);
  DConfig::SetInputHeight(30);
  krel_command_frame()->shrink_input_height();
  EXPECT_EQ(DConfig::GetInputHeight(), 24);
  DConfig::SetChannelWindowHeight(78);
  krel_command_frame()->grow_channel_window();
  EXPECT_EQ(DConfig::GetChannelWindowHeight(), 80);
  set_display_font_size(start);
}

// The fonts as the program holds them: the two fonts, the settings in memory, and the
// settings as saved and read back.
rows font_state(character_config &settings) {
  EXPECT_EQ(settings.save_config_xml(), 1);
  character_config saved;
  EXPECT_EQ(FIXME::fixme_temporary_extract_function(settings.name, &saved), 1);
  const auto named = [](const char *description, int32_t size) {
    return std::string(description ? description : "(none)") + " / " + std::to_string(size);
  };
  return {"display " + text(get_display_font().GetNativeFontInfoDesc()),
          "button " + text(get_button_font().GetNativeFontInfoDesc()),
          "settings " + named(DConfig::GetFont(), DConfig::GetFontSize()),
          "settings button " + named(DConfig::GetButtonFont(), DConfig::GetButtonFontSize()),
          "saved " + named(saved.font, saved.font_size),
          "saved button " + named(saved.button_font, saved.button_font_lsize)};
}

wxFont teletype_of_size(double points) {
  wxFont font(wxFontInfo(12).Family(wxFONTFAMILY_TELETYPE));
  font.SetFractionalPointSize(points);
  return font;
}

// The font dialog can close as if a font was chosen when none was: a Return taken before
// its search matched a font gives back "Sans" at size 0. That answer, and every other
// font that cannot be shown and stored as it is, leaves both fonts and the saved
// settings as they were, as a cancelled dialog does; a font that can be used is taken
// and stored, at the smallest and the largest size the settings hold too. A size that
// the dialog offers and the settings cannot hold is told in the main display, with the
// sizes they can; no other answer says anything there.
TEST_F(menu_bar, font_dialog_answers_that_cannot_be_used_change_nothing) {
  ASSERT_EQ(krel_client_set_up_config_directory("Vellmora"), 1);
  build_frame();
  settings().set_name("Tester");
  const wxFont display_start = get_display_font();
  const wxFont button_start = get_button_font();
  const wxFont display_before(wxFontInfo(13).Family(wxFONTFAMILY_TELETYPE));
  const wxFont button_before(wxFontInfo(11).Family(wxFONTFAMILY_SWISS));
  const auto start_from_known_fonts = [&] {
    set_display_font(display_before);
    DConfig::instance()->store_display_font(get_display_font());
    set_button_font(button_before);
    DConfig::instance()->store_button_font(get_button_font());
  };
  static_assert(character_config_font_size_range.low == character_config_button_font_size_range.low);
  static_assert(character_config_font_size_range.high == character_config_button_font_size_range.high);
  constexpr int smallest = character_config_font_size_range.low;
  constexpr int largest = character_config_font_size_range.high;
  // What the main display says of a refused size: the size, and the settings' range.
  const auto refusal = [&](const std::string &size) {
    return "\nThe font size " + size + " cannot be used: choose a size from " + std::to_string(smallest) + " to " +
           std::to_string(largest) + ". The font stays as it was.\n";
  };
  const auto said = [&](const std::string &before) {
    const std::string now = main_text();
    return now.size() >= before.size() ? now.substr(before.size()) : now;
  };
  const struct {
    const char *what;
    wxFont (*answer)();
    // The size as the main display names it; null: nothing is said.
    const char *refused_size;
  } unusable[] = {
      {"no font", [] { return wxFont(); }, nullptr},
      {"a font the toolkit made invalid",
       [] {
         wxFont font(wxFontInfo(12).Family(wxFONTFAMILY_TELETYPE));
         font.SetFaceName("");
         return font;
       },
       nullptr},
      {"the answer to a Return before the search matched",
       [] {
         wxFont font(wxFontInfo(12).FaceName("Sans"));
         font.SetPointSize(0);
         return font;
       },
       nullptr},
      {"a blank face", [] { return wxFont(wxFontInfo(12).FaceName("  ")); }, nullptr},
      {"size 0", [] { return teletype_of_size(0); }, nullptr},
      {"below one point", [] { return teletype_of_size(0.4); }, "0.4"},
      {"size 1, which the dialog offers", [] { return teletype_of_size(1); }, "1"},
      {"below the smallest size the settings hold", [] { return teletype_of_size(smallest - 0.5); }, "1.5"},
      {"above the largest size the settings hold", [] { return teletype_of_size(largest + 1); }, "151"},
      {"far above the largest size", [] { return teletype_of_size(1000.25); }, "1000.25"},
  };
  for (const int32_t id : {menu_change_font, menu_change_button_font}) {
    for (const auto &c : unusable) {
      SCOPED_TRACE(std::string(c.what) + ", menu id " + std::to_string(id));
      start_from_known_fonts();
      const rows before = font_state(settings());
      const std::string shown = main_text();
      chosen_font = c.answer();
      choose(id);
      EXPECT_EQ(font_state(settings()), before);
      const std::string added = said(shown);
      if (c.refused_size) {
        // Said once.
        const std::string word = refusal(c.refused_size);
        const size_t at = added.find(word);
        EXPECT_NE(at, std::string::npos) << added;
        EXPECT_EQ(added.find("cannot be used", at == std::string::npos ? 0 : at + word.size()), std::string::npos)
            << added;
      } else {
        EXPECT_EQ(added.find("cannot be used"), std::string::npos) << added;
      }
    }
  }

  const struct {
    int32_t id;
    double points;
  } usable[] = {
      {menu_change_font, 17},       {menu_change_font, smallest},        {menu_change_font, largest},
      {menu_change_button_font, 9}, {menu_change_button_font, smallest}, {menu_change_button_font, largest},
  };
  for (const auto &c : usable) {
    SCOPED_TRACE(std::to_string(c.points) + " points, menu id " + std::to_string(c.id));
    start_from_known_fonts();
    rows expected = font_state(settings());
    chosen_font = teletype_of_size(c.points);
    const std::string chosen = text(chosen_font.GetNativeFontInfoDesc());
    const std::string stored = chosen + " / " + std::to_string((int)c.points);
    const bool display = c.id == menu_change_font;
    expected[display ? 0 : 1] = (display ? "display " : "button ") + chosen;
    expected[display ? 2 : 3] = (display ? "settings " : "settings button ") + stored;
    expected[display ? 4 : 5] = (display ? "saved " : "saved button ") + stored;
    const std::string shown = main_text();
    choose(c.id);
    EXPECT_EQ(font_state(settings()), expected);
    EXPECT_EQ(said(shown).find("cannot be used"), std::string::npos) << said(shown);
  }
  set_display_font(display_start);
  set_button_font(button_start);
}

// What the mark column of one drawn menu entry shows.
enum class mark_look { none, empty_box, ticked_box };

const char *name_of(mark_look look) {
  switch (look) {
    case mark_look::empty_box:
      return "empty box";
    case mark_look::ticked_box:
      return "ticked box";
    default:
      return "no mark";
  }
}

int lightness(const wxImage &image, int x, int y) {
  return (image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y)) / 3;
}

// Ink: anything drawn on the menu's light background (text, a box's outline, a tick);
// dark: the text and the tick, not the outline.
constexpr int ink_below = 200;
constexpr int dark_below = 128;
// The right end holds a submenu's arrow, not the entry's label.
constexpr int arrow_room = 30;

bool row_has_ink(const wxImage &menu, int y, int right) {
  for (int x = 0; x < right; ++x) {
    if (lightness(menu, x, y) < ink_below) return true;
  }
  return false;
}

// The mark in columns [0, label_left) of the rows [top, bottom]: no ink, a box whose
// inside is empty, or a box with a dark tick inside.
mark_look mark_in(const wxImage &menu, int top, int bottom, int label_left) {
  int left = label_left, right = -1, upper = bottom + 1, lower = top - 1;
  for (int y = top; y <= bottom; ++y)
    for (int x = 0; x < label_left; ++x) {
      if (lightness(menu, x, y) >= ink_below) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      upper = std::min(upper, y);
      lower = std::max(lower, y);
    }
  if (right < 0) return mark_look::none;
  for (int y = upper + 3; y <= lower - 3; ++y)
    for (int x = left + 3; x <= right - 3; ++x) {
      if (lightness(menu, x, y) < dark_below) return mark_look::ticked_box;
    }
  return mark_look::empty_box;
}

// Width of the menu window's border, left out of its picture.
constexpr int menu_border = 2;

// The entries of a menu as drawn, top down: each band of rows with ink is one entry (the
// separators are too light to count). The first entry has no mark, so its text's left
// edge is where the labels start.
std::vector<mark_look> drawn_marks(const wxImage &window) {
  const wxImage menu = window.GetSubImage(
      wxRect(menu_border, menu_border, window.GetWidth() - 2 * menu_border, window.GetHeight() - 2 * menu_border));
  const int right = menu.GetWidth() - arrow_room;
  std::vector<std::pair<int, int>> bands;
  for (int y = 0; y < menu.GetHeight(); ++y) {
    if (!row_has_ink(menu, y, right)) continue;
    if (bands.empty() || bands.back().second != y - 1)
      bands.emplace_back(y, y);
    else
      bands.back().second = y;
  }
  std::vector<mark_look> marks;
  if (bands.empty()) return marks;
  int label_left = right;
  for (int y = bands[0].first; y <= bands[0].second; ++y)
    for (int x = 0; x < right; ++x) {
      if (lightness(menu, x, y) < ink_below) label_left = std::min(label_left, x);
    }
  for (const auto &band : bands) marks.push_back(mark_in(menu, band.first, band.second, label_left - 2));
  return marks;
}

// What the menu's entries should show: a box for each check item, ticked when checked.
std::vector<mark_look> expected_marks(wxMenu *menu) {
  std::vector<mark_look> marks;
  for (wxMenuItem *item : menu->GetMenuItems()) {
    if (item->IsSeparator()) continue;
    if (!item->IsCheckable())
      marks.push_back(mark_look::none);
    else
      marks.push_back(item->IsChecked() ? mark_look::ticked_box : mark_look::empty_box);
  }
  return marks;
}

std::string names_of(const std::vector<mark_look> &marks) {
  std::string out;
  for (mark_look look : marks) out += std::string(name_of(look)) + ", ";
  return out;
}

// A real click on the menu bar's title opens the Preferences menu under it, and the open
// menu shows every entry with the mark of its setting: the test reads the drawn menu
// back from the X server, entry by entry, after turning one setting off.
TEST_F(menu_bar, the_open_preferences_menu_shows_every_entry_with_the_tick_of_its_setting) {
  build_frame();
  choose(menu_sky_bar);
  ASSERT_FALSE(ticked(menu_sky_bar));
  frame->Raise();
  pump_a_while();
  wxMenuBar *bar = frame->GetMenuBar();
  wxMenu *preferences = bar->GetMenu(bar->FindMenu("Preferences"));
  const std::vector<wxRect> before = override_redirect_windows();
  const wxPoint at = bar->ClientToScreen(wxPoint(70, bar->GetSize().GetHeight() / 2));
  ASSERT_EQ(run_program({"xdotool", "mousemove", std::to_string(at.x), std::to_string(at.y), "click", "1"}).status, 0);
  std::vector<wxRect> opened;
  pump_until([&] {
    opened.clear();
    for (const wxRect &window : override_redirect_windows())
      if (std::find(before.begin(), before.end(), window) == before.end()) opened.push_back(window);
    return opened.size() == 1;
  });
  pump_a_while();
  const wxPoint origin = frame->GetScreenPosition();
  wxImage shot = grab_screen(wxRect(origin, frame->GetSize()));
  wxImage menu = opened.size() == 1 ? grab_screen(opened[0]) : wxImage();
  run_program({"xdotool", "key", "Escape"});
  pump_a_while();
  wxImage::AddHandler(new wxPNGHandler);
  EXPECT_TRUE(save_png(shot, artefact_path("menu_bar_preferences_open.png")));
  ASSERT_EQ(opened.size(), 1u) << "one menu window opens";
  EXPECT_TRUE(save_png(menu, artefact_path("menu_bar_preferences_menu.png")));
  SCOPED_TRACE("menu window at " + std::to_string(opened[0].x) + "," + std::to_string(opened[0].y) + " size " +
               std::to_string(opened[0].width) + "x" + std::to_string(opened[0].height));
  // Under its title, below the bar.
  EXPECT_LE(opened[0].GetLeft(), at.x);
  EXPECT_GE(opened[0].GetRight(), at.x);
  EXPECT_GE(opened[0].GetTop(), bar->ClientToScreen(wxPoint(0, bar->GetSize().GetHeight())).y - 2);

  const std::vector<mark_look> drawn = drawn_marks(menu);
  const std::vector<mark_look> expected = expected_marks(preferences);
  EXPECT_EQ(drawn, expected) << "drawn: " << names_of(drawn) << "\nexpected: " << names_of(expected);
  // Layout, Group Display, Status Bar, Sky Bar: the setting turned off shows an empty box.
  ASSERT_GE(drawn.size(), 4u);
  EXPECT_EQ(drawn[2], mark_look::ticked_box);
  EXPECT_EQ(drawn[3], mark_look::empty_box);
}

}  // namespace
