// A main frame for the connection tests: every message of a receive channel is kept
// as the channel's name and what the frame got (the text's bytes, the key-value
// triple, or the message's bytes), in arrival order. Everything else goes on to the
// wrapped frame, normally the recording one.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "client/krel_soundpack_rpc.pb.h"
#include "client/main_frame_services.h"
#include "client/wendle_rpc_messages.pb.h"
#include "krel_mud/client_interface/kci_rpc_base.pb.h"

// The overrides fall into two groups. The message handlers at the top end in keep() and never
// reach inner, while the others forward to inner with arguments and results unchanged. A test that
// wraps a recording frame therefore finds the received messages here and the remaining calls in
// the recorder.
class message_frame final : public krel_main_frame_services {
 public:
  // Stores the pointer without a null check and without taking ownership. The forwarding methods
  // dereference it directly, so the wrapped frame must exist and outlive this one.
  explicit message_frame(krel_main_frame_services *inner) : inner(inner) {}

  void process_rx_text_command(const char *bytes, int32_t count) override {
    // The count decides how much is kept, not a terminating zero, so a text with a NUL inside
    // stays whole: "ab\0c" with count 4 gives four bytes. The count must not be negative, because
    // the cast would turn it into a huge size.
    keep("text_block", std::string(bytes, (size_t)count));
  }
  void process_rx_kv_pair(const char *key, const char *value, int32_t number) override {
    // A null value is written out because a std::string cannot be built from null: ("login",
    // nullptr, 2) becomes "login|(null)|2". The key has no such guard and must not be null.
    keep("kvp", std::string(key) + "|" + (value ? value : "(null)") + "|" + std::to_string(number));
  }
  // Keeping serialized bytes lets one list hold messages of different types, and the copy stays
  // valid after the referenced message is gone.
  void process_rx_skystate(const wendle_rpc::sky_and_time &m) override { keep("skystate", m.SerializeAsString()); }
  void process_rx_popup_window_create(const wendle_rpc::popup_window &m) override {
    keep("popup_window_create", m.SerializeAsString());
  }
  // Hint and function key messages share one type, so the kept name is what tells them apart.
  void process_rx_hint_button_data(const wendle_rpc::button_configuration &m) override {
    keep("hint", m.SerializeAsString());
  }
  void process_rx_fkey_data(const wendle_rpc::button_configuration &m) override { keep("fkey", m.SerializeAsString()); }
  void process_rx_hpbar_data(const wendle_rpc::hpbar_data &m) override { keep("hpbar", m.SerializeAsString()); }
  void process_rx_xp2l(const wendle_rpc::exp_to_level &m) override { keep("xp2l", m.SerializeAsString()); }
  void process_rx_enemy_hp_data(const wendle_rpc::enemy_hp_data *m) override {
    // "(none)" stands for a null pointer. A message that is present but has no field set
    // serializes to an empty string, so the two cases stay distinct.
    keep("enemyhp", m ? m->SerializeAsString() : "(none)");
  }
  void process_rx_icon_bar_data(const wendle_rpc::icon_bar_data &m) override { keep("iconbar", m.SerializeAsString()); }
  void process_rx_audio_playout_data(const krel_client_rpc::audio_playout_data &m) override {
    keep("sound", m.SerializeAsString());
  }
  void process_rx_music_playout_data(const krel_soundpack_rpc::music_playout_data &m) override {
    keep("music", m.SerializeAsString());
  }
  void process_rx_channel_send_data(const krel_client_rpc::channel_send_data &m) override {
    keep("channelsend", m.SerializeAsString());
  }
  void process_rx_room_terrain_metadata(const wendle_rpc::room_terrain_metadata &m) override {
    keep("room_terrain_metadata", m.SerializeAsString());
  }

  // Text blocks stop in process_rx_text_command() above, so these three forward just what a caller
  // sends to them directly.
  void begin_rx_text_batch() override { inner->begin_rx_text_batch(); }
  void end_rx_text_batch() override { inner->end_rx_text_batch(); }
  void display_rx_text(const char *bytes, int32_t count) override { inner->display_rx_text(bytes, count); }
  void process_tagged_data(const char *tag, const char *data, int32_t length) override {
    inner->process_tagged_data(tag, data, length);
  }
  void set_input_hidden() override { inner->set_input_hidden(); }
  void set_input_visible() override { inner->set_input_visible(); }
  void ring_bell() override { inner->ring_bell(); }
  void write_main_display(const char *text) override { inner->write_main_display(text); }
  void begin_client_message() override { inner->begin_client_message(); }
  void show_client_message(const char *text) override { inner->show_client_message(text); }
  void set_status_latency(int32_t milliseconds) override { inner->set_status_latency(milliseconds); }
  void apply_cmd_pushthrough() override { inner->apply_cmd_pushthrough(); }
  void relayout() override { inner->relayout(); }
  void show_automap() override { inner->show_automap(); }
  void process_user_command(const char *line, int32_t echo) override { inner->process_user_command(line, echo); }
  void set_frame_title(const char *title) override { inner->set_frame_title(title); }
  void reset_text_parser() override { inner->reset_text_parser(); }
  // The state lives in the wrapped frame alone. Reading and setting both go there, so the two
  // frames cannot disagree.
  int32_t login_state() override { return inner->login_state(); }
  void set_login_state(int32_t state) override { inner->set_login_state(state); }
  // This and the accessors below hand out the wrapped frame's own objects. Calls made on them go
  // straight to those objects and do not pass through this class.
  krel_ansi_display_services *main_display() override { return inner->main_display(); }
  krel_command_line_input_services *command_line() override { return inner->command_line(); }
  krel_status_bar_services *status_bar() override { return inner->status_bar(); }
  krel_status_display_services *status_display() override { return inner->status_display(); }
  krel_group_display_services *group_display() override { return inner->group_display(); }
  krel_fkey_manager_services *fkey_manager() override { return inner->fkey_manager(); }
  krel_direction_buttons_services *direction_buttons() override { return inner->direction_buttons(); }
  krel_hint_buttons_services *hint_buttons() override { return inner->hint_buttons(); }
  krel_automap_display_services *automap_display() override { return inner->automap_display(); }
  krel_popup_manager_services *popup_manager() override { return inner->popup_manager(); }

  // Grows with each message and is not cleared here, so a test that looks at one phase has to
  // clear it or remember its size.
  std::vector<std::pair<std::string, std::string>> messages;
  // Called with the service's name as each message arrives (null: nothing).
  std::function<void(const std::string &)> on_message;

 private:
  void keep(const char *name, std::string bytes) {
    // The entry is added before the callback runs, so on_message can read the message that has
    // just arrived from messages.back().
    messages.emplace_back(name, std::move(bytes));
    // Calling an empty std::function throws, hence the test for tests that set no callback.
    if (on_message) on_message(name);
  }
  krel_main_frame_services *inner;
};
