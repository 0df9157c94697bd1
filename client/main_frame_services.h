#pragma once
// The main frame as the game-protocol code sees it: the methods that the receive
// handlers, the text parser and the connection code call, and the panels and views
// of the frame that the connection code resets. The frame itself is built above the
// client library and installs itself here; until then (and in headless runs) a
// do-nothing frame stands in, so no call ever needs a null test. Main thread only.
// Messages are used only during the call.

#include <cstdint>

#include "client/panel_services.h"
#include "client/widget_services.h"

namespace krel_client_rpc {
class audio_playout_data;
class channel_send_data;
}  // namespace krel_client_rpc

namespace krel_soundpack_rpc {
class music_playout_data;
}

namespace wendle_rpc {
class enemy_hp_data;
class exp_to_level;
class hpbar_data;
}  // namespace wendle_rpc

class krel_main_frame_services {
 public:
  virtual ~krel_main_frame_services() = default;

  // The receive channels.
  virtual void process_rx_text_command(const char *bytes, int32_t count) = 0;
  // value is null when the server sent none.
  virtual void process_rx_kv_pair(const char *key, const char *value, int32_t number) = 0;
  virtual void process_rx_skystate(const wendle_rpc::sky_and_time &message) = 0;
  virtual void process_rx_popup_window_create(const wendle_rpc::popup_window &message) = 0;
  virtual void process_rx_hint_button_data(const wendle_rpc::button_configuration &message) = 0;
  virtual void process_rx_fkey_data(const wendle_rpc::button_configuration &message) = 0;
  virtual void process_rx_hpbar_data(const wendle_rpc::hpbar_data &message) = 0;
  virtual void process_rx_xp2l(const wendle_rpc::exp_to_level &message) = 0;
  // Null clears the enemy bar.
  virtual void process_rx_enemy_hp_data(const wendle_rpc::enemy_hp_data *message) = 0;
  virtual void process_rx_icon_bar_data(const wendle_rpc::icon_bar_data &message) = 0;
  virtual void process_rx_audio_playout_data(const krel_client_rpc::audio_playout_data &message) = 0;
  virtual void process_rx_music_playout_data(const krel_soundpack_rpc::music_playout_data &message) = 0;
  virtual void process_rx_channel_send_data(const krel_client_rpc::channel_send_data &message) = 0;
  virtual void process_rx_room_terrain_metadata(const wendle_rpc::room_terrain_metadata &message) = 0;

  // What the text parser hands on.
  virtual void begin_rx_text_batch() = 0;
  virtual void end_rx_text_batch() = 0;
  virtual void display_rx_text(const char *bytes, int32_t count) = 0;
  virtual void process_tagged_data(const char *tag, const char *data, int32_t length) = 0;
  virtual void set_input_hidden() = 0;
  virtual void set_input_visible() = 0;
  // The toolkit's bell (the server's BEL).
  virtual void ring_bell() = 0;

  // The main display and the frame.
  // Plain text, no escape parsing.
  virtual void write_main_display(const char *text) = 0;
  virtual void begin_client_message() = 0;
  virtual void show_client_message(const char *text) = 0;
  virtual void set_status_latency(int32_t milliseconds) = 0;
  virtual void apply_cmd_pushthrough() = 0;
  virtual void relayout() = 0;
  virtual void show_automap() = 0;
  // One command line for the server whose text the player did not type (a button's or
  // a pop-up window's command, which the server may have chosen); echo 0 keeps it out
  // of the main display. A frame that runs commands of its own ("//...") runs them only
  // from process_player_command.
  virtual void process_user_command(const char *line, int32_t echo) = 0;
  // A line the player typed, or one the client composed itself (menus, dialogs). The
  // frames that make no difference take it as process_user_command.
  virtual void process_player_command(const char *line, int32_t echo) { process_user_command(line, echo); }
  virtual void set_frame_title(const char *title) = 0;
  // Back to the start of the game's text stream: nothing half-read by the frame's
  // text parser survives a change of connection status.
  virtual void reset_text_parser() = 0;

  // 0 disconnected, 1 creating a character, 2 logged in, 3 logged off.
  virtual int32_t login_state() = 0;
  virtual void set_login_state(int32_t state) = 0;

  // The frame's panels and views; never null.
  virtual krel_ansi_display_services *main_display() = 0;
  virtual krel_command_line_input_services *command_line() = 0;
  virtual krel_status_bar_services *status_bar() = 0;
  virtual krel_status_display_services *status_display() = 0;
  virtual krel_group_display_services *group_display() = 0;
  virtual krel_fkey_manager_services *fkey_manager() = 0;
  virtual krel_direction_buttons_services *direction_buttons() = 0;
  virtual krel_hint_buttons_services *hint_buttons() = 0;
  virtual krel_automap_display_services *automap_display() = 0;
  virtual krel_popup_manager_services *popup_manager() = 0;
};

// The installed main frame, or the do-nothing stand-in; never null.
krel_main_frame_services *krel_main_frame();
// Installs frame (null: none) and answers the frame it replaces (null: none).
krel_main_frame_services *krel_install_main_frame(krel_main_frame_services *frame);
