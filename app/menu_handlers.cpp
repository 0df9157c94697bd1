#include "app/menu_handlers.h"

#include <wx/string.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/character_config.h"
#include "app/dconfig.h"
#include "app/menu_frame.h"
#include "app/menu_ids.h"
#include "app/usable_font.h"
#include "runtime/log_quote.h"
#include "runtime/logfile.h"
#include "runtime/report.h"
#include "runtime/string_buffer.h"
#include "widgets/display_utils.h"
#include "widgets/file_name_text.h"
#include "widgets/game_log_writer.h"
#include "widgets/shared_fonts.h"

namespace {

constexpr int32_t logged_in = 2;
constexpr int32_t creating_character = 1;

// The check items: each stores the inverse of its setting.
struct check_row {
  int32_t id;
  int32_t (*get)();
  void (*set)(int32_t value);
};

const check_row check_rows[] = {
    {menu_status_bar, DConfig::GetStatusBar, DConfig::SetStatusBar},
    {menu_sky_bar, DConfig::GetSkyBar, DConfig::SetSkyBar},
    {menu_hp_bar, DConfig::GetHpbarEnable, DConfig::SetHpbarEnable},
    {menu_enemy_hp_bar, DConfig::GetEnemyHpbarEnable, DConfig::SetEnemyHpbarEnable},
    {menu_exp_bar, DConfig::GetExpDisplay, DConfig::SetExpDisplay},
    {menu_color_flash, DConfig::GetColorflashEnable, DConfig::SetColorflashEnable},
    {menu_channel_window, DConfig::GetChannelWindowEnable, DConfig::SetChannelWindowEnable},
    {menu_channel_dupe, DConfig::GetChannelWindowDupe, DConfig::SetChannelWindowDupe},
    {menu_popup_buttons, DConfig::GetPopupDisplay, DConfig::SetPopupDisplay},
    {menu_function_key_buttons, DConfig::GetFkeyButtonDisplay, DConfig::SetFkeyButtonDisplay},
    {menu_direction_buttons, DConfig::GetDirectionButtonEnable, DConfig::SetDirectionButtonEnable},
    {menu_hint_buttons, DConfig::GetHintButtonEnable, DConfig::SetHintButtonEnable},
    {menu_tooltips, DConfig::GetButtonTooltips, DConfig::SetButtonTooltips},
    {menu_select_last_command, DConfig::GetCmdPushthrough, DConfig::SetCmdPushthrough},
    {menu_local_echo, DConfig::GetLocalEcho, DConfig::SetLocalEcho},
    {menu_command_separator, DConfig::GetCmdSeparator, DConfig::SetCmdSeparator},
    {menu_number_pad, DConfig::GetKeypadWalking, DConfig::SetKeypadWalking},
    {menu_main_scrollbar, DConfig::GetMwScrollbarEnable, DConfig::SetMwScrollbarEnable},
    {menu_locking_scrollback, DConfig::GetLockingScrollbackEnable, DConfig::SetLockingScrollbackEnable},
    {menu_url_linking, DConfig::GetUrlHotlinking, DConfig::SetUrlHotlinking},
    {menu_enable_sounds, DConfig::GetSystemAudio, DConfig::SetSystemAudio},
    {menu_enable_music, DConfig::GetSystemMusic, DConfig::SetSystemMusic},
    {menu_group_bar_invert, DConfig::GetGroupStatusInvertedBars, DConfig::SetGroupStatusInvertedBars},
    {menu_compact_font, DConfig::GetCompactMode, DConfig::SetCompactMode},
};

void font_colors_chosen(krel_menu_frame &frame, int32_t value);

// The radio groups: each item stores its value, then the group's follow-up runs.
struct radio_row {
  const krel_menu_radio_group *group;
  void (*set)(int32_t value);
  void (*after)(krel_menu_frame &frame, int32_t value);
};

const radio_row radio_rows[] = {
    {&menu_layout_group, DConfig::SetCurrentLayout, nullptr},
    {&menu_group_display_group, DConfig::SetGroupStatusDisplay, nullptr},
    {&menu_button_colors_group, DConfig::SetCurrentTheme, nullptr},
    {&menu_background_colors_group, DConfig::SetCurrentBackgroundTheme, nullptr},
    {&menu_background_style_group, DConfig::SetThemeBgSetting, nullptr},
    {&menu_font_colors_group, DConfig::SetFontColorsSetting, font_colors_chosen},
};

// The names the font colour message gives the schemes, by font_colors_setting.
const char *const font_color_scheme_names[] = {"default", "bright", "ZMud-style", "GMud-style"};

void font_colors_chosen(krel_menu_frame &frame, int32_t value) {
  krel_menu_show_font_colors_message(frame, font_color_scheme_names[value]);
}

// The automap's cell sizes of the three size items.
struct map_size_row {
  int32_t id;
  int32_t cell_size;
};

const map_size_row map_size_rows[] = {{menu_big_map, 13}, {menu_medium_map, 9}, {menu_small_map, 7}};

void file_connect(krel_menu_frame &frame, int32_t) {
  if (frame.is_connected()) {
    frame.begin_client_message();
    frame.write_main_display("\nYou are already connected to the server.\n");
  } else {
    frame.run_client_line("connect");
  }
  frame.refresh_main_display();
}

void file_disconnect(krel_menu_frame &frame, int32_t) {
  if (frame.is_connecting()) {
    // An attempt a silent host holds ends now, as "//disconnect" ends it.
    frame.disconnect_now();
  } else if (!frame.is_connected()) {
    frame.begin_client_message();
    frame.write_main_display("\nYou are not connected to the server.\n");
  } else if (frame.login_state() == creating_character || frame.login_state() == logged_in) {
    krel_menu_verify_disconnect(frame);
  } else {
    frame.disconnect_now();
  }
  frame.refresh_main_display();
}

// What the player reads when a log was not saved: the text before the path and the
// text after it, by the save's result.
constexpr struct {
  int result;
  const char *before;
  const char *after;
} save_failure_texts[] = {
    {krel_log_save_unopened, "\n\nError - unable to open file '", "'.\nLogfile was not saved!\n\n"},
    {krel_log_save_unwritten, "\n\nError - unable to write file '", "'.\nLogfile was not saved!\n\n"},
    {krel_log_save_refused_pipe, "\n\nError - '", "' is a named pipe, not a regular file.\nLogfile was not saved!\n\n"},
    {krel_log_save_refused_device, "\n\nError - '", "' is a device, not a regular file.\nLogfile was not saved!\n\n"},
    {krel_log_save_refused_socket, "\n\nError - '", "' is a socket, not a regular file.\nLogfile was not saved!\n\n"},
};

void write_save_failure(krel_menu_frame &frame, int result, const char *path) {
  const auto *texts = &save_failure_texts[0];
  for (const auto &row : save_failure_texts)
    if (row.result == result) texts = &row;
  frame.write_main_display(texts->before);
  frame.write_main_display(path);
  frame.write_main_display(texts->after);
  frame.refresh_main_display();
}

// The format follows the file type chosen in the dialog, not the file's name. The log
// goes through a temporary beside the file, so a write that fails (a full disk) leaves
// the old file and is reported as a failure. A file that cannot be opened (a directory
// in its place, a directory that is missing or not writable, a link that another user
// left in a shared directory such as /tmp) is reported as such, and so is a named pipe,
// a device or a socket, which the save leaves as it is.
//
// The file is the one the player chose, by the name the file system holds; the main
// display, which draws ASCII alone, shows that name folded.
void file_save_logfile(krel_menu_frame &frame, int32_t) {
  wxString chosen;
  int32_t file_type = 0;
  if (!frame.choose_log_file(&chosen, &file_type)) return;
  krel_string_buffer shown;
  wxstring_append_ascii(chosen, &shown);
  const wxScopedCharBuffer name = wxstring_to_file_name(chosen);
  krel_string_buffer path;
  if (name.data()) path.append(name.data());
  // A path cut at the buffer's end would name another file; one that the file system's
  // encoding cannot hold names none.
  if (!name.data() || path.has_overflowed()) {
    write_save_failure(frame, krel_log_save_unopened, shown.text());
    return;
  }
  const int html = file_type == 0 ? 1 : 0;
  const int saved = frame.save_main_log(path.text(), html);
  if (saved != krel_log_saved) {
    write_save_failure(frame, saved, shown.text());
    return;
  }
  frame.write_main_display(html ? "\n\nHTML log saved to file '" : "\n\nPlain text log saved to file '");
  frame.write_main_display(shown.text());
  frame.write_main_display("'.\n\n");
  frame.refresh_main_display();
}

void file_clear_scrollback(krel_menu_frame &frame, int32_t) {
  frame.clear_main_display();
  frame.clear_channel_window();
  frame.show_client_message("Scrollback cleared.");
}

void file_save_and_quit(krel_menu_frame &frame, int32_t) {
  if (krel_debug_level > 1) krel_log_printf("krel_mw::menu_file_save_and_quit()\n");
  const int connected = frame.is_connected();
  if (connected && frame.login_state() == creating_character) {
    frame.raise_newbie_quit_dialog();
  } else if (connected && frame.login_state() == logged_in) {
    frame.raise_save_and_quit_dialog();
  } else {
    frame.system_shutdown_handler();
  }
}

void use_default_preferences(krel_menu_frame &, int32_t) {
  DConfig::instance()->use_default_preferences();
}

void default_color_background(krel_menu_frame &, int32_t) {
  constexpr int32_t blue = 1;
  constexpr int32_t red = 2;
  constexpr int32_t maze2 = 3;
  DConfig::SetCurrentTheme(blue);
  DConfig::SetCurrentBackgroundTheme(red);
  DConfig::SetThemeBgSetting(maze2);
}

void font_bigger(krel_menu_frame &frame, int32_t) {
  krel_menu_font_bigger(frame);
}

void font_smaller(krel_menu_frame &frame, int32_t) {
  krel_menu_font_smaller(frame);
}

// The main display's word for a size the dialog offered and the settings cannot hold,
// with the sizes they can: the size as the dialog gave it, in points ("151", "1.5").
void tell_refused_font_size(krel_menu_frame &frame, double points, const character_config_range &sizes) {
  char size[64];
  snprintf(size, sizeof size, "%.2f", points);
  char *end = size + strlen(size);
  while (end > size && end[-1] == '0') --end;
  if (end > size && end[-1] == '.') --end;
  *end = '\0';
  char text[200];
  snprintf(text, sizeof text, "The font size %s cannot be used: choose a size from %d to %d. The font stays as it was.",
           size, sizes.low, sizes.high);
  frame.show_client_message(text);
}

// The font dialog's answer when it is one the program can use (usable_font.h). Any
// other answer changes nothing, as a cancelled dialog does, and is noted in the log;
// a size the settings cannot hold is also told in the main display, with the sizes
// they can, since the dialog offers it as if it could be used.
int choose_usable_font(krel_menu_frame &frame, const char *handler, const wxFont &initial,
                       const character_config_range &sizes, wxFont *chosen) {
  if (!frame.choose_font(initial, chosen)) return 0;
  if (krel_font_is_usable(*chosen, sizes)) return 1;
  if (krel_font_size_is_refused(*chosen, sizes)) tell_refused_font_size(frame, chosen->GetFractionalPointSize(), sizes);
  if (krel_debug_level > 1) {
    krel_string_buffer described;
    if (chosen->IsOk()) wxstring_append_ascii(chosen->GetNativeFontInfoDesc(), &described);
    krel_log_printf("Warning in %s(), the font dialog gave no font that can be used: '%s'. The font stays as it was.\n",
                    handler, krel_log_quote(described.text()).text);
  }
  return 0;
}

void change_font(krel_menu_frame &frame, int32_t) {
  wxFont chosen;
  if (!choose_usable_font(frame, "krel_mw::menu_themes_change_font", get_display_font(),
                          character_config_font_size_range, &chosen))
    return;
  set_display_font(chosen);
  DConfig::instance()->store_display_font(get_display_font());
}

void change_button_font(krel_menu_frame &frame, int32_t) {
  wxFont chosen;
  if (!choose_usable_font(frame, "krel_mw::menu_themes_change_button_font", get_button_font(),
                          character_config_button_font_size_range, &chosen))
    return;
  set_button_font(chosen);
  DConfig::instance()->store_button_font(get_button_font());
}

void toggle_automap(krel_menu_frame &frame, int32_t) {
  krel_menu_set_automap_display(frame, DConfig::GetAutomapDisplay() ? 0 : 1);
}

void docked_map(krel_menu_frame &frame, int32_t) {
  if (!DConfig::GetAutomapDisplay()) {
    DConfig::SetAutomapDisplay(1);
    krel_menu_set_automap_display(frame, 1);
  }
  DConfig::SetAutomapDocked(DConfig::GetAutomapDocked() ? 0 : 1);
  frame.place_automap();
  frame.request_relayout();
}

void map_size(krel_menu_frame &frame, int32_t id) {
  for (const map_size_row &row : map_size_rows) {
    if (row.id == id) frame.set_automap_zoom(row.cell_size);
  }
  frame.request_relayout();
}

void map_zoom_in(krel_menu_frame &frame, int32_t) {
  frame.automap_zoom_in();
  frame.request_relayout();
}

void map_zoom_out(krel_menu_frame &frame, int32_t) {
  frame.automap_zoom_out();
  frame.request_relayout();
}

void help_keyboard_shortcuts(krel_menu_frame &frame, int32_t) {
  frame.help_keyboard_shortcuts();
}

void help_basic_commands(krel_menu_frame &frame, int32_t) {
  frame.help_basic_commands();
}

void help_more_commands(krel_menu_frame &frame, int32_t) {
  frame.help_more_commands();
}

void help_about(krel_menu_frame &frame, int32_t) {
  frame.help_about();
}

void web_page(krel_menu_frame &frame, int32_t id) {
  frame.open_web_page(id);
}

// The items with an operation of their own, by id.
struct action_row {
  int32_t id;
  void (*run)(krel_menu_frame &frame, int32_t id);
};

const action_row action_rows[] = {
    {menu_file_connect, file_connect},
    {menu_file_disconnect, file_disconnect},
    {menu_file_save_logfile, file_save_logfile},
    {menu_file_save_and_quit, file_save_and_quit},
    {menu_file_clear_scrollback, file_clear_scrollback},
    {menu_use_default_preferences, use_default_preferences},
    {menu_default_color_background, default_color_background},
    {menu_bigger_font, font_bigger},
    {menu_smaller_font, font_smaller},
    {menu_change_font, change_font},
    {menu_change_button_font, change_button_font},
    {menu_automap, toggle_automap},
    {menu_docked_map, docked_map},
    {menu_big_map, map_size},
    {menu_medium_map, map_size},
    {menu_small_map, map_size},
    {menu_increase_map_size, map_zoom_in},
    {menu_decrease_map_size, map_zoom_out},
    {menu_help_keyboard_shortcuts, help_keyboard_shortcuts},
    {menu_help_basic_commands, help_basic_commands},
    {menu_help_more_commands, help_more_commands},
    {menu_help_about, help_about},
    {menu_web_site, web_page},
    {menu_player_forums, web_page},
    {menu_help_search, web_page},
    {menu_maps_page, web_page},
    {menu_shops_and_stores, web_page},
    {menu_spells_and_skills, web_page},
    {menu_quests, web_page},
    {menu_game_rules, web_page},
    {menu_all_commands, web_page},
    {menu_socials, web_page},
    {menu_faq, web_page},
    {menu_recent_changes, web_page},
};

}  // namespace

int krel_menu_run(krel_menu_frame &frame, int32_t id) {
  for (const check_row &row : check_rows) {
    if (row.id != id) continue;
    row.set(row.get() ? 0 : 1);
    return 1;
  }
  for (const radio_row &row : radio_rows) {
    for (int32_t i = 0; i < row.group->count; i++) {
      if (row.group->items[i].id != id) continue;
      const int32_t value = row.group->items[i].value;
      row.set(value);
      if (row.after) row.after(frame, value);
      return 1;
    }
  }
  for (const action_row &row : action_rows) {
    if (row.id != id) continue;
    row.run(frame, id);
    return 1;
  }
  return 0;
}

void krel_menu_verify_disconnect(krel_menu_frame &frame) {
  if (krel_debug_level > 1) krel_log_printf("krel_mw::verify_disconnect\n");
  if (!frame.is_connected()) return;
  if (frame.login_state() == creating_character) {
    frame.raise_newbie_disconnect_dialog();
  } else {
    frame.raise_disconnect_dialog();
  }
}

void krel_menu_verify_program_exit(krel_menu_frame &frame) {
  if (krel_debug_level > 1) krel_log_printf("krel_mw::verify_program_exit()\n");
  const int connected = frame.is_connected();
  if (connected && frame.login_state() == creating_character) {
    if (krel_debug_level > 1) {
      krel_log_printf("krel_mw::verify_program_exit() - raising dialog for newbie create mode\n");
    }
    frame.raise_newbie_quit_dialog();
  } else if (connected && frame.login_state() == logged_in) {
    frame.run_client_line("quit -check");
    frame.raise_program_exit_dialog();
  } else {
    frame.system_shutdown_handler();
  }
}

void krel_menu_apply_layout(krel_menu_frame &frame) {
  frame.place_automap();
  frame.place_group_display();
  // The relayout paints the background for the layout and theme: once per tick, however
  // many log-ins applied their settings before it.
  frame.request_relayout();
}

void krel_menu_show_font_colors_message(krel_menu_frame &frame, const char *scheme_name) {
  krel_string_buffer text;
  text.append("Future text will now use ");
  text.append(scheme_name);
  text.append(" ansi colors.");
  frame.show_client_message(text.text());
}

// Bigger Font stops at the largest size a character's settings hold, so the stored font
// and its stored size always agree.
void krel_menu_font_bigger(krel_menu_frame &frame) {
  const int size = get_display_font_size() + 1;
  if (size > character_config_font_size_range.high) return;
  set_display_font_size(size);
  frame.follow_newest();
  DConfig::instance()->store_display_font(get_display_font());
}

void krel_menu_font_smaller(krel_menu_frame &frame) {
  constexpr int smallest_reachable = 3;
  const int size = get_display_font_size() - 1;
  if (size < smallest_reachable) return;
  set_display_font_size(size);
  frame.follow_newest();
  DConfig::instance()->store_display_font(get_display_font());
}

void krel_menu_set_automap_display(krel_menu_frame &frame, int32_t value) {
  DConfig::SetAutomapDisplay(value);
  frame.show_automap();
  frame.request_relayout();
}

void krel_menu_toggle_automap(krel_menu_frame &frame) {
  toggle_automap(frame, menu_automap);
  frame.relayout();
}

void krel_menu_increase_map_size(krel_menu_frame &frame) {
  frame.automap_zoom_in();
  frame.relayout();
}

void krel_menu_decrease_map_size(krel_menu_frame &frame) {
  frame.automap_zoom_out();
  frame.relayout();
}

void krel_menu_shrink_input_height() {
  DConfig::SetInputHeight(std::max(DConfig::GetInputHeight() - 12, 24));
}

void krel_menu_grow_input_height() {
  DConfig::SetInputHeight(DConfig::GetInputHeight() + 12);
}

void krel_menu_grow_channel_window() {
  DConfig::SetChannelWindowHeight(std::min(DConfig::GetChannelWindowHeight() + 5, 80));
}

void krel_menu_shrink_channel_window() {
  DConfig::SetChannelWindowHeight(std::max(DConfig::GetChannelWindowHeight() - 5, 10));
}
