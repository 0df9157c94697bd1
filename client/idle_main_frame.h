#pragma once
// The do-nothing main frame: every operation is accepted and does nothing, the panels
// and views are do-nothing ones too. It stands in while no frame is installed, and
// frames that care about a few operations only (measuring, checking) derive from it and
// override those. Each operation left to it reports itself to ignored(), which does
// nothing here; a frame that must not be called outside its own operations overrides it.

#include "client/main_frame_services.h"

class krel_idle_main_frame : public krel_main_frame_services {
 public:
  void process_rx_text_command(const char *, int32_t) override { ignored("process_rx_text_command"); }
  void process_rx_kv_pair(const char *, const char *, int32_t) override { ignored("process_rx_kv_pair"); }
  void process_rx_skystate(const wendle_rpc::sky_and_time &) override { ignored("process_rx_skystate"); }
  void process_rx_popup_window_create(const wendle_rpc::popup_window &) override {
    ignored("process_rx_popup_window_create");
  }
  void process_rx_hint_button_data(const wendle_rpc::button_configuration &) override {
    ignored("process_rx_hint_button_data");
  }
  void process_rx_fkey_data(const wendle_rpc::button_configuration &) override { ignored("process_rx_fkey_data"); }
  void process_rx_hpbar_data(const wendle_rpc::hpbar_data &) override { ignored("process_rx_hpbar_data"); }
  void process_rx_xp2l(const wendle_rpc::exp_to_level &) override { ignored("process_rx_xp2l"); }
  void process_rx_enemy_hp_data(const wendle_rpc::enemy_hp_data *) override { ignored("process_rx_enemy_hp_data"); }
  void process_rx_icon_bar_data(const wendle_rpc::icon_bar_data &) override { ignored("process_rx_icon_bar_data"); }
  void process_rx_audio_playout_data(const krel_client_rpc::audio_playout_data &) override {
    ignored("process_rx_audio_playout_data");
  }
  void process_rx_music_playout_data(const krel_soundpack_rpc::music_playout_data &) override {
    ignored("process_rx_music_playout_data");
  }
  void process_rx_channel_send_data(const krel_client_rpc::channel_send_data &) override {
    ignored("process_rx_channel_send_data");
  }
  void process_rx_room_terrain_metadata(const wendle_rpc::room_terrain_metadata &) override {
    ignored("process_rx_room_terrain_metadata");
  }

  void begin_rx_text_batch() override { ignored("begin_rx_text_batch"); }
  void end_rx_text_batch() override { ignored("end_rx_text_batch"); }
  void display_rx_text(const char *, int32_t) override { ignored("display_rx_text"); }
  void process_tagged_data(const char *, const char *, int32_t) override { ignored("process_tagged_data"); }
  void set_input_hidden() override { ignored("set_input_hidden"); }
  void set_input_visible() override { ignored("set_input_visible"); }
  void ring_bell() override { ignored("ring_bell"); }

  void write_main_display(const char *) override { ignored("write_main_display"); }
  void begin_client_message() override { ignored("begin_client_message"); }
  void show_client_message(const char *) override { ignored("show_client_message"); }
  void set_status_latency(int32_t) override { ignored("set_status_latency"); }
  void apply_cmd_pushthrough() override { ignored("apply_cmd_pushthrough"); }
  void relayout() override { ignored("relayout"); }
  void show_automap() override { ignored("show_automap"); }
  void process_user_command(const char *, int32_t) override { ignored("process_user_command"); }
  void set_frame_title(const char *) override { ignored("set_frame_title"); }
  void reset_text_parser() override { ignored("reset_text_parser"); }

  // Disconnected.
  int32_t login_state() override { return 0; }
  void set_login_state(int32_t) override { ignored("set_login_state"); }

  // The do-nothing panels and views, shared by every idle frame (they keep no state).
  krel_ansi_display_services *main_display() override;
  krel_command_line_input_services *command_line() override;
  krel_status_bar_services *status_bar() override;
  krel_status_display_services *status_display() override;
  krel_group_display_services *group_display() override;
  krel_fkey_manager_services *fkey_manager() override;
  krel_direction_buttons_services *direction_buttons() override;
  krel_hint_buttons_services *hint_buttons() override;
  krel_automap_display_services *automap_display() override;
  krel_popup_manager_services *popup_manager() override;

 protected:
  // operation is the name of the operation that was left to this frame.
  virtual void ignored(const char *operation) { (void)operation; }
};
