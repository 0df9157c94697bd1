#include "client/main_frame_services.h"
#include "client/service_slot.h"

namespace {

// The stand-in frame and its parts: every operation is accepted and does nothing.
class idle_main_display final : public krel_ansi_display_services {
 public:
  void refresh_display() override {}
  void set_colors(int32_t, int32_t) override {}
};

class idle_command_line final : public krel_command_line_input_services {
 public:
  void switch_history(const char *) override {}
};

class idle_status_bar final : public krel_status_bar_services {
 public:
  void reset() override {}
  void set_sky_and_time(const wendle_rpc::sky_and_time &) override {}
  void set_icon_states(const wendle_rpc::icon_bar_data &) override {}
};

class idle_status_display final : public krel_status_display_services {
 public:
  void refresh() override {}
  void reset() override {}
};

class idle_group_display final : public krel_group_display_services {
 public:
  void clear_and_hide() override {}
};

class idle_fkey_manager final : public krel_fkey_manager_services {
 public:
  void set_all_active(int32_t) override {}
  void setup_button(const wendle_rpc::button_configuration &) override {}
};

class idle_direction_buttons final : public krel_direction_buttons_services {
 public:
  void disable_all() override {}
};

class idle_hint_buttons final : public krel_hint_buttons_services {
 public:
  void hide_all_buttons() override {}
  void show_disconnected_buttons() override {}
  void setup_button(const wendle_rpc::button_configuration &) override {}
};

class idle_automap_display final : public krel_automap_display_services {
 public:
  void reset() override {}
  void set_terrain_metadata(const wendle_rpc::room_terrain_metadata &) override {}
};

class idle_popup_manager final : public krel_popup_manager_services {
 public:
  void reset() override {}
  void create_window(const wendle_rpc::popup_window &) override {}
};

class idle_main_frame final : public krel_main_frame_services {
 public:
  void process_rx_text_command(const char *, int32_t) override {}
  void process_rx_kv_pair(const char *, const char *, int32_t) override {}
  void process_rx_skystate(const wendle_rpc::sky_and_time &) override {}
  void process_rx_popup_window_create(const wendle_rpc::popup_window &) override {}
  void process_rx_hint_button_data(const wendle_rpc::button_configuration &) override {}
  void process_rx_fkey_data(const wendle_rpc::button_configuration &) override {}
  void process_rx_hpbar_data(const wendle_rpc::hpbar_data &) override {}
  void process_rx_xp2l(const wendle_rpc::exp_to_level &) override {}
  void process_rx_enemy_hp_data(const wendle_rpc::enemy_hp_data *) override {}
  void process_rx_icon_bar_data(const wendle_rpc::icon_bar_data &) override {}
  void process_rx_audio_playout_data(const krel_client_rpc::audio_playout_data &) override {}
  void process_rx_music_playout_data(const krel_soundpack_rpc::music_playout_data &) override {}
  void process_rx_channel_send_data(const krel_client_rpc::channel_send_data &) override {}
  void process_rx_room_terrain_metadata(const wendle_rpc::room_terrain_metadata &) override {}

  void begin_rx_text_batch() override {}
  void end_rx_text_batch() override {}
  void display_rx_text(const char *, int32_t) override {}
  void process_tagged_data(const char *, const char *, int32_t) override {}
  void set_input_hidden() override {}
  void set_input_visible() override {}
  void ring_bell() override {}

  void write_main_display(const char *) override {}
  void begin_client_message() override {}
  void show_client_message(const char *) override {}
  void set_status_latency(int32_t) override {}
  void apply_cmd_pushthrough() override {}
  void relayout() override {}
  void show_automap() override {}
  void process_user_command(const char *, int32_t) override {}
  void set_frame_title(const char *) override {}
  void reset_text_parser() override {}

  int32_t login_state() override { return 0; }
  void set_login_state(int32_t) override {}

  krel_ansi_display_services *main_display() override { return &display; }
  krel_command_line_input_services *command_line() override { return &line; }
  krel_status_bar_services *status_bar() override { return &bar; }
  krel_status_display_services *status_display() override { return &status; }
  krel_group_display_services *group_display() override { return &group; }
  krel_fkey_manager_services *fkey_manager() override { return &fkeys; }
  krel_direction_buttons_services *direction_buttons() override { return &directions; }
  krel_hint_buttons_services *hint_buttons() override { return &hints; }
  krel_automap_display_services *automap_display() override { return &automap; }
  krel_popup_manager_services *popup_manager() override { return &popups; }

 private:
  idle_main_display display;
  idle_command_line line;
  idle_status_bar bar;
  idle_status_display status;
  idle_group_display group;
  idle_fkey_manager fkeys;
  idle_direction_buttons directions;
  idle_hint_buttons hints;
  idle_automap_display automap;
  idle_popup_manager popups;
};

krel_service_slot<krel_main_frame_services, idle_main_frame> slot;

}  // namespace

krel_main_frame_services *krel_main_frame() {
  return slot.get();
}

krel_main_frame_services *krel_install_main_frame(krel_main_frame_services *frame) {
  return slot.install(frame);
}
