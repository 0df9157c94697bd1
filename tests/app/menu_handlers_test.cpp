// The menu handlers over a fresh settings registry, with the frame and the settings
// appliers replaced by recorders that write every call into one list, in order: each
// check item stores the inverse of its setting through its setter (which re-ticks the
// item), each radio item stores its value, and the handlers with logic of their own
// (connection state, quit and disconnect, the log file, the automap, the sizes the
// keyboard changes) make the calls the table of each case lists.

#include "app/menu_handlers.h"

#include <gtest/gtest.h>
#include <wx/string.h>

#include <cstdlib>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "app/character_config.h"
#include "app/config_directory.h"
#include "app/dconfig.h"
#include "app/menu_bar.h"
#include "app/menu_frame.h"
#include "app/menu_ids.h"
#include "app/recording_settings_appliers.h"
#include "app/system_config.h"
#include "runtime/string_buffer.h"
#include "support/scratch_directory.h"

namespace {

using calls = std::vector<std::string>;

// Stands in for the real frame in two ways: questions about state are answered from the public
// fields below, which a test sets before it runs an item, and actions append one string to the
// shared call list. Some actions also answer, from those fields or with a fixed value.
class recording_menu_frame final : public krel_menu_frame {
 public:
  // The list is borrowed, not owned, and must outlive the frame. It is the same list the settings
  // appliers write to, which is what lets a test compare the order of frame calls and setting
  // changes together.
  explicit recording_menu_frame(calls *out) : out(out) {}

  // The three state queries leave no entry in the list, so an expected list says nothing of how
  // often, or in what order, a handler asks them.
  int is_connected() override { return connected; }
  int is_connecting() override { return connecting; }
  int32_t login_state() override { return login; }
  void run_client_line(const char *line) override { note(std::string("line ") + line); }
  void disconnect_now() override { note("disconnect"); }
  void system_shutdown_handler() override { note("shutdown"); }
  void begin_client_message() override { note("begin_message"); }
  void write_main_display(const char *text) override { note(std::string("write ") + text); }
  void show_client_message(const char *text) override { note(std::string("message ") + text); }
  void refresh_main_display() override { note("refresh"); }
  void follow_newest() override { note("follow_newest"); }
  void clear_main_display() override { note("clear_main"); }
  // The html flag picks the recorded word, so a test sees which format was requested as well as
  // the path. The result comes from save_works whatever the path is; nothing is written to disk.
  int save_main_log(const char *path, int html) override {
    note(std::string(html ? "save_html " : "save_text ") + path);
    return save_works;
  }
  void clear_channel_window() override { note("clear_channels"); }
  void request_relayout() override { note("relayout"); }
  void relayout() override { note("relayout_now"); }
  void show_automap() override { note("show_automap"); }
  void place_automap() override { note("place_automap"); }
  void place_group_display() override { note("place_group_display"); }
  void redraw_background() override { note("redraw_background"); }
  void set_automap_zoom(int32_t cell_size) override { note("zoom " + std::to_string(cell_size)); }
  void automap_zoom_in() override { note("zoom_in"); }
  void automap_zoom_out() override { note("zoom_out"); }
  // The call is recorded before the answer, so a cancelled choice still shows up in the list. On
  // cancel both outputs are left untouched and 0 is returned; otherwise the path and the type are
  // filled in and 1 is returned.
  int choose_log_file(wxString *path, int32_t *file_type) override {
    note("choose_log_file");
    if (!chosen_path) return 0;
    *path = wxString::FromUTF8(chosen_path);
    *file_type = chosen_type;
    return 1;
  }
  // Answers 0 and never writes the output font, so a handler that asks gets no new font to work
  // with.
  int choose_font(const wxFont &, wxFont *) override {
    note("choose_font");
    return 0;
  }
  void raise_newbie_disconnect_dialog() override { note("newbie_disconnect_dialog"); }
  void raise_disconnect_dialog() override { note("disconnect_dialog"); }
  void raise_newbie_quit_dialog() override { note("newbie_quit_dialog"); }
  void raise_save_and_quit_dialog() override { note("save_and_quit_dialog"); }
  void raise_program_exit_dialog() override { note("program_exit_dialog"); }
  void help_keyboard_shortcuts() override { note("help_keyboard"); }
  void help_basic_commands() override { note("help_basic"); }
  void help_more_commands() override { note("help_more"); }
  void help_about() override { note("help_about"); }
  // The id is recorded unchanged, so "web 85" shows which item asked for its page.
  void open_web_page(int32_t id) override { note("web " + std::to_string(id)); }

  int connected = 0;
  int connecting = 0;
  // The handlers tell four values apart in the cases below: 1 leads to the newbie dialogs, 2 to
  // the ordinary ones, and 0 and 3 let a connected session end without a question.
  int32_t login = 0;
  // The result save_main_log hands back: 1 for a saved log, 0 when the file can't be opened, -1
  // when it can't be written, and -2, -3 and -4 for a named pipe, a device and a socket.
  int save_works = 1;
  // Null stands for a cancelled dialog. The text is borrowed, so the string behind it has to live
  // until the item has run.
  const char *chosen_path = nullptr;
  int32_t chosen_type = 0;

 private:
  void note(const std::string &call) { out->push_back(call); }
  calls *out;
};

// Gives each test a new registry and a frame and appliers that share one call list. Tests set the
// frame's fields, run an item by its id and compare what comes back from the list.
class menu_handlers : public testing::Test {
 protected:
  void SetUp() override {
    // HOME is pointed at the scratch directory before any configuration call, so that whatever
    // looks it up in the steps below finds the scratch directory and not the home of whoever runs
    // the tests.
    setenv("HOME", scratch.path().c_str(), 1);
    ASSERT_EQ(krel_client_set_up_config_directory("Vellmora"), 1);
    krel_client_system_config *system = krel_client_get_system_config_record();
    system->load_system_config_file("vellmora.cfg");
    // The system record is not part of the registry that is replaced below, so its two switches
    // are given a known value here for each test. With both at 1, the first pass over the sound
    // and music items goes from 1 to 0.
    system->system_audio_enable = 1;
    system->system_music_enable = 1;
    appliers.running = 1;
    // The previous registry is kept, not deleted, because TearDown puts it back.
    old_registry = DConfig::replace_instance(new DConfig);
    // Discards whatever the setup itself recorded, so a test starts from an empty list.
    appliers.take();
  }
  // Putting the old registry back returns the one made for the test, which is then deleted. In
  // this order the installed registry is never a deleted one.
  void TearDown() override { delete DConfig::replace_instance(old_registry); }

  // Runs one item and returns the calls recorded since the list was last taken. A test that
  // changes settings directly must therefore take the list first, or those calls appear in front
  // of the item's own. The check on the result is not fatal, so the calls are returned even for an
  // id that was not handled.
  calls run(int32_t id) {
    EXPECT_EQ(krel_menu_run(frame, id), 1) << id;
    return appliers.take();
  }

  scratch_directory scratch;
  recording_settings_appliers appliers;
  // Declared after the appliers because it keeps a pointer to their list: members are built in
  // order of declaration and destroyed in reverse, so the list exists for the frame's whole life.
  recording_menu_frame frame{&appliers.calls};
  DConfig *old_registry = nullptr;
};

// Each check item of the menu bar and the setting it must change, by the setting's name
// in the saved files: the character's file, or the system configuration for sound and
// music. The automap's two items have handlers of their own (automap_items below).
struct check_case {
  int32_t id;
  // Must be a key that saved_settings produces; a name it lacks makes the lookup with at() throw.
  const char *setting;
};

const check_case check_cases[] = {
    {menu_status_bar, "status_bar"},
    {menu_sky_bar, "sky_bar"},
    {menu_hp_bar, "hpbar_enable"},
    {menu_enemy_hp_bar, "enemy_hpbar_enable"},
    {menu_exp_bar, "exp_display"},
    {menu_color_flash, "colorflash_enable"},
    {menu_channel_window, "channel_window_enable"},
    {menu_channel_dupe, "channel_window_dupe"},
    {menu_popup_buttons, "popup_display"},
    {menu_function_key_buttons, "fkey_button_display"},
    {menu_direction_buttons, "direction_button_enable"},
    {menu_hint_buttons, "hint_button_enable"},
    {menu_tooltips, "button_tooltips"},
    {menu_select_last_command, "cmd_pushthrough"},
    {menu_local_echo, "local_echo"},
    {menu_command_separator, "cmd_separator"},
    {menu_number_pad, "keypad_walking"},
    {menu_main_scrollbar, "mw_scrollbar_enable"},
    {menu_locking_scrollback, "locking_scrollback_enable"},
    {menu_url_linking, "url_hotlinking"},
    {menu_enable_sounds, "system_audio_enable"},
    {menu_enable_music, "system_music_enable"},
    {menu_group_bar_invert, "group_status_inverted_bars"},
    {menu_compact_font, "compact_mode"},
};

// Every integer setting by its saved name: the character's, then the system's switches.
std::map<std::string, int32_t> saved_settings() {
  std::map<std::string, int32_t> out;
  const character_config *record = DConfig::instance()->current_config;
  // Walks the field table through member pointers instead of naming fields, so an integer field
  // added to that table is watched by the check item test without a change here.
  for (int i = 0; i < character_config_int_field_count; i++) {
    out[character_config_int_fields[i].element] = record->*character_config_int_fields[i].member;
  }
  const krel_client_system_config *system = krel_client_get_system_config_record();
  // The two switches live in the system record, not in the character's, and are added by hand
  // under the names check_cases uses.
  out["system_audio_enable"] = system->system_audio_enable;
  out["system_music_enable"] = system->system_music_enable;
  return out;
}

// The settings whose values differ, as "name from->to".
std::vector<std::string> changes(const std::map<std::string, int32_t> &before,
                                 const std::map<std::string, int32_t> &after) {
  std::vector<std::string> out;
  for (const auto &[name, value] : after) {
    // A name found only in the later map would throw here, and one found only in the earlier map
    // would go unnoticed. Both maps come from saved_settings, which builds its names the same way
    // each time. A setting going from 1 to 0 gives, for example, "sky_bar 1->0".
    const int32_t old = before.at(name);
    if (old != value) out.push_back(name + " " + std::to_string(old) + "->" + std::to_string(value));
  }
  return out;
}

// Compares whole strings, so a search for "check 7 1" is not satisfied by "check 71 1".
bool holds(const calls &list, const std::string &call) {
  for (const std::string &c : list)
    if (c == call) return true;
  return false;
}

// Walks the real menu table instead of check_cases, so the two are checked against each other: an
// item without a row stops the test, and a row whose item is never met leaves the final count
// short.
TEST_F(menu_handlers, each_check_item_inverts_its_own_setting_and_reticks_its_item) {
  size_t tried = 0;
  for (const krel_menu_table &menu : krel_menu_bar_table) {
    for (int32_t e = 0; e < menu.count; e++) {
      const krel_menu_entry &item = menu.entries[e];
      if (item.kind != krel_menu_kind::check || item.id == menu_automap || item.id == menu_docked_map) continue;
      SCOPED_TRACE(item.label);
      const check_case *expected = nullptr;
      for (const check_case &c : check_cases) {
        if (c.id == item.id) expected = &c;
      }
      ASSERT_NE(expected, nullptr);
      tried++;
      // Once each way: from the value it has to the other, and back.
      for (int pass = 0; pass < 2; pass++) {
        const std::map<std::string, int32_t> before = saved_settings();
        const int32_t old = before.at(expected->setting);
        // Any nonzero value counts as on and becomes 0. A setting that starts at 1 is expected to
        // go 1->0 in the first pass and 0->1 in the second, which also leaves it as it was for the
        // items that follow.
        const int32_t now = old ? 0 : 1;
        appliers.take();
        const calls made = run(item.id);
        // The whole list of differences must be this one entry, so an item that also changed a
        // second setting would fail even though its own came out right.
        EXPECT_EQ(changes(before, saved_settings()),
                  std::vector<std::string>{std::string(expected->setting) + " " + std::to_string(old) + "->" +
                                           std::to_string(now)});
        const std::string tick = "check " + std::to_string(item.id) + " " + std::to_string(now);
        // The tick is searched for instead of comparing the full list, because items may make
        // further calls of their own.
        EXPECT_TRUE(holds(made, tick)) << testing::PrintToString(made);
      }
    }
  }
  EXPECT_EQ(tried, std::size(check_cases));
}

struct radio_case {
  int32_t id;
  // The getter also serves as the group's identity: rows with the same function pointer belong to
  // the same setting.
  int32_t (*get)();
  int32_t value;
};

// Values do not follow the order of the ids. Item 20 stores 2 while 21 stores 1, and item 60
// stores 5 while 61 stores 4, so a handler can't derive the value by subtracting a base id.
const radio_case radio_cases[] = {
    {7, DConfig::GetCurrentLayout, 0},
    {8, DConfig::GetCurrentLayout, 1},
    {9, DConfig::GetCurrentLayout, 2},
    {19, DConfig::GetGroupStatusDisplay, 0},
    {21, DConfig::GetGroupStatusDisplay, 1},
    {20, DConfig::GetGroupStatusDisplay, 2},
    {47, DConfig::GetCurrentTheme, 2},
    {48, DConfig::GetCurrentTheme, 40},
    {49, DConfig::GetCurrentTheme, 0},
    {50, DConfig::GetCurrentTheme, 50},
    {51, DConfig::GetCurrentTheme, 60},
    {52, DConfig::GetCurrentTheme, 70},
    {53, DConfig::GetCurrentTheme, 1},
    {54, DConfig::GetCurrentTheme, 80},
    {55, DConfig::GetCurrentTheme, 90},
    {38, DConfig::GetCurrentBackgroundTheme, 2},
    {39, DConfig::GetCurrentBackgroundTheme, 40},
    {40, DConfig::GetCurrentBackgroundTheme, 0},
    {41, DConfig::GetCurrentBackgroundTheme, 50},
    {42, DConfig::GetCurrentBackgroundTheme, 60},
    {43, DConfig::GetCurrentBackgroundTheme, 70},
    {44, DConfig::GetCurrentBackgroundTheme, 1},
    {45, DConfig::GetCurrentBackgroundTheme, 80},
    {46, DConfig::GetCurrentBackgroundTheme, 90},
    {56, DConfig::GetThemeBgSetting, 0},
    {57, DConfig::GetThemeBgSetting, 1},
    {58, DConfig::GetThemeBgSetting, 2},
    {59, DConfig::GetThemeBgSetting, 3},
    {60, DConfig::GetThemeBgSetting, 5},
    {61, DConfig::GetThemeBgSetting, 4},
    {63, DConfig::GetFontColorsSetting, 0},
    {66, DConfig::GetFontColorsSetting, 1},
    {64, DConfig::GetFontColorsSetting, 2},
    {65, DConfig::GetFontColorsSetting, 3},
};

TEST_F(menu_handlers, each_radio_item_stores_its_value_and_ticks_itself) {
  // Every value is reached from another one, so that the setters that do nothing for
  // an unchanged value act.
  for (const radio_case &c : radio_cases) {
    for (const radio_case &other : radio_cases) {
      // Takes the first row of the same setting with a different value: for item 7, which stores
      // 0, that is item 8, which stores 1. Each setting in the table has at least two values, so a
      // row is found every time.
      if (other.get == c.get && other.value != c.value) {
        run(other.id);
        break;
      }
    }
    const calls made = run(c.id);
    EXPECT_EQ(c.get(), c.value) << c.id;
    EXPECT_TRUE(holds(made, "check " + std::to_string(c.id) + " 1")) << c.id << ": " << testing::PrintToString(made);
  }
}

TEST_F(menu_handlers, font_colour_items_name_their_scheme) {
  const struct {
    int32_t id;
    const char *message;
  } cases[] = {
      {menu_font_colors_zmud, "message Future text will now use ZMud-style ansi colors."},
      {menu_font_colors_gmud, "message Future text will now use GMud-style ansi colors."},
      {menu_font_colors_bright, "message Future text will now use bright ansi colors."},
      {menu_font_colors_default, "message Future text will now use default ansi colors."},
  };
  for (const auto &c : cases) {
    const calls made = run(c.id);
    // Stops the test before back() is called on an empty list, which would be undefined. The
    // message must be the last call, after any the setter makes.
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(made.back(), c.message);
  }
}

TEST_F(menu_handlers, default_colour_background_sets_blue_red_and_maze2_in_turn) {
  // The starting values 90, 90 and 0 all differ from the ones the item stores. By the radio table,
  // items 53, 38 and 59 stand for 1, 2 and 3, so each of the three setters has a change to act on.
  DConfig::SetCurrentTheme(90);
  DConfig::SetCurrentBackgroundTheme(90);
  DConfig::SetThemeBgSetting(0);
  appliers.take();
  EXPECT_EQ(run(menu_default_color_background),
            (calls{"check 53 1", "apply_button_theme", "check 38 1", "apply_background_theme", "check 59 1",
                   "apply_background_theme"}));
}

// The File menu's decisions by connection and login state. An attempt still connecting
// is ended by Disconnect as by "//disconnect".
TEST_F(menu_handlers, file_items_follow_the_connection_and_login_state) {
  const struct {
    int32_t id;
    int connected;
    int32_t login;
    calls expected;
    // Comes last and has a default so that most rows can leave it out; the two rows ending in 1
    // describe an attempt that is not connected yet.
    int connecting = 0;
  } cases[] = {
      {menu_file_connect, 1, 2, {"begin_message", "write \nYou are already connected to the server.\n", "refresh"}},
      {menu_file_connect, 0, 0, {"line connect", "refresh"}},
      {menu_file_disconnect, 0, 2, {"begin_message", "write \nYou are not connected to the server.\n", "refresh"}},
      {menu_file_disconnect, 0, 0, {"disconnect", "refresh"}, 1},
      {menu_file_connect, 0, 0, {"line connect", "refresh"}, 1},
      {menu_file_disconnect, 1, 0, {"disconnect", "refresh"}},
      {menu_file_disconnect, 1, 3, {"disconnect", "refresh"}},
      {menu_file_disconnect, 1, 1, {"newbie_disconnect_dialog", "refresh"}},
      {menu_file_disconnect, 1, 2, {"disconnect_dialog", "refresh"}},
      {menu_file_save_and_quit, 0, 2, {"shutdown"}},
      {menu_file_save_and_quit, 1, 0, {"shutdown"}},
      {menu_file_save_and_quit, 1, 1, {"newbie_quit_dialog"}},
      {menu_file_save_and_quit, 1, 2, {"save_and_quit_dialog"}},
      {menu_file_clear_scrollback, 1, 2, {"clear_main", "clear_channels", "message Scrollback cleared."}},
  };
  for (const auto &c : cases) {
    // All the state fields are written for each row, since one frame serves the whole table and
    // values would otherwise carry over from the row before.
    frame.connected = c.connected;
    frame.connecting = c.connecting;
    frame.login = c.login;
    EXPECT_EQ(run(c.id), c.expected) << c.id << " connected " << c.connected << " login " << c.login << " connecting "
                                     << c.connecting;
  }
}

// Differs from the save and quit item in one state: with login state 2 the frame first sends "quit
// -check" as a client line and then raises the exit dialog, in that order.
TEST_F(menu_handlers, closing_the_frame_asks_first_while_a_character_is_in_play) {
  const struct {
    int connected;
    int32_t login;
    calls expected;
  } cases[] = {
      {0, 2, {"shutdown"}},
      {1, 0, {"shutdown"}},
      {1, 3, {"shutdown"}},
      {1, 1, {"newbie_quit_dialog"}},
      {1, 2, {"line quit -check", "program_exit_dialog"}},
  };
  for (const auto &c : cases) {
    frame.connected = c.connected;
    frame.login = c.login;
    krel_menu_verify_program_exit(frame);
    EXPECT_EQ(appliers.take(), c.expected) << c.connected << " " << c.login;
  }
  // Not connected, a disconnect question is not raised at all.
  frame.connected = 0;
  // The login state is still 2 from the last row above, a state that raises the disconnect dialog
  // when connected, so the missing connection alone must keep the question away.
  krel_menu_verify_disconnect(frame);
  EXPECT_EQ(appliers.take(), calls{});
}

TEST_F(menu_handlers, save_logfile_format_follows_the_chosen_file_type_not_the_name) {
  // The first two rows cross name and type on purpose: type 1 saves "x.html" as plain text and
  // type 0 saves "x.txt" as HTML. In the messages the path is a write of its own between two fixed
  // pieces, so each outcome lists three writes, then one refresh. A cancelled choice ends after
  // the dialog, with no message and no refresh.
  const struct {
    const char *path;
    int32_t type;
    int works;
    calls expected;
  } cases[] = {
      {"/logs/x.html",
       1,
       1,
       {"choose_log_file", "save_text /logs/x.html", "write \n\nPlain text log saved to file '", "write /logs/x.html",
        "write '.\n\n", "refresh"}},
      {"/logs/x.txt",
       0,
       1,
       {"choose_log_file", "save_html /logs/x.txt", "write \n\nHTML log saved to file '", "write /logs/x.txt",
        "write '.\n\n", "refresh"}},
      {"/logs/full",
       0,
       -1,
       {"choose_log_file", "save_html /logs/full", "write \n\nError - unable to write file '", "write /logs/full",
        "write '.\nLogfile was not saved!\n\n", "refresh"}},
      {"/missing/x.txt",
       1,
       0,
       {"choose_log_file", "save_text /missing/x.txt", "write \n\nError - unable to open file '",
        "write /missing/x.txt", "write '.\nLogfile was not saved!\n\n", "refresh"}},
      {"/logs/pipe",
       1,
       -2,
       {"choose_log_file", "save_text /logs/pipe", "write \n\nError - '", "write /logs/pipe",
        "write ' is a named pipe, not a regular file.\nLogfile was not saved!\n\n", "refresh"}},
      {"/logs/full",
       1,
       -3,
       {"choose_log_file", "save_text /logs/full", "write \n\nError - '", "write /logs/full",
        "write ' is a device, not a regular file.\nLogfile was not saved!\n\n", "refresh"}},
      {"/logs/socket",
       1,
       -4,
       {"choose_log_file", "save_text /logs/socket", "write \n\nError - '", "write /logs/socket",
        "write ' is a socket, not a regular file.\nLogfile was not saved!\n\n", "refresh"}},
      {nullptr, 0, 1, {"choose_log_file"}},
  };
  for (const auto &c : cases) {
    frame.chosen_path = c.path;
    frame.chosen_type = c.type;
    frame.save_works = c.works;
    EXPECT_EQ(run(menu_file_save_logfile), c.expected) << (c.path ? c.path : "cancelled");
  }
}

TEST_F(menu_handlers, save_logfile_refuses_a_path_cut_at_the_buffer_end) {
  // One slash and stack_capacity + 10 letters make a path of stack_capacity + 11 characters,
  // longer than the buffer whatever its capacity is.
  const std::string long_path = "/" + std::string(krel_string_buffer::stack_capacity + 10, 'a');
  frame.chosen_path = long_path.c_str();
  const calls made = run(menu_file_save_logfile);
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // the call begins with "save_". Neither format may be attempted, since a shortened path would
  // name a different file.
  for (const std::string &c : made) EXPECT_NE(c.rfind("save_", 0), 0u) << c;
  // Must be fatal, because the next line reads the second entry; the first is the file dialog.
  ASSERT_GE(made.size(), 2u);
  EXPECT_EQ(made[1], "write \n\nError - unable to open file '");
}

TEST_F(menu_handlers, automap_items) {
  // Starts hidden and docked, the state in which the docking item has to do both jobs. The calls
  // these setters make are then discarded.
  DConfig::SetAutomapDisplay(0);
  DConfig::SetAutomapDocked(1);
  appliers.take();
  // Docking a hidden map shows it and toggles the docking in one step.
  EXPECT_EQ(run(menu_docked_map),
            (calls{"check 71 1", "check 71 1", "show_automap", "relayout", "check 72 0", "place_automap", "relayout"}));
  EXPECT_EQ(DConfig::GetAutomapDisplay(), 1);
  EXPECT_EQ(DConfig::GetAutomapDocked(), 0);
  // Hiding the map also goes through show_automap, so that call in the list does not mean the map
  // became visible; the tick of 0 and the stored setting tell the direction.
  EXPECT_EQ(run(menu_automap), (calls{"check 71 0", "show_automap", "relayout"}));
  EXPECT_EQ(DConfig::GetAutomapDisplay(), 0);
  // The three fixed sizes pass a cell size of 13, 9 or 7, while the increase and decrease items
  // leave the new size to the frame. All five then ask for a relayout through the deferred call,
  // not relayout_now.
  EXPECT_EQ(run(menu_big_map), (calls{"zoom 13", "relayout"}));
  EXPECT_EQ(run(menu_medium_map), (calls{"zoom 9", "relayout"}));
  EXPECT_EQ(run(menu_small_map), (calls{"zoom 7", "relayout"}));
  EXPECT_EQ(run(menu_increase_map_size), (calls{"zoom_in", "relayout"}));
  EXPECT_EQ(run(menu_decrease_map_size), (calls{"zoom_out", "relayout"}));
  // The command line's keys lay the frame out at once.
  krel_menu_toggle_automap(frame);
  // The toggle keeps the "relayout" it records as a menu item and adds "relayout_now" after it,
  // whereas the size step below has "relayout_now" in place of the request.
  EXPECT_EQ(appliers.take(), (calls{"check 71 1", "show_automap", "relayout", "relayout_now"}));
  krel_menu_increase_map_size(frame);
  EXPECT_EQ(appliers.take(), (calls{"zoom_in", "relayout_now"}));
}

// The rows show both a full step and one cut short. Input height moves by 12 and stops at 24: 60
// becomes 48, but 30 would become 18 and is held at 24. The channel window moves by 5 between 10
// and 80: 30 becomes 35 or 25, while 78 stops at 80 and 12 at 10.
TEST_F(menu_handlers, keyboard_size_steps_stop_at_their_bounds) {
  const struct {
    // The steps take no frame: they work on the current registry, and the relayout they cause is
    // seen through the shared list.
    void (*step)();
    int32_t (*get)();
    void (*set)(int32_t);
    int32_t from;
    int32_t to;
  } cases[] = {
      {krel_menu_shrink_input_height, DConfig::GetInputHeight, DConfig::SetInputHeight, 30, 24},
      {krel_menu_shrink_input_height, DConfig::GetInputHeight, DConfig::SetInputHeight, 60, 48},
      {krel_menu_grow_input_height, DConfig::GetInputHeight, DConfig::SetInputHeight, 48, 60},
      {krel_menu_grow_channel_window, DConfig::GetChannelWindowHeight, DConfig::SetChannelWindowHeight, 78, 80},
      {krel_menu_grow_channel_window, DConfig::GetChannelWindowHeight, DConfig::SetChannelWindowHeight, 30, 35},
      {krel_menu_shrink_channel_window, DConfig::GetChannelWindowHeight, DConfig::SetChannelWindowHeight, 12, 10},
      {krel_menu_shrink_channel_window, DConfig::GetChannelWindowHeight, DConfig::SetChannelWindowHeight, 30, 25},
  };
  for (const auto &c : cases) {
    c.set(c.from);
    // Drops the calls made by setting the starting value, so the "relayout" looked for below must
    // come from the step itself.
    appliers.take();
    c.step();
    EXPECT_EQ(c.get(), c.to) << c.from;
    EXPECT_TRUE(holds(appliers.take(), "relayout")) << c.from;
  }
}

TEST_F(menu_handlers, other_windows_items_reach_their_owners) {
  const struct {
    int32_t id;
    const char *call;
  } cases[] = {
      {menu_help_keyboard_shortcuts, "help_keyboard"},
      {menu_help_basic_commands, "help_basic"},
      {menu_help_more_commands, "help_more"},
      {menu_help_about, "help_about"},
      {menu_maps_page, "web 85"},
      {menu_web_site, "web 81"},
      {menu_recent_changes, "web 94"},
  };
  for (const auto &c : cases) EXPECT_EQ(run(c.id), calls{c.call}) << c.id;
  // Ids no item or operation has do nothing, nor do the pop-up manager's own entries.
  for (int32_t id : {0, 5, 83, 89, 96, 111, 112, 113, 114, -1}) {
    // Calls krel_menu_run directly because the fixture's run expects a result of 1. An unhandled
    // id must give 0 and leave the list empty as well.
    EXPECT_EQ(krel_menu_run(frame, id), 0) << id;
    EXPECT_EQ(appliers.take(), calls{}) << id;
  }
}

// The background is redrawn by the relayout, once per tick.
TEST_F(menu_handlers, layout_places_the_windows_and_asks_for_a_relayout) {
  // The full comparison also shows that no redraw_background is made here, and that the relayout
  // is requested after both windows have been placed.
  krel_menu_apply_layout(frame);
  EXPECT_EQ(appliers.take(), (calls{"place_automap", "place_group_display", "relayout"}));
}

}  // namespace
