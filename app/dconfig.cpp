/*
 * Holds the characters' settings records and carries each change of a setting to the menu, the
 * interface and, later, the file. One record is current; it is either the default record or the
 * loaded one, and records left behind wait in a short list with their own changed marks. Setters
 * run through a table of rows that set_setting interprets, while a change of character replaces
 * the record first and then applies it as a whole. Changes are only marked when made; the save
 * methods write them.
 */
#include "app/dconfig.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/menu_ids.h"
#include "app/settings_appliers.h"
#include "app/system_config.h"
#include "runtime/log_quote.h"
#include "runtime/logfile.h"
#include "runtime/report.h"

namespace {

using record = character_config;

// A record's fonts, to tell whether storing the fonts in use changed them.
struct font_fields {
  // The texts are copied, so the snapshot still holds the old names after store has replaced the
  // record's strings. A null font counts as an empty one, and going from null to empty is no
  // change.
  explicit font_fields(const character_config &c)
      : font(c.font ? c.font : ""),
        button_font(c.button_font ? c.button_font : ""),
        font_size(c.font_size),
        button_font_lsize(c.button_font_lsize) {}
  // Compares the members declared here and no others: a further font field of the record goes
  // unnoticed until it is added to this struct.
  bool operator==(const font_fields &) const = default;

  std::string font;
  std::string button_font;
  int32_t font_size;
  int32_t button_font_lsize;
};

// Runs store on the record and notes a change of its fonts.
template <typename Store>
void store_fonts(DConfig *registry, character_config *config, Store store) {
  // Must be taken before store runs, or the comparison below would find the record equal to
  // itself.
  const font_fields before(*config);
  store();
  if (!(font_fields(*config) == before)) registry->note_change(config);
}

// Leaves out the name and the list link: the caller has already found the entry by its name.
bool same_place(const popup_window_geometry &a, const popup_window_geometry &b) {
  return a.x == b.x && a.y == b.y && a.columns == b.columns && a.rows == b.rows && a.width == b.width &&
         a.height == b.height && a.client_width == b.client_width && a.client_height == b.client_height;
}

const char *text_or_empty(const char *text) {
  return text ? text : "";
}

// How one setter treats its setting. Each setter stores the value (held within bounds
// when it has them), ticks its menu item (a check item, or the radio item of the value
// when a group has one), applies the value and asks for a relayout, in that order.
struct setting {
  // A pointer to member, not to a value, so one constant row serves whichever record is current.
  int32_t character_config::*member;
  // The stored value given again does nothing at all.
  bool change_test = false;
  // 0 means that the setting has no check item.
  int32_t check_id = 0;
  const krel_menu_radio_group *radio = nullptr;
  // Null leaves the value as it was given.
  const character_config_range *bounds = nullptr;
  // Runs after the value is stored, so config already holds it; rules that combine several
  // settings rely on that.
  void (*apply)(settings_appliers *appliers, const character_config &config, int32_t value) = nullptr;
  bool relayout = false;
};

bool logged_in(settings_appliers *appliers) {
  return appliers->login_state() == 2;
}

// The status display shows while any of its three bars is wanted.
void apply_bar_rule(settings_appliers *appliers, const character_config &c) {
  // With the experience bar and the own hit-point bar off and the enemy's on, the display still
  // shows; it goes when the last of the three is switched off.
  appliers->show_status_display(c.exp_display || c.hpbar_enable || c.enemy_hpbar_enable);
}

// The menu's order of the colour schemes differs from the colour table's.
int32_t font_color_scheme(int32_t setting_value) {
  // A stored 2 selects scheme 1 and a stored 3 selects scheme 2. 0 and values outside 1 to 3
  // select scheme 0, so a strange value still gives a valid choice.
  switch (setting_value) {
    case 1:
      return 3;
    case 2:
      return 1;
    case 3:
      return 2;
    default:
      return 0;
  }
}

using appliers_t = settings_appliers;

// Rows without change_test, like this one, tick and apply again even when the value is the stored
// one. use_default_preferences depends on that for the rows it runs again.
const setting keypad_walking = {.member = &record::keypad_walking,
                                .check_id = menu_number_pad,
                                .apply = [](appliers_t *a, const record &, int32_t v) { a->set_keypad_walking(v); }};
const setting url_hotlinking = {.member = &record::url_hotlinking,
                                .check_id = menu_url_linking,
                                .apply = [](appliers_t *a, const record &, int32_t v) { a->set_url_hotlinking(v); }};
const setting compact_mode = {
    .member = &record::compact_mode,
    .check_id = menu_compact_font,
    .apply = [](appliers_t *a, const record &, int32_t v) { a->set_display_font_compact(v); }};
// The applier is given no value, so whatever it needs must be in the record by then; set_setting
// stores before it applies.
const setting cmd_pushthrough = {.member = &record::cmd_pushthrough,
                                 .check_id = menu_select_last_command,
                                 .apply = [](appliers_t *a, const record &, int32_t) { a->apply_cmd_pushthrough(); }};
// No apply and no relayout: the setter stores the value and ticks the item, nothing more.
const setting local_echo = {.member = &record::local_echo, .check_id = menu_local_echo};
const setting cmd_separator = {.member = &record::cmd_separator, .check_id = menu_command_separator};
const setting button_tooltips = {
    .member = &record::button_tooltips,
    .check_id = menu_tooltips,
    .apply = [](appliers_t *a, const record &, int32_t v) { a->set_tooltips_enabled(v != 0); }};
// Has no applier of its own; the relayout it asks for is what brings the change to the window.
const setting direction_button_enable = {.member = &record::direction_button_enable,
                                         .change_test = true,
                                         .check_id = menu_direction_buttons,
                                         .relayout = true};
const setting hint_button_enable = {
    .member = &record::hint_button_enable, .change_test = true, .check_id = menu_hint_buttons, .relayout = true};
const setting fkey_button_display = {.member = &record::fkey_button_display,
                                     .change_test = true,
                                     .check_id = menu_function_key_buttons,
                                     .relayout = true};
// Outside login state 2 the value is only stored and ticked, and a relayout asked for;
// apply_all_settings shows the bar when it runs in that state.
const setting status_bar = {.member = &record::status_bar,
                            .change_test = true,
                            .check_id = menu_status_bar,
                            .apply =
                                [](appliers_t *a, const record &, int32_t v) {
                                  if (logged_in(a)) a->show_status_bar(v != 0);
                                },
                            .relayout = true};
const setting sky_bar = {.member = &record::sky_bar,
                         .change_test = true,
                         .check_id = menu_sky_bar,
                         .apply =
                             [](appliers_t *a, const record &, int32_t v) {
                               if (logged_in(a)) a->show_sky_bar(v != 0);
                             },
                         .relayout = true};
// The flag is passed on in any login state, but the display is shown or hidden only when logged
// in. Switching this bar off does not hide the display while one of the other two is wanted, which
// apply_bar_rule reads from the record.
const setting exp_display = {.member = &record::exp_display,
                             .change_test = true,
                             .check_id = menu_exp_bar,
                             .apply =
                                 [](appliers_t *a, const record &c, int32_t v) {
                                   a->set_status_exp_flag(v);
                                   if (logged_in(a)) apply_bar_rule(a, c);
                                 },
                             .relayout = true};
const setting hpbar_enable = {.member = &record::hpbar_enable,
                              .change_test = true,
                              .check_id = menu_hp_bar,
                              .apply =
                                  [](appliers_t *a, const record &c, int32_t v) {
                                    a->set_status_hp_flag(v);
                                    if (logged_in(a)) apply_bar_rule(a, c);
                                  },
                              .relayout = true};
const setting enemy_hpbar_enable = {.member = &record::enemy_hpbar_enable,
                                    .change_test = true,
                                    .check_id = menu_enemy_hp_bar,
                                    .apply =
                                        [](appliers_t *a, const record &c, int32_t v) {
                                          a->set_status_enemy_flag(v);
                                          if (logged_in(a)) apply_bar_rule(a, c);
                                        },
                                    .relayout = true};
const setting popup_display = {
    .member = &record::popup_display, .change_test = true, .check_id = menu_popup_buttons, .relayout = true};
const setting mw_scrollbar_enable = {.member = &record::mw_scrollbar_enable,
                                     .change_test = true,
                                     .check_id = menu_main_scrollbar,
                                     .apply = [](appliers_t *a, const record &, int32_t) { a->apply_main_scrollbar(); },
                                     .relayout = true};
const setting locking_scrollback_enable = {.member = &record::locking_scrollback_enable,
                                           .check_id = menu_locking_scrollback};
// Only 0 acts at once, by hiding the display. Other values are stored and ticked, and the relayout
// follows.
const setting group_status_display = {.member = &record::group_status_display,
                                      .change_test = true,
                                      .radio = &menu_group_display_group,
                                      .apply =
                                          [](appliers_t *a, const record &, int32_t v) {
                                            if (v == 0) a->hide_group_display();
                                          },
                                      .relayout = true};
const setting group_status_inverted_bars = {.member = &record::group_status_inverted_bars,
                                            .check_id = menu_group_bar_invert};
// The layout asks for the relayout itself.
const setting current_layout = {.member = &record::current_layout,
                                .change_test = true,
                                .radio = &menu_layout_group,
                                .apply = [](appliers_t *a, const record &, int32_t) { a->apply_layout(); }};
const setting current_theme = {.member = &record::current_theme,
                               .change_test = true,
                               .radio = &menu_button_colors_group,
                               .apply = [](appliers_t *a, const record &, int32_t) { a->apply_button_theme(); }};
const setting current_background_theme = {
    .member = &record::current_background_theme,
    .change_test = true,
    .radio = &menu_background_colors_group,
    .apply = [](appliers_t *a, const record &, int32_t) { a->apply_background_theme(); }};
// The record keeps the menu's number; it is translated on the way to the applier and never stored
// in translated form.
const setting font_colors_setting = {
    .member = &record::font_colors_setting,
    .change_test = true,
    .radio = &menu_font_colors_group,
    .apply = [](appliers_t *a, const record &, int32_t v) { a->select_font_color_scheme(font_color_scheme(v)); }};
const setting theme_bg_setting = {.member = &record::theme_bg_setting,
                                  .change_test = true,
                                  .radio = &menu_background_style_group,
                                  .apply = [](appliers_t *a, const record &, int32_t) { a->apply_background_theme(); }};
// The automap reads its three settings itself when it draws or docks.
const setting automap_docked = {.member = &record::automap_docked, .check_id = menu_docked_map};
const setting automap_display = {.member = &record::automap_display, .check_id = menu_automap};
// Has no menu item; the bounds are all that the setter adds to the plain store.
const setting automap_size = {.member = &record::automap_size, .bounds = &character_config_automap_size_range};
// Without change_test the same height given again still asks for a relayout.
const setting input_height = {
    .member = &record::input_height, .bounds = &character_config_input_height_range, .relayout = true};
const setting channel_window_enable = {
    .member = &record::channel_window_enable,
    .change_test = true,
    .check_id = menu_channel_window,
    .apply = [](appliers_t *a, const record &, int32_t v) { a->show_channel_window(v); },
    .relayout = true};
const setting channel_window_height = {.member = &record::channel_window_height,
                                       .bounds = &character_config_channel_window_height_range,
                                       .relayout = true};
const setting channel_window_dupe = {.member = &record::channel_window_dupe, .check_id = menu_channel_dupe};
const setting colorflash_enable = {.member = &record::colorflash_enable, .check_id = menu_color_flash};

// The check items in the order the menu marks are refreshed.
const setting *const checked_settings[] = {
    &group_status_inverted_bars,
    &hint_button_enable,
    &direction_button_enable,
    &fkey_button_display,
    &popup_display,
    &hpbar_enable,
    &status_bar,
    &sky_bar,
    &exp_display,
    &enemy_hpbar_enable,
    &channel_window_enable,
    &channel_window_dupe,
    &colorflash_enable,
    &button_tooltips,
    &cmd_pushthrough,
    &cmd_separator,
    &local_echo,
    &keypad_walking,
    &mw_scrollbar_enable,
    &locking_scrollback_enable,
    &url_hotlinking,
    &compact_mode,
};

// Carries out one row on the current record. The steps lean on each other: the bounds come before
// the comparison, the comparison before the store, and the store before the applier, which may
// read the record.
void set_setting(DConfig *registry, const setting &s, int32_t value) {
  character_config *config = registry->current_config;
  // Held within bounds first, so a value beyond the range counts as unchanged when the stored one
  // is already at that end.
  if (s.bounds) value = character_config_clamp(*s.bounds, value);
  // Compares the numbers themselves: 1 and 2 differ here, although both would tick a check item.
  if (s.change_test && config->*s.member == value) return;
  // Has to come before the store, while the old value is still there to compare with. Rows without
  // change_test reach this line with an equal value, which must not cause a write of the file.
  if (config->*s.member != value) registry->note_change(config);
  config->*s.member = value;
  settings_appliers *appliers = krel_settings_appliers();
  if (s.check_id) appliers->check_menu_item(s.check_id, value != 0);
  if (s.radio) {
    // A value that no item stands for moves no tick, yet it is stored and applied all the same.
    const krel_menu_radio_item *item = s.radio->find(value);
    if (item) appliers->check_menu_item(item->id, true);
  }
  if (s.apply) s.apply(appliers, *config, value);
  if (s.relayout) appliers->request_relayout();
}

int32_t get_setting(const setting &s) {
  return DConfig::instance()->current_config->*s.member;
}

void set_instance_setting(const setting &s, int32_t value) {
  set_setting(DConfig::instance(), s, value);
}

// Unlike set_setting, this falls back to the group's first item, so a refresh leaves a tick in the
// group even for a value that no item has.
void tick_radio(const krel_menu_radio_group &group, int32_t value) {
  krel_settings_appliers()->check_menu_item(group.find_or_first(value).id, true);
}

// System sound and music: the same steps on two switches of the system configuration.
struct audio_switch {
  // The switch's own flag and, below it, the other switch's. Both share one audio output, so
  // switching one off has to look at the other.
  int32_t krel_client_system_config::*flag;
  int32_t krel_client_system_config::*other;
  void (krel_client_system_config::*store)(int32_t value);
  void (settings_appliers::*enable)(int32_t on);
  int32_t menu_id;
  const char *start_failure;
  // What the player reads when the switch stays off: no device, or a device that did
  // not answer.
  const char *player_notice;
  const char *unanswered_notice;
};

const audio_switch sound_switch = {
    &krel_client_system_config::system_audio_enable,
    &krel_client_system_config::system_music_enable,
    &krel_client_system_config::set_system_audio_enable,
    &settings_appliers::set_sound_effects_enabled,
    menu_enable_sounds,
    "DConfig::SetSystemAudio() - unable to start audio.  Disabling.\n",
    "Sound stays off: the audio output could not be started (no sound device?).",
    "Sound stays off: the sound device does not answer (a sound server that hangs?).",
};

const audio_switch music_switch = {
    &krel_client_system_config::system_music_enable,
    &krel_client_system_config::system_audio_enable,
    &krel_client_system_config::set_system_music_enable,
    &settings_appliers::set_music_channels_running,
    menu_enable_music,
    "DConfig::SetSystemMusic() - unable to start audio.  Disabling.\n",
    "Music stays off: the audio output could not be started (no sound device?).",
    "Music stays off: the sound device does not answer (a sound server that hangs?).",
};

// Switches one of the two on or off, starting the shared output when it is needed and stopping it
// when neither uses it. A start that fails ends with the switch stored as off and the player told.
void set_audio_switch(const audio_switch &sw, int32_t value) {
  krel_client_system_config *system = krel_client_get_system_config_record();
  // Nothing is repeated for an equal value: no start is tried and the menu mark is left alone.
  if (system->*sw.flag == value) return;
  settings_appliers *appliers = krel_settings_appliers();
  if (value == 0) {
    // With music still on, switching sound off must leave the output running. Only when the other
    // flag is 0 does it stop.
    if (system->*sw.other == 0) appliers->stop_audio_output();
    (system->*sw.store)(0);
    (appliers->*sw.enable)(0);
  } else if (appliers->audio_output_running() || appliers->start_audio_output()) {
    (system->*sw.store)(value);
    (appliers->*sw.enable)(1);
  } else {
    if (krel_debug_level > 0) krel_log_printf("%s", sw.start_failure);
    (system->*sw.store)(0);
    (appliers->*sw.enable)(0);
    // Asked after the failed start, to tell a device that did not answer from one that could not
    // be started.
    appliers->tell_player(appliers->audio_output_unanswered() ? sw.unanswered_notice : sw.player_notice);
  }
  // Ticks from the stored flag, not from the value asked for: after a failed start the item shows
  // what the system configuration holds.
  appliers->check_menu_item(sw.menu_id, system->*sw.flag != 0);
}

// Made by the first call of instance(), and exchanged by replace_instance.
DConfig *program_registry = nullptr;

}  // namespace

// Asks the appliers for the fonts in use, so they must be in place before the first call of
// instance(). current_config points at a record from here on, and the getters use it without a
// test for null.
DConfig::DConfig() {
  default_config = new character_config;
  krel_settings_appliers()->store_current_fonts(default_config);
  current_config = default_config;
}

// current_config is not deleted, since it only points at the loaded or the default record. Nothing
// is saved here either: SaveChangedCharacterConfigs has to run before, or marked changes are lost.
DConfig::~DConfig() {
  for (const kept_record &k : kept) delete k.record;
  delete loaded_config;
  delete default_config;
}

DConfig *DConfig::instance() {
  if (!program_registry) program_registry = new DConfig;
  return program_registry;
}

// Neither registry is deleted: the old one passes to the caller, null if there was none yet. After
// a null argument the next instance() makes a fresh registry.
DConfig *DConfig::replace_instance(DConfig *registry) {
  DConfig *old = program_registry;
  program_registry = registry;
  return old;
}

void DConfig::SetupDefaultConfig(const char *name) {
  instance()->setup_default_config(name);
}

int DConfig::SaveCharacterConfig() {
  return instance()->save_character_config_file();
}

// Saves the loaded record, which need not be the current one. 1 means that the file holds the
// record, whether written now or before; 0 means a failed save or that no named record is loaded.
int DConfig::save_character_config_file() {
  if (loaded_config && loaded_config->name && loaded_config->name[0]) {
    if (krel_debug_level > 2)
      krel_log_printf("DConfig::save_character_config_file() - config name '%s'\n",
                      krel_log_quote(loaded_config->name).text);
    // Log-ins switching between two characters save the one left every time; a record
    // its file already holds is not written (and synced to the disk) again.
    if (!loaded_changed) return 1;
    // What the system configuration waits to write (the character logged in last) goes
    // first: the two files are written in the order their changes were made.
    krel_client_get_system_config_record()->save_pending_changes();
    // Returns with the mark still set, so a later save tries again.
    if (!loaded_config->save_config_xml()) return 0;
    loaded_changed = false;
    return 1;
  }
  if (krel_debug_level > 2)
    krel_log_printf("DConfig::save_character_config_file() - no config loaded, doing nothing.\n");
  return 0;
}

int DConfig::SaveChangedCharacterConfigs() {
  return instance()->save_changed_records();
}

// Goes on after a failure, so one record that cannot be written does not hold up the others; the
// result is 1 only if no save failed.
int DConfig::save_changed_records() {
  int all_saved = 1;
  // The tests in front are needed because save_character_config_file also gives 0 when no record
  // is loaded, which is no failure here.
  if (loaded_config && loaded_changed && !save_character_config_file()) all_saved = 0;
  for (kept_record &k : kept) {
    // A record passed over here, unchanged or with a name that cannot serve for a file, does not
    // lower the result.
    if (!k.changed || !character_config_name_is_safe(k.record->name)) continue;
    if (krel_debug_level > 2)
      krel_log_printf("DConfig::save_changed_records() - kept config '%s'\n", krel_log_quote(k.record->name).text);
    if (k.record->save_config_xml()) {
      k.changed = false;
    } else {
      all_saved = 0;
    }
  }
  return all_saved;
}

// Chooses the record but applies just its fonts and colour scheme. The menu marks, themes and
// other settings wait for apply_character.
void DConfig::setup_default_config(const char *name) {
  if (name && name[0]) {
    if (krel_debug_level > 2)
      krel_log_printf("DConfig::setup_default_config() - trying to use previous config '%s'.\n",
                      krel_log_quote(name).text);
    current_config = get_or_load(name);
  } else {
    if (krel_debug_level > 2)
      krel_log_printf("DConfig::setup_default_config() - no previous config specified, using default.\n");
    // A loaded record stays loaded; it is merely no longer current.
    current_config = default_config;
  }
  apply_fonts();
  apply_font_color_scheme();
}

// Returns the record for a name, looking first at the loaded one, then at the kept ones, then at
// its file, and deriving a new one last. The result becomes loaded_config, except for an empty
// name, which gives the default record and changes nothing.
character_config *DConfig::get_or_load(const char *name) {
  if (!name || !name[0]) return default_config;
  if (loaded_config && loaded_config->name_equals(name)) {
    if (krel_debug_level > 1)
      krel_log_printf("DConfig::get_or_load() - got already loaded config '%s'.\n", krel_log_quote(name).text);
    return loaded_config;
  }
  // The result can be ignored: after a failure the mark stays set and goes with the record into
  // the kept list.
  if (loaded_config) save_character_config_file();
  bool fresh_changed = false;
  // Taken out of the list before the old record is put in, so that keep cannot drop the very
  // record that is wanted.
  character_config *fresh = take_kept(name, &fresh_changed);
  if (fresh) {
    if (krel_debug_level > 1)
      krel_log_printf("DConfig::get_or_load() - got kept config '%s'.\n", krel_log_quote(name).text);
  } else {
    fresh = load_or_derive(name, &fresh_changed);
  }
  // current_config may still point at the record about to go; it is assigned from the
  // result by every caller.
  if (current_config == loaded_config) current_config = fresh;
  // Only now, after load_or_derive may have used the old record as its base: keep can delete it at
  // once.
  if (loaded_config) keep(loaded_config, loaded_changed);
  loaded_config = fresh;
  loaded_changed = fresh_changed;
  return loaded_config;
}

// Passes the record and its changed mark to the caller, who owns it from then on. Without a match
// it returns null and leaves *changed alone.
character_config *DConfig::take_kept(const char *name, bool *changed) {
  for (auto at = kept.begin(); at != kept.end(); ++at) {
    if (!at->record->name_equals(name)) continue;
    // Copied out first, since erase makes the iterator unusable. Erasing removes the entry but
    // does not delete the record.
    character_config *record = at->record;
    *changed = at->changed;
    kept.erase(at);
    // As a load from its file would give it.
    record->sanity_check_system_config();
    return record;
  }
  return nullptr;
}

// Takes over the record, newest at the front, and drops one when the list grows past its limit.
// The caller must not use the record afterwards, since the one dropped can be the one just given.
void DConfig::keep(character_config *record, bool changed) {
  kept.insert(kept.begin(), kept_record{record, changed});
  if (kept.size() <= kept_record_limit) return;
  // The record that goes is the oldest that its file holds; when every one holds what
  // its file does not (saves failing for a while), the oldest gets one more save.
  auto going = kept.end() - 1;
  // Walks from the oldest to the newest and stops at the first unchanged record. If the marks,
  // newest first, are changed, unchanged, changed, the middle one goes although the last is older.
  // If none is unchanged, going still points at the oldest.
  for (auto at = kept.end(); at != kept.begin();) {
    --at;
    if (!at->changed) {
      going = at;
      break;
    }
  }
  // The save happens inside this condition, so the order of the tests matters: with the debug
  // level in front, a quiet run would drop the record without trying to save it.
  if (going->changed && character_config_name_is_safe(going->record->name) && !going->record->save_config_xml() &&
      krel_debug_level > 0)
    krel_log_printf("Error in DConfig::keep(), settings of '%s' could not be saved and are dropped.\n",
                    krel_log_quote(going->record->name).text);
  // Deleted whether or not the save succeeded, which is what holds the list to its limit.
  delete going->record;
  kept.erase(going);
}

// Makes a new record that the caller owns. One read from its file starts unchanged; a derived one
// starts as changed, so the next save writes it even if the player alters nothing.
character_config *DConfig::load_or_derive(const char *name, bool *changed) {
  character_config *fresh = new character_config;
  // The fonts in use go in before the load, so the loader starts from them. On the other path
  // copyfrom is applied over them.
  krel_settings_appliers()->store_current_fonts(fresh);
  // A nonzero result means that fresh was filled; with zero its content is not relied on and is
  // replaced below.
  if (FIXME::fixme_temporary_extract_function(name, fresh)) {
    if (krel_debug_level > 1)
      krel_log_printf("DConfig::get_or_load() - load of config '%s' success.\n", krel_log_quote(name).text);
    *changed = false;
  } else {
    *changed = true;
    // get_or_load has not replaced loaded_config yet, so this is the character being left. The
    // first new character of a run starts from the defaults.
    const character_config *base = loaded_config ? loaded_config : default_config;
    if (krel_debug_level > 1)
      krel_log_printf("DConfig::get_or_load() - creating new config '%s' based on '%s'\n", krel_log_quote(name).text,
                      krel_log_quote(text_or_empty(base->name)).text);
    // A refused file may have left windows in the list; the new record starts from the
    // base's alone.
    fresh->destroy();
    fresh->copyfrom(*base);
    // After the copy, so that the new name stands whatever copyfrom brought along from the base.
    fresh->set_name(name);
  }
  return fresh;
}

// The session name is set last. Leaving a changed record saves it, and that save first writes the
// system configuration's pending changes; set earlier, the new name would go out with them.
void DConfig::select_character(const char *name) {
  switch_character_config(name);
  krel_client_get_system_config_record()->set_session_name(name);
}

// Applies everything even when the name is that of the record already current. The session name is
// left as it is.
void DConfig::switch_character_config(const char *name) {
  current_config = get_or_load(name);
  apply_character();
}

// Unlike select_character, this applies the colour scheme alone: no menu marks, themes, layout or
// fonts, and characters_applied does not count it.
void DConfig::take_character(const char *name) {
  current_config = get_or_load(name);
  apply_font_color_scheme();
  krel_client_get_system_config_record()->set_session_name(name);
}

// Brings the whole interface in line with the current record, without going through the setters,
// so applying a character's values does not mark its record as changed.
void DConfig::apply_character() {
  characters_applied++;
  apply_themes();
  apply_all_settings();
  apply_fonts();
  apply_font_color_scheme();
  // Comes after apply_fonts, so the record takes the fonts then really in use. If they differ from
  // what it asked for, that counts as a change and will be saved.
  store_fonts(this, current_config, [this] { krel_settings_appliers()->store_current_fonts(current_config); });
}

// A change of the default record is not noted, as it has no file to go to. Kept records carry
// their own mark in the list.
void DConfig::note_change(const character_config *record) {
  if (record == loaded_config) loaded_changed = true;
}

void DConfig::store_display_font(const wxFont &font) {
  store_fonts(this, current_config, [this, &font] { current_config->store_display_font(font); });
}

void DConfig::store_button_font(const wxFont &font) {
  store_fonts(this, current_config, [this, &font] { current_config->store_button_font(font); });
}

// Fills the caller's geometry with the place stored under the name and returns the same pointer. A
// name without a stored place leaves the default values.
popup_window_geometry *DConfig::GetPopupWindowGeometry(popup_window_geometry *geometry, const char *name) {
  // Names longer than the record holds are cut the same way when they are stored, so
  // the window finds its place again. The name may be the geometry's own.
  char cut[popup_window_geometry::name_size];
  snprintf(cut, sizeof cut, "%s", text_or_empty(name));
  // Saved across the reset, so a geometry that is part of a list stays linked to what follows it.
  popup_window_geometry *next = geometry->next;
  *geometry = popup_window_geometry();
  geometry->next = next;
  memcpy(geometry->name, cut, sizeof cut);
  const popup_window_geometry *found = instance()->current_config->find_popup(cut);
  if (found) {
    // Copied field by field, because assigning the whole struct would also take over the stored
    // entry's link into the record's own list.
    geometry->x = found->x;
    geometry->y = found->y;
    geometry->columns = found->columns;
    geometry->rows = found->rows;
    geometry->width = found->width;
    geometry->height = found->height;
    geometry->client_width = found->client_width;
    geometry->client_height = found->client_height;
  }
  return geometry;
}

void DConfig::StorePopupWindowGeometry(const popup_window_geometry &geometry) {
  char name[popup_window_geometry::name_size];
  // The precision stops the reading one byte before the field's size, so a name that fills its
  // array without an ending zero is not read past its end.
  snprintf(name, sizeof name, "%.*s", (int)sizeof name - 1, geometry.name);
  DConfig *registry = instance();
  character_config *config = registry->current_config;
  popup_window_geometry *window = config->find_popup(name);
  // A window stored again at the same place does not mark the record, so it causes no write of the
  // file.
  if (window && same_place(*window, geometry)) return;
  // Added only when the search found nothing, which keeps one entry per name.
  if (!window) window = config->add_popup(name);
  registry->note_change(config);
  window->x = geometry.x;
  window->y = geometry.y;
  window->columns = geometry.columns;
  window->rows = geometry.rows;
  window->width = geometry.width;
  window->height = geometry.height;
  window->client_width = geometry.client_width;
  window->client_height = geometry.client_height;
}

void DConfig::update_theme_menu() {
  tick_radio(menu_button_colors_group, current_config->current_theme);
  tick_radio(menu_background_colors_group, current_config->current_background_theme);
  tick_radio(menu_background_style_group, current_config->theme_bg_setting);
}

// Sets the menu's marks from the stored values and does nothing else: no setting is applied and no
// record changes.
void DConfig::update_menu_checks() {
  settings_appliers *appliers = krel_settings_appliers();
  tick_radio(menu_layout_group, current_config->current_layout);
  tick_radio(menu_group_display_group, current_config->group_status_display);
  // Reads each row's check_id without a test, so a setting put into this list must have a check
  // item.
  for (const setting *s : checked_settings) appliers->check_menu_item(s->check_id, current_config->*s->member != 0);
  // Sound and music belong to the system configuration, not to the character.
  krel_client_system_config *system = krel_client_get_system_config_record();
  appliers->check_menu_item(menu_enable_sounds, system->system_audio_enable != 0);
  appliers->check_menu_item(menu_enable_music, system->system_music_enable != 0);
  update_theme_menu();
  tick_radio(menu_font_colors_group, current_config->font_colors_setting);
  // The two automap items are not in checked_settings and are ticked on their own.
  appliers->check_menu_item(menu_automap, current_config->automap_display != 0);
  appliers->check_menu_item(menu_docked_map, current_config->automap_docked != 0);
}

void DConfig::apply_themes() {
  update_theme_menu();
  settings_appliers *appliers = krel_settings_appliers();
  appliers->apply_background_theme();
  appliers->apply_button_theme();
}

// Calls the appliers directly, not the setters: the values are already stored, and setters with
// change_test would return without doing anything.
void DConfig::apply_all_settings() {
  settings_appliers *appliers = krel_settings_appliers();
  const character_config &c = *current_config;
  update_menu_checks();
  appliers->set_keypad_walking(c.keypad_walking);
  // The text views' link switch and the tool-tip switch are global to the program: a
  // character's record takes them over from the one before.
  appliers->set_url_hotlinking(c.url_hotlinking);
  appliers->set_tooltips_enabled(c.button_tooltips != 0);
  appliers->apply_cmd_pushthrough();
  appliers->set_automap_zoom(c.automap_size);
  appliers->show_automap();
  appliers->apply_main_scrollbar();
  appliers->apply_layout();
  appliers->show_channel_window(c.channel_window_enable);
  // In other login states the bars are left as they are.
  if (logged_in(appliers)) {
    apply_bar_rule(appliers, c);
    appliers->show_status_bar(c.status_bar != 0);
  }
  // Asked for once more at the end, when all the parts have their new state.
  appliers->request_relayout();
}

// Resets the current record to the defaults and makes them take effect, marking the record only if
// a value really differs afterwards.
void DConfig::use_default_preferences() {
  // Only the settings a file keeps can change: a record of defaults stays unwritten.
  std::vector<int32_t> before;
  // Walks the same field table as the loop after load_defaults, so before[i] and field i always
  // belong together.
  for (int i = 0; i < character_config_int_field_count; i++)
    before.push_back(current_config->*character_config_int_fields[i].member);
  current_config->load_defaults();
  for (int i = 0; i < character_config_int_field_count; i++) {
    if (current_config->*character_config_int_fields[i].member != before[(size_t)i]) note_change(current_config);
  }
  const character_config &c = *current_config;
  // The setters that act on every call make their effects take place; compact font,
  // tool tips and the colour scheme included, so nothing shows the previous value.
  const setting *const reapplied[] = {
      &cmd_pushthrough, &local_echo,          &cmd_separator,     &keypad_walking, &locking_scrollback_enable,
      &url_hotlinking,  &channel_window_dupe, &colorflash_enable, &compact_mode,   &button_tooltips};
  // None of these rows has change_test; one that had would return at once, since the value handed
  // in is the one just stored.
  for (const setting *s : reapplied) set_setting(this, *s, c.*s->member);
  // Called directly because the colour scheme's row has change_test, and its setter would see no
  // change.
  apply_font_color_scheme();
  apply_themes();
  apply_all_settings();
}

void DConfig::apply_fonts() {
  krel_settings_appliers()->apply_fonts(*current_config);
}

void DConfig::apply_font_color_scheme() {
  krel_settings_appliers()->select_font_color_scheme(font_color_scheme(current_config->font_colors_setting));
}

// The text belongs to the current record, so the pointer should not be kept across a change of
// font or character. A null font reads as an empty text.
const char *DConfig::GetFont() {
  return text_or_empty(instance()->current_config->font);
}

const char *DConfig::GetButtonFont() {
  return text_or_empty(instance()->current_config->button_font);
}

int32_t DConfig::GetFontSize() {
  return instance()->current_config->font_size;
}

int32_t DConfig::GetButtonFontSize() {
  return instance()->current_config->button_font_lsize;
}

// Defines a getter and a setter for one row: SETTING(AutomapSize, automap_size) gives
// GetAutomapSize and SetAutomapSize. The row is looked up inside a member function, so a DConfig
// member of the same name would hide it.
#define SETTING(Name, row)                 \
  int32_t DConfig::Get##Name() {           \
    return get_setting(row);               \
  }                                        \
  void DConfig::Set##Name(int32_t value) { \
    set_instance_setting(row, value);      \
  }

SETTING(KeypadWalking, keypad_walking)
SETTING(UrlHotlinking, url_hotlinking)
SETTING(CompactMode, compact_mode)
SETTING(CmdPushthrough, cmd_pushthrough)
SETTING(LocalEcho, local_echo)
SETTING(CmdSeparator, cmd_separator)
SETTING(ButtonTooltips, button_tooltips)
SETTING(DirectionButtonEnable, direction_button_enable)
SETTING(HintButtonEnable, hint_button_enable)
SETTING(FkeyButtonDisplay, fkey_button_display)
SETTING(StatusBar, status_bar)
SETTING(SkyBar, sky_bar)
SETTING(ExpDisplay, exp_display)
SETTING(HpbarEnable, hpbar_enable)
SETTING(EnemyHpbarEnable, enemy_hpbar_enable)
SETTING(PopupDisplay, popup_display)
SETTING(MwScrollbarEnable, mw_scrollbar_enable)
SETTING(LockingScrollbackEnable, locking_scrollback_enable)
SETTING(GroupStatusDisplay, group_status_display)
SETTING(GroupStatusInvertedBars, group_status_inverted_bars)
SETTING(CurrentLayout, current_layout)
SETTING(CurrentTheme, current_theme)
SETTING(CurrentBackgroundTheme, current_background_theme)
SETTING(FontColorsSetting, font_colors_setting)
SETTING(ThemeBgSetting, theme_bg_setting)
SETTING(AutomapDocked, automap_docked)
SETTING(AutomapDisplay, automap_display)
SETTING(AutomapSize, automap_size)
SETTING(InputHeight, input_height)
SETTING(ChannelWindowEnable, channel_window_enable)
SETTING(ChannelWindowHeight, channel_window_height)
SETTING(ChannelWindowDupe, channel_window_dupe)
SETTING(ColorflashEnable, colorflash_enable)

#undef SETTING

int32_t DConfig::GetSystemAudio() {
  return krel_client_get_system_config_record()->system_audio_enable;
}

// Shared by all characters: the value goes to the system configuration, and the current record is
// not marked as changed.
void DConfig::SetSystemAudio(int32_t value) {
  set_audio_switch(sound_switch, value);
}

int32_t DConfig::GetSystemMusic() {
  return krel_client_get_system_config_record()->system_music_enable;
}

void DConfig::SetSystemMusic(int32_t value) {
  set_audio_switch(music_switch, value);
}
