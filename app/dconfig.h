#pragma once
// The settings registry: the one place through which the client reads and changes the
// per-character settings (character_config.h). It holds the record of the character
// selected last by name (loaded_config, the only record ever saved), a record of
// defaults for the time before any login (default_config), and the record in use
// (current_config), which every getter reads and every setter writes.
//
// Every setter stores the value, ticks the setting's menu item and applies the change at
// once through the installed settings appliers (settings_appliers.h), so the menus, the
// client commands and the server's configuration words all change a setting the same
// way. Setters marked "unchanged: nothing" do nothing at all when given the stored
// value. Setters store any integer as it is (a file load applies the sanity check),
// except the sizes a player moves step by step (automap cell size, input and channel
// window heights), which keep to the bounds a load accepts. System sound and music
// belong to the installation: their getters and setters work on the system
// configuration (system_config.h) and start or stop the audio output.
//
// Switching characters saves the record of the previous one first. A character whose
// name cannot name a file (character_config_name_is_safe) keeps its settings in memory
// only; its saves are refused and logged. The records of the last few characters left
// stay in memory (kept): a log-in that comes back to one of them takes it from there,
// as its file would give it (the sanity check of a load included), without reading the
// file, so log-ins switching between characters read no file. Only the pop-up windows'
// columns and rows, which a file does not hold, come back as they were. A kept record
// whose save failed (a full disk) stays changed and is saved by the autosave and the
// exits with the loaded one, so no change is lost once the disk has room again.
//
// The Get and Set functions and the other capitalised ones act on the program's one
// registry (instance); the rest are methods of a registry. Main thread only.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/character_config.h"

class wxFont;

class DConfig {
 public:
  // default_config with the fonts in use and the defaults; current_config is it.
  DConfig();
  ~DConfig();
  DConfig(const DConfig &) = delete;
  DConfig &operator=(const DConfig &) = delete;

  // The program's registry, made on first use and kept for the process. Making it reads
  // the fonts in use through the installed appliers: the widget ones need the toolkit
  // running, so a test without one installs its own appliers first.
  static DConfig *instance();
  // Makes registry (null: a new one at the next instance call) the program's registry
  // and answers the one it replaces, which the caller then owns. Tests start from a
  // fresh registry with it.
  static DConfig *replace_instance(DConfig *registry);

  // Start-up with the last character's name (null or empty: the defaults), then the
  // fonts are applied.
  static void SetupDefaultConfig(const char *name);
  // Saves the loaded character's record: 1 when its file now holds it (a record that
  // has not changed since its file was read or written is not written again); 0 when
  // there is no named record, its name cannot name a file, or the file could not be
  // written (logged; the old file stays as it was).
  static int SaveCharacterConfig();

  // The loaded record and every kept one that holds what its file does not, for the
  // autosave and the exits: 1 when every such file now holds its record. A record whose
  // save fails stays changed and is tried again at the next call; one whose name cannot
  // name a file is left out.
  static int SaveChangedCharacterConfigs();

  int save_character_config_file();
  int save_changed_records();
  void setup_default_config(const char *name);
  // The record of name: default_config for none or an empty name; the loaded record when
  // it has that name; otherwise the character's file, or when that fails a copy of the
  // previous (else the default) record under the new name. A different loaded record is
  // saved first and destroyed: assign current_config from the result at once.
  character_config *get_or_load(const char *name);
  // Login: switch_character_config, then the system configuration remembers the name.
  void select_character(const char *name);
  // Makes name's record current and applies themes, settings and fonts; the fonts then
  // in use are stored back into the record.
  void switch_character_config(const char *name);
  // select_character in two steps, for a burst of log-ins of which only the last one's
  // settings need reach the window: take_character makes name's record current (the
  // getters and setters act on it at once), brings its ANSI colour scheme in force for
  // the text that follows, and the system configuration remembers the name;
  // apply_character then applies the current record's themes, settings and fonts as
  // switch_character_config does, and stores the fonts then in use back into it.
  void take_character(const char *name);
  void apply_character();
  // The apply_character calls so far: the work of a log-in that a burst must not repeat.
  int64_t characters_applied = 0;

  // The font just made the display (button) font, into current_config.
  void store_display_font(const wxFont &font);
  void store_button_font(const wxFont &font);

  // Fills geometry (all but its link) with name (cut to fit), x and y 48 and no size,
  // then copies the place and size of the first pop-up window of that name in
  // current_config. Returns geometry.
  static popup_window_geometry *GetPopupWindowGeometry(popup_window_geometry *geometry, const char *name);
  // Overwrites the place and size of the window of geometry's name, or adds one at the
  // head of the list.
  static void StorePopupWindowGeometry(const popup_window_geometry &geometry);

  // The menu marks from current_config: the three theme radio groups, and every
  // settings item.
  void update_theme_menu();
  void update_menu_checks();
  // Theme marks, then the background and button themes.
  void apply_themes();
  // Marks, panels, automap, layout and channel window from current_config, then relayout.
  void apply_all_settings();
  // Every setting back to its default; name, fonts, sizes and pop-up places stay.
  void use_default_preferences();
  // current_config's fonts become the program's fonts, with its compact flag.
  void apply_fonts();
  // current_config's ANSI colour scheme, the one its menu item ticks, comes in force.
  void apply_font_color_scheme();

  // Getters and setters; each setter's menu item and effects are listed in dconfig.cpp.
  // The font texts are never null (empty when none is stored).
  static const char *GetFont();
  static const char *GetButtonFont();
  static int32_t GetFontSize();
  static int32_t GetButtonFontSize();

  static int32_t GetKeypadWalking();
  static void SetKeypadWalking(int32_t value);
  static int32_t GetUrlHotlinking();
  static void SetUrlHotlinking(int32_t value);
  static int32_t GetCompactMode();
  static void SetCompactMode(int32_t value);
  static int32_t GetCmdPushthrough();
  static void SetCmdPushthrough(int32_t value);
  static int32_t GetLocalEcho();
  static void SetLocalEcho(int32_t value);
  static int32_t GetCmdSeparator();
  static void SetCmdSeparator(int32_t value);
  static int32_t GetButtonTooltips();
  static void SetButtonTooltips(int32_t value);
  // Unchanged: nothing.
  static int32_t GetDirectionButtonEnable();
  static void SetDirectionButtonEnable(int32_t value);
  static int32_t GetHintButtonEnable();
  static void SetHintButtonEnable(int32_t value);
  static int32_t GetFkeyButtonDisplay();
  static void SetFkeyButtonDisplay(int32_t value);
  static int32_t GetStatusBar();
  static void SetStatusBar(int32_t value);
  static int32_t GetSkyBar();
  static void SetSkyBar(int32_t value);
  static int32_t GetExpDisplay();
  static void SetExpDisplay(int32_t value);
  static int32_t GetHpbarEnable();
  static void SetHpbarEnable(int32_t value);
  static int32_t GetEnemyHpbarEnable();
  static void SetEnemyHpbarEnable(int32_t value);
  static int32_t GetPopupDisplay();
  static void SetPopupDisplay(int32_t value);
  static int32_t GetMwScrollbarEnable();
  static void SetMwScrollbarEnable(int32_t value);
  static int32_t GetLockingScrollbackEnable();
  static void SetLockingScrollbackEnable(int32_t value);
  // Unchanged: nothing.
  static int32_t GetGroupStatusDisplay();
  static void SetGroupStatusDisplay(int32_t value);
  static int32_t GetGroupStatusInvertedBars();
  static void SetGroupStatusInvertedBars(int32_t value);
  // Unchanged: nothing (the layout, both theme colours, font colours, background style).
  static int32_t GetCurrentLayout();
  static void SetCurrentLayout(int32_t value);
  static int32_t GetCurrentTheme();
  static void SetCurrentTheme(int32_t value);
  static int32_t GetCurrentBackgroundTheme();
  static void SetCurrentBackgroundTheme(int32_t value);
  static int32_t GetFontColorsSetting();
  static void SetFontColorsSetting(int32_t value);
  static int32_t GetThemeBgSetting();
  static void SetThemeBgSetting(int32_t value);
  static int32_t GetAutomapDocked();
  static void SetAutomapDocked(int32_t value);
  static int32_t GetAutomapDisplay();
  static void SetAutomapDisplay(int32_t value);
  // Kept within 1..400.
  static int32_t GetAutomapSize();
  static void SetAutomapSize(int32_t value);
  // Kept within 24..800.
  static int32_t GetInputHeight();
  static void SetInputHeight(int32_t value);
  // Unchanged: nothing.
  static int32_t GetChannelWindowEnable();
  static void SetChannelWindowEnable(int32_t value);
  // Kept within 10..80 (percent of the main area).
  static int32_t GetChannelWindowHeight();
  static void SetChannelWindowHeight(int32_t value);
  static int32_t GetChannelWindowDupe();
  static void SetChannelWindowDupe(int32_t value);
  static int32_t GetColorflashEnable();
  static void SetColorflashEnable(int32_t value);
  // The system configuration's switches. Unchanged: nothing. Switching one on starts the
  // audio output when needed (when it cannot start, the switch stays off, logged);
  // switching the last of the two off stops it.
  static int32_t GetSystemAudio();
  static void SetSystemAudio(int32_t value);
  static int32_t GetSystemMusic();
  static void SetSystemMusic(int32_t value);

  // Notes that record changed: when it is loaded_config, its next save writes it. Every
  // change the registry makes (setters, fonts, pop-up places, defaults) is noted here;
  // code that changes a record's members itself calls it too.
  void note_change(const character_config *record);

  character_config *loaded_config = nullptr;
  // True while loaded_config holds what its file does not: a record not read from its
  // file, or one changed since its load or its last save. A save of a record that is
  // not changed writes nothing.
  bool loaded_changed = false;
  // A record left for another character's, with whether it holds what its file does
  // not (its save failed or was refused). The autosave and the exits save the changed
  // ones (SaveChangedCharacterConfigs).
  struct kept_record {
    character_config *record;
    bool changed;
  };
  // The records left last, the latest first; beyond kept_record_limit the oldest that
  // its file holds goes, else the oldest after one more save.
  std::vector<kept_record> kept;
  static constexpr std::size_t kept_record_limit = 8;
  character_config *default_config = nullptr;
  character_config *current_config = nullptr;

 private:
  // The kept record of name, taken out of the kept ones (null when none), with whether
  // it holds what its file does not.
  character_config *take_kept(const char *name, bool *changed);
  // record, just left, kept as the latest; one goes beyond the limit (kept above).
  void keep(character_config *record, bool changed);
  // A new record of name from its file, or when that fails a copy of the loaded (else
  // the default) record under the new name, which its file does not hold yet.
  character_config *load_or_derive(const char *name, bool *changed);
};
