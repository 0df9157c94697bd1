#pragma once
// The command ids of the main frame's menu items, and the radio groups that map a
// setting's value to one item. The ids are fixed integers: the menu bar binds them to
// its handlers, and the settings registry ticks the items by them whenever a value
// changes.

#include <cstdint>

enum krel_menu_id : int32_t {
  // File.
  menu_file_connect = 1,
  menu_file_disconnect = 2,
  menu_file_save_logfile = 3,
  menu_file_save_and_quit = 4,
  menu_file_clear_scrollback = 6,
  // Preferences.
  menu_layout_embedded = 7,
  menu_layout_left_top = 8,
  menu_layout_left_bottom = 9,
  menu_popup_buttons = 10,
  menu_hint_buttons = 11,
  menu_direction_buttons = 12,
  menu_function_key_buttons = 13,
  menu_status_bar = 14,
  menu_sky_bar = 15,
  menu_hp_bar = 16,
  menu_exp_bar = 17,
  menu_enemy_hp_bar = 18,
  menu_group_off = 19,
  menu_group_horizontal = 20,
  menu_group_vertical = 21,
  menu_group_bar_invert = 22,
  menu_channel_window = 23,
  menu_channel_dupe = 24,
  menu_color_flash = 25,
  menu_tooltips = 26,
  menu_select_last_command = 27,
  menu_command_separator = 28,
  menu_local_echo = 29,
  menu_number_pad = 30,
  menu_main_scrollbar = 31,
  menu_locking_scrollback = 32,
  menu_url_linking = 33,
  menu_compact_font = 34,
  menu_enable_sounds = 35,
  menu_enable_music = 36,
  menu_use_default_preferences = 37,
  // Themes: Background Colors 38-46 and Button Colors 47-55 (the colour groups below).
  menu_background_red = 38,
  menu_button_red = 47,
  menu_style_none = 56,
  menu_style_solid = 57,
  menu_style_maze1 = 58,
  menu_style_maze2 = 59,
  menu_style_maze3 = 60,
  menu_style_bubbles = 61,
  menu_default_color_background = 62,
  menu_font_colors_default = 63,
  menu_font_colors_zmud = 64,
  menu_font_colors_gmud = 65,
  menu_font_colors_bright = 66,
  menu_bigger_font = 67,
  menu_smaller_font = 68,
  menu_change_font = 69,
  menu_change_button_font = 70,
  // Maps.
  menu_automap = 71,
  menu_docked_map = 72,
  menu_big_map = 73,
  menu_medium_map = 74,
  menu_small_map = 75,
  menu_increase_map_size = 76,
  menu_decrease_map_size = 77,
  // Help.
  menu_help_keyboard_shortcuts = 78,
  menu_help_basic_commands = 79,
  menu_help_more_commands = 80,
  menu_help_about = 95,
  // Online Info: each opens a web page; the Maps menu's "Online Maps" shares 85.
  menu_web_site = 81,
  menu_player_forums = 82,
  menu_help_search = 84,
  menu_maps_page = 85,
  menu_shops_and_stores = 86,
  menu_spells_and_skills = 87,
  menu_quests = 88,
  menu_game_rules = 90,
  menu_all_commands = 91,
  menu_socials = 92,
  menu_faq = 93,
  menu_recent_changes = 94,
  // Popups: the pop-up manager's entries, its reset item, and the placeholder shown
  // while the server has sent no pop-up window.
  menu_popup_first = 96,
  menu_popup_last = 111,
  menu_popups_not_connected = 112,
  menu_reset_window_positions = 113,
};

// One item of a radio group: the setting's value that ticks it.
struct krel_menu_radio_item {
  int32_t value;
  int32_t id;
  const char *label;
};

// A radio group in menu order. The first item is the one the menu shows for a value
// that no item has.
struct krel_menu_radio_group {
  const krel_menu_radio_item *items;
  int32_t count;

  // The item of value, or null.
  const krel_menu_radio_item *find(int32_t value) const;
  // The item of value, or the first one.
  const krel_menu_radio_item &find_or_first(int32_t value) const;
};

extern const krel_menu_radio_group menu_layout_group;            // current_layout
extern const krel_menu_radio_group menu_group_display_group;     // group_status_display
extern const krel_menu_radio_group menu_background_style_group;  // theme_bg_setting
extern const krel_menu_radio_group menu_font_colors_group;       // font_colors_setting
// The built-in theme colours by code (Red 2, Brown 40, ... Grey 90), in menu order.
extern const krel_menu_radio_group menu_button_colors_group;      // current_theme
extern const krel_menu_radio_group menu_background_colors_group;  // current_background_theme
