#pragma once
// The interface preferences of one character: fonts, which panels are shown, layout,
// colour themes, automap and channel-window settings, and the geometry of the server's
// pop-up windows. The settings registry owns these records; it creates, loads, switches
// and saves them by character name.
//
// Each record lives in its own file, "char_configs/" + name + ".cfg" in the
// configuration directory. The name comes from the server, so it names a file only when
// it is safe as one file name (character_config_name_is_safe); a record with any other
// name keeps its settings in memory, and its loads and saves are refused and logged.
//
// The file is XML in the runtime's subset (xml_writer.h), one element per line:
//   <?xml version="1.0" encoding="ISO-8859-1"?>
//   <single_config>
//     <name>...</name>
//     <font>...</font>
//     <font_size>%d</font_size>
//     ... one element per setting, in the order of character_config_int_fields ...
//     <popup_window_list>
//       <single_popup_window>
//         <name>...</name> <x>%d</x> <y>%d</y> <width>%d</width> <height>%d</height>
//         <client_width>%d</client_width> <client_height>%d</client_height>
//       </single_popup_window>            (one per list element, head first)
//     </popup_window_list>
//   </single_config>
// The declaration line states the encoding of the names the server chose; files without
// it (as older clients wrote them) read the same. The reader takes elements in any order
// and in any letter case, skips unknown ones, and still understands the older names
// button_font_size, use_new_layout and bright/zmud/gmud_color_display.
//
// Every loaded record passes the sanity check, which puts each setting back into its
// range (character_config_int_fields). The same ranges bound the sizes the player
// changes step by step (character_config_clamp), so a size never grows past what a load
// would accept.
//
// A save replaces the file whole or not at all (whole_file_save.h): an interrupted or
// failed save leaves the previous file as it was and is reported; the first failure
// since a save that succeeded is told to the player. The loader takes only a regular
// file of at most krel_client_settings_file_limit bytes that holds a single_config of
// the character's name; anything else counts as a damaged file, which the record's first
// save afterwards keeps as "NAME.cfg.damaged" before it replaces it
// (damaged_settings_file.h). Whatever a save writes, a load reads back to the same
// record.
//
// Diagnostics go to the log (krel_log_printf) by debug level. Main thread only.

#include <cstdint>

#include "app/damaged_settings_file.h"
#include "app/save_failure_notice.h"

class krel_xml_reader;
class krel_xml_writer;
class wxFont;

// The saved place and size of one of the server's pop-up windows.
struct popup_window_geometry {
  static constexpr int name_size = 100;

  // The name as the server gave it, at most name_size - 1 bytes.
  char name[name_size] = {};
  int32_t x = 48;
  int32_t y = 48;
  // What the server asked for; kept in memory only.
  int32_t columns = 0;
  int32_t rows = 0;
  // The outer size, frame included; 0 means not yet sized: the window then sizes
  // itself from columns and rows.
  int32_t width = 0;
  int32_t height = 0;
  // The size inside the frame, which is what the window comes back at: the frame that a
  // window manager puts around a window is not known before the window is shown, and
  // differs between window managers and kinds of window. 0 in files of older clients,
  // which know only the outer size (and read past these elements).
  int32_t client_width = 0;
  int32_t client_height = 0;
  popup_window_geometry *next = nullptr;
};

// The bounds of a size: a load replaces a value outside low..high by fallback; a step
// made by the player stops at the bound (character_config_clamp).
struct character_config_range {
  int32_t low;
  int32_t high;
  int32_t fallback;
};

inline constexpr character_config_range character_config_font_size_range = {2, 150, 10};
inline constexpr character_config_range character_config_button_font_size_range = {2, 150, 10};
inline constexpr character_config_range character_config_automap_size_range = {1, 400, 9};
inline constexpr character_config_range character_config_input_height_range = {24, 800, 48};
inline constexpr character_config_range character_config_channel_window_height_range = {10, 80, 25};

// value held within range.low..range.high.
int32_t character_config_clamp(const character_config_range &range, int32_t value);

// True when name can be the file name of a settings file: 1 to max_name_length bytes,
// not "." or "..", without "/", "\" or control bytes (below 32, and 127).
bool character_config_name_is_safe(const char *name);

class character_config {
 public:
  // A file name must stay below the file system's limit of 255 bytes with ".cfg".
  static constexpr int max_name_length = 200;
  // Texts longer than this are cut when they are read (and so when they are stored).
  static constexpr int max_text_length = 9999;
  // Pop-up places a file gives at most: a server names its windows at will, and a file
  // that a version without a bound (or a hand) filled is read no further. A load keeps
  // the first place of each name.
  static constexpr int32_t max_popup_places = 256;

  // No name, no font descriptions (the registry stores the fonts in use), default
  // sizes and the defaults of every setting.
  character_config();
  ~character_config();
  character_config(const character_config &) = delete;
  character_config &operator=(const character_config &) = delete;

  // Fields 6 to 38 (every setting but the name, the fonts and the pop-up list) get their
  // defaults.
  void load_defaults();
  // Everything but the name: the fonts and their sizes, every setting, and a copy of
  // other's pop-up list put before the elements already here, in other's order.
  void copyfrom(const character_config &other);
  // Frees the name, the font descriptions and the pop-up list.
  void destroy();
  // A copy of name (or none).
  void set_name(const char *new_name);
  // Byte comparison; an absent name or text counts as the empty text.
  bool name_equals(const char *other) const;
  // The font's native description folded to ASCII, and its point size held within its
  // range.
  void store_display_font(const wxFont &font);
  void store_button_font(const wxFont &font);
  // The descriptions and sizes of the program's display and button fonts.
  void store_current_fonts();
  // Puts every setting back into its range.
  void sanity_check_system_config();

  // The record as one single_config element.
  void write_config_xml(krel_xml_writer *writer) const;
  // The children of a single_config element whose start tag was just read, then the
  // sanity check.
  void load_config_xml(krel_xml_reader *reader);
  // Writes the record to its file, creating "char_configs" (mode 0700) first when
  // needed. 1 when the file now holds the record; 0, logged, when the name is not safe
  // as a file name or the file could not be written (the old file then stays, and the
  // player is told through save_notice).
  int save_config_xml();

  // The first pop-up list element of exactly that name, or null.
  popup_window_geometry *find_popup(const char *window_name) const;
  // A new element at the head of the list, with the name cut to fit and the defaults.
  popup_window_geometry *add_popup(const char *window_name);

  char *name = nullptr;
  char *font = nullptr;
  int32_t font_size = character_config_font_size_range.fallback;
  char *button_font = nullptr;
  int32_t button_font_lsize = character_config_button_font_size_range.fallback;
  int32_t keypad_walking = 1;
  int32_t url_hotlinking = 1;
  int32_t compact_mode = 0;
  int32_t cmd_pushthrough = 0;
  int32_t local_echo = 1;
  int32_t cmd_separator = 1;
  int32_t button_tooltips = 1;
  int32_t direction_button_enable = 0;
  int32_t hint_button_enable = 1;
  int32_t fkey_button_display = 1;
  int32_t status_bar = 1;
  int32_t sky_bar = 1;
  int32_t exp_display = 1;
  int32_t hpbar_enable = 1;
  int32_t enemy_hpbar_enable = 1;
  int32_t popup_display = 1;
  int32_t mw_scrollbar_enable = 1;
  int32_t locking_scrollback_enable = 0;
  int32_t group_status_display = 1;
  int32_t group_status_inverted_bars = 1;
  int32_t current_layout = 2;
  int32_t current_theme = 1;
  int32_t current_background_theme = 2;
  int32_t font_colors_setting = 0;
  int32_t theme_bg_setting = 3;
  int32_t automap_docked = 1;
  int32_t automap_display = 1;
  int32_t automap_size = 9;
  int32_t input_height = 48;
  int32_t channel_window_enable = 0;
  int32_t channel_window_height = 25;
  int32_t channel_window_dupe = 1;
  int32_t colorflash_enable = 1;
  popup_window_geometry *popup_window_list = nullptr;
  // Whether the player was told of a failed save of this record's file; not a setting,
  // so neither copied nor written.
  krel_save_failure_notice save_notice;
  // Whether the load of this record found its file damaged, to be kept before a save
  // replaces it; not a setting either.
  krel_damaged_settings_file damaged_file;
};

// How the sanity check treats one integer setting.
enum class character_config_rule {
  any,          // kept as it is
  flag,         // only the lowest bit is kept
  range,        // outside range.low..range.high becomes range.fallback
  saturate,     // below range.low becomes range.low, above range.high becomes range.high
  at_least_low  // below range.low becomes range.fallback; no upper bound
};

// One integer setting: its element in the file, its place in the record, its default
// (has_default: set by load_defaults) and its sanity rule.
struct character_config_int_field {
  const char *element;
  int32_t character_config::*member;
  bool has_default;
  int32_t default_value;
  character_config_rule rule;
  character_config_range range;
};

// Every integer setting, in the order of the file.
extern const character_config_int_field character_config_int_fields[];
extern const int character_config_int_field_count;

// Loads the settings file of name into record: 1 when the file held a single_config
// element of that name. A name that is not safe as a file name is not looked up (0). A
// record that was read but refused keeps what was read. A file found at the name but not
// taken is noted as damaged in the record (damaged_settings_file.h).
struct FIXME {
  static int fixme_temporary_extract_function(const char *name, character_config *record);
};
