#pragma once
// What the settings registry (dconfig.h) asks of the rest of the program when a setting
// changes: tick its menu item, apply it to the frame, the panels, the text views, the
// fonts or the audio output, and lay the frame out again. The registry sits beside the
// main frame, which builds the menu bar and the panels, so it names only these
// operations; the frame installs an implementation when it is built.
//
// Until then widget_settings_appliers answers: it applies what the widget layer can
// apply on its own (fonts, the compact flag, the ANSI colour scheme, URL linking, the
// tool-tip switch), forwards the few frame operations the installed main-frame services
// offer (client/main_frame_services.h), and does nothing for menus, panels and audio.
// A frame derives from it and overrides what it owns. Main thread only.

#include <cstdint>

class character_config;

class settings_appliers {
 public:
  virtual ~settings_appliers() = default;

  // The menu bar: sets the mark of the check or radio item id.
  virtual void check_menu_item(int32_t id, bool on) = 0;

  // The frame.
  // 0 not logged in, 1 creating a character, 2 logged in, 3 logged off.
  virtual int32_t login_state() = 0;
  // The frame lays its panels out again on its next tick.
  virtual void request_relayout() = 0;
  virtual void apply_cmd_pushthrough() = 0;
  virtual void set_tooltips_enabled(int32_t on) = 0;
  virtual void apply_main_scrollbar() = 0;
  // Sets the relayout request itself.
  virtual void apply_layout() = 0;
  virtual void apply_button_theme() = 0;
  virtual void apply_background_theme() = 0;
  virtual void show_automap() = 0;

  // The panels.
  virtual void set_keypad_walking(int32_t on) = 0;
  virtual void show_status_bar(int32_t on) = 0;
  virtual void show_sky_bar(int32_t on) = 0;
  // The status display's own switches for its three kinds of bar.
  virtual void set_status_exp_flag(int32_t on) = 0;
  virtual void set_status_hp_flag(int32_t on) = 0;
  virtual void set_status_enemy_flag(int32_t on) = 0;
  virtual void show_status_display(int32_t on) = 0;
  virtual void hide_group_display() = 0;
  // The automap's cell size in pixels.
  virtual void set_automap_zoom(int32_t size) = 0;
  virtual void show_channel_window(int32_t on) = 0;

  // The text views and fonts.
  virtual void set_url_hotlinking(int32_t on) = 0;
  virtual void set_display_font_compact(int32_t on) = 0;
  // The ANSI colour table: 0 default, 1 ZMud, 2 GMud, 3 bright.
  virtual void select_font_color_scheme(int32_t scheme) = 0;
  // Makes the record's fonts the program's display and button fonts. A description the
  // toolkit does not accept keeps the font and applies only the stored size.
  virtual void apply_fonts(const character_config &record) = 0;
  // The fonts in use into the record (descriptions and sizes).
  virtual void store_current_fonts(character_config *record) = 0;

  // The audio output and the sound pack.
  virtual int32_t audio_output_running() = 0;
  // 1 when the output runs now, or when a start already under way beside the window
  // takes the switch along (its answer comes later).
  virtual int32_t start_audio_output() = 0;
  // Whether the last start that failed did so because the device did not answer in
  // time (a sound server that hangs), rather than for want of a device.
  virtual int32_t audio_output_unanswered() = 0;
  // A line for the player in the main window (a switch that could not take effect).
  virtual void tell_player(const char *text) = 0;
  virtual void stop_audio_output() = 0;
  virtual void set_sound_effects_enabled(int32_t on) = 0;
  // Resumes (1) or suspends (0) every music channel.
  virtual void set_music_channels_running(int32_t on) = 0;
};

// The installed appliers, or the program's widget_settings_appliers; never null.
settings_appliers *krel_settings_appliers();
// Installs appliers (null: the widget ones again) and answers the ones replaced (null
// for the widget ones).
settings_appliers *krel_install_settings_appliers(settings_appliers *appliers);
