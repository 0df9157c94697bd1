#pragma once
// Settings appliers that write down every call, in order, as a short text ("check 30 1",
// "relayout", "keypad_walking 0"), so a test compares what a setter did with a list.
// The login state is the test's to set; the audio output starts when start_works says
// so; the fonts "in use" are fixed descriptions whose sizes the test may change.

#include <cstring>
#include <string>
#include <vector>

#include "app/character_config.h"
#include "app/settings_appliers.h"
#include "runtime/string_buffer.h"

class recording_settings_appliers : public settings_appliers {
 public:
  recording_settings_appliers() { previous = krel_install_settings_appliers(this); }
  ~recording_settings_appliers() override { krel_install_settings_appliers(previous); }

  void check_menu_item(int32_t id, bool on) override { note("check " + std::to_string(id) + (on ? " 1" : " 0")); }
  int32_t login_state() override { return state; }
  void request_relayout() override { note("relayout"); }
  void apply_cmd_pushthrough() override { note("apply_cmd_pushthrough"); }
  void set_tooltips_enabled(int32_t on) override { note("tooltips", on); }
  void apply_main_scrollbar() override { note("apply_main_scrollbar"); }
  void apply_layout() override { note("apply_layout"); }
  void apply_button_theme() override { note("apply_button_theme"); }
  void apply_background_theme() override { note("apply_background_theme"); }
  void show_automap() override { note("show_automap"); }
  void set_keypad_walking(int32_t on) override { note("keypad_walking", on); }
  void show_status_bar(int32_t on) override { note("status_bar", on); }
  void show_sky_bar(int32_t on) override { note("sky_bar", on); }
  void set_status_exp_flag(int32_t on) override { note("status_exp", on); }
  void set_status_hp_flag(int32_t on) override { note("status_hp", on); }
  void set_status_enemy_flag(int32_t on) override { note("status_enemy", on); }
  void show_status_display(int32_t on) override { note("status_display", on); }
  void hide_group_display() override { note("hide_group_display"); }
  void set_automap_zoom(int32_t size) override { note("automap_zoom", size); }
  void show_channel_window(int32_t on) override { note("channel_window", on); }
  void set_url_hotlinking(int32_t on) override { note("url_hotlinking", on); }
  void set_display_font_compact(int32_t on) override { note("compact", on); }
  void select_font_color_scheme(int32_t scheme) override { note("color_scheme", scheme); }
  // The record's fonts become the ones in use, as the widget layer's would.
  void apply_fonts(const character_config &record) override {
    note(std::string("apply_fonts ") + (record.font ? record.font : "") + " " + std::to_string(record.font_size));
    if (record.font) display_font = record.font;
    display_size = record.font_size;
    if (record.button_font) button_font = record.button_font;
    button_size = record.button_font_lsize;
  }
  void store_current_fonts(character_config *record) override {
    note("store_current_fonts");
    krel_free_and_clear(&record->font);
    record->font = krel_strdup(display_font.c_str());
    record->font_size = display_size;
    krel_free_and_clear(&record->button_font);
    record->button_font = krel_strdup(button_font.c_str());
    record->button_font_lsize = button_size;
  }
  int32_t audio_output_running() override { return running; }
  int32_t start_audio_output() override {
    note("start_audio");
    if (start_works) running = 1;
    return running;
  }
  int32_t audio_output_unanswered() override { return start_unanswered; }
  void stop_audio_output() override {
    note("stop_audio");
    running = 0;
  }
  void tell_player(const char *text) override { note(std::string("tell ") + text); }
  void set_sound_effects_enabled(int32_t on) override { note("sound_effects", on); }
  void set_music_channels_running(int32_t on) override { note("music_channels", on); }

  // The calls so far, and forgets them.
  std::vector<std::string> take() {
    std::vector<std::string> out;
    out.swap(calls);
    return out;
  }

  int32_t state = 0;
  int32_t running = 0;
  int32_t start_works = 1;
  // What a failed start says of its cause: the device did not answer in time.
  int32_t start_unanswered = 0;
  std::string display_font = "Recorded Mono 11";
  int32_t display_size = 11;
  std::string button_font = "Recorded Sans 9";
  int32_t button_size = 9;
  std::vector<std::string> calls;

 private:
  void note(const std::string &call) { calls.push_back(call); }
  void note(const std::string &call, int32_t value) { calls.push_back(call + " " + std::to_string(value)); }

  settings_appliers *previous;
};
