#pragma once
// The settings appliers while no main frame is installed (settings_appliers.h):
// fonts, the compact flag, the ANSI colour scheme, URL linking and the tool-tip switch
// go to the widget layer; the login state, the command line's push-through, the automap
// and relayout requests go to the installed main-frame services; the audio output and
// the sound pack to the client's sound (client_audio.h); menus and panels are left
// alone. The main frame derives from it and overrides what it owns.

#include "app/client_audio.h"
#include "app/settings_appliers.h"

class widget_settings_appliers : public settings_appliers {
 public:
  void check_menu_item(int32_t, bool) override {}

  int32_t login_state() override;
  void request_relayout() override;
  void apply_cmd_pushthrough() override;
  void set_tooltips_enabled(int32_t on) override;
  void apply_main_scrollbar() override {}
  void apply_layout() override {}
  void apply_button_theme() override {}
  void apply_background_theme() override {}
  void show_automap() override;

  void set_keypad_walking(int32_t) override {}
  void show_status_bar(int32_t) override {}
  void show_sky_bar(int32_t) override {}
  void set_status_exp_flag(int32_t) override {}
  void set_status_hp_flag(int32_t) override {}
  void set_status_enemy_flag(int32_t) override {}
  void show_status_display(int32_t) override {}
  void hide_group_display() override {}
  void set_automap_zoom(int32_t) override {}
  void show_channel_window(int32_t) override {}

  void set_url_hotlinking(int32_t on) override;
  void set_display_font_compact(int32_t on) override;
  void select_font_color_scheme(int32_t scheme) override;
  void apply_fonts(const character_config &record) override;
  void store_current_fonts(character_config *record) override;

  // The client's sound once it is installed at boot (client_audio.h); nothing before.
  int32_t audio_output_running() override { return krel_client_audio_output_running(); }
  int32_t start_audio_output() override { return krel_client_audio_start_output(); }
  int32_t audio_output_unanswered() override { return krel_client_audio_start_unanswered(); }
  void stop_audio_output() override { krel_client_audio_stop_output(); }
  // No window to tell before the frame exists; the log has the reason.
  void tell_player(const char *) override {}
  void set_sound_effects_enabled(int32_t on) override { krel_client_audio_set_effects_enabled(on); }
  void set_music_channels_running(int32_t on) override { krel_client_audio_set_music_running(on); }
};
