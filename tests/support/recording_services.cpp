#include "recording_services.h"

#include <initializer_list>

#include "runtime/string_buffer.h"

namespace {

// Building a std::string from a null pointer is undefined, so null becomes a visible mark first. A
// text that really reads "(null)" gives the same line.
std::string text_arg(const char *text) {
  return text ? text : "(null)";
}

// The bytes need no ending zero: count alone decides how many are taken, and zeros among them are
// kept. "abcdef" with count 3 gives "abc". A negative count would become a huge length in the
// string constructor, so zero and below give an empty text; null gives "(null)" whatever the
// count.
std::string bytes_arg(const char *bytes, int32_t count) {
  if (!bytes) return "(null)";
  return count > 0 ? std::string(bytes, count) : std::string();
}

std::string number_arg(int32_t n) {
  return std::to_string(n);
}

// Records "owner.operation(a,b)", or "operation(a,b)" for an empty owner.
class recording_part {
 public:
  // owner is kept as a pointer, so its text must outlive the part; the classes below pass string
  // literals.
  recording_part(recording_services *services, const char *owner) : services(services), owner(owner) {}

 protected:
  // Arguments arrive already turned into text. For owner "main_display", operation "set_colors"
  // and the arguments "0" and "55", the line grows from "main_display." to
  // "main_display.set_colors(" and ends as "main_display.set_colors(0,55)". Commas inside an
  // argument are not escaped, so one argument "a,b" reads like two.
  void call(const char *operation, std::initializer_list<std::string> args = {}) {
    std::string line = owner;
    if (!line.empty()) line += '.';
    line += operation;
    line += '(';
    // Empty before the first argument and a comma from then on, so a call without arguments ends
    // in "()".
    const char *separator = "";
    for (const std::string &arg : args) {
      line += separator;
      line += arg;
      separator = ",";
    }
    line += ')';
    services->record(std::move(line));
  }

  // Not owned. The recording_services deletes the frame, audio and configuration objects before it
  // goes itself, so the pointer holds for a part's whole life.
  recording_services *services;

 private:
  const char *owner;
};

class recording_main_display final : public krel_ansi_display_services, recording_part {
 public:
  explicit recording_main_display(recording_services *s) : recording_part(s, "main_display") {}
  void refresh_display() override { call("refresh_display"); }
  void set_colors(int32_t first, int32_t second) override {
    call("set_colors", {number_arg(first), number_arg(second)});
  }
};

class recording_command_line final : public krel_command_line_input_services, recording_part {
 public:
  explicit recording_command_line(recording_services *s) : recording_part(s, "command_line") {}
  void switch_history(const char *name) override { call("switch_history", {text_arg(name)}); }
};

// Several panels have a reset(); the owner keeps their lines apart, "status_bar.reset()" here and
// "status_display.reset()" for the next class.
class recording_status_bar final : public krel_status_bar_services, recording_part {
 public:
  explicit recording_status_bar(recording_services *s) : recording_part(s, "status_bar") {}
  void reset() override { call("reset"); }
  void set_sky_and_time(const wendle_rpc::sky_and_time &) override { call("set_sky_and_time"); }
  void set_icon_states(const wendle_rpc::icon_bar_data &) override { call("set_icon_states"); }
};

class recording_status_display final : public krel_status_display_services, recording_part {
 public:
  explicit recording_status_display(recording_services *s) : recording_part(s, "status_display") {}
  void refresh() override { call("refresh"); }
  void reset() override { call("reset"); }
};

class recording_group_display final : public krel_group_display_services, recording_part {
 public:
  explicit recording_group_display(recording_services *s) : recording_part(s, "group_display") {}
  void clear_and_hide() override { call("clear_and_hide"); }
};

class recording_fkey_manager final : public krel_fkey_manager_services, recording_part {
 public:
  explicit recording_fkey_manager(recording_services *s) : recording_part(s, "fkey_manager") {}
  void set_all_active(int32_t flag) override { call("set_all_active", {number_arg(flag)}); }
  void setup_button(const wendle_rpc::button_configuration &) override { call("setup_button"); }
};

class recording_direction_buttons final : public krel_direction_buttons_services, recording_part {
 public:
  explicit recording_direction_buttons(recording_services *s) : recording_part(s, "direction_buttons") {}
  void disable_all() override { call("disable_all"); }
  void enable_all() override { call("enable_all"); }
  void set_exit_highlights(int32_t bits) override { call("set_exit_highlights", {number_arg(bits)}); }
};

class recording_hint_buttons final : public krel_hint_buttons_services, recording_part {
 public:
  explicit recording_hint_buttons(recording_services *s) : recording_part(s, "hint_buttons") {}
  void hide_all_buttons() override { call("hide_all_buttons"); }
  void show_disconnected_buttons() override { call("show_disconnected_buttons"); }
  // The button's contents stay out of the line, so two different configurations record alike: a
  // test can check that a button was set, and when, but not what it held.
  void setup_button(const wendle_rpc::button_configuration &) override { call("setup_button"); }
  void clear_all_buttons() override { call("clear_all_buttons"); }
  void flash_all() override { call("flash_all"); }
};

class recording_automap_display final : public krel_automap_display_services, recording_part {
 public:
  explicit recording_automap_display(recording_services *s) : recording_part(s, "automap_display") {}
  void reset() override { call("reset"); }
  void set_terrain_metadata(const wendle_rpc::room_terrain_metadata &) override { call("set_terrain_metadata"); }
};

class recording_popup_manager final : public krel_popup_manager_services, recording_part {
 public:
  explicit recording_popup_manager(recording_services *s) : recording_part(s, "popup_manager") {}
  void reset() override { call("reset"); }
  void create_window(const wendle_rpc::popup_window &) override { call("create_window"); }
};

// The empty owner leaves frame lines without a prefix, while each panel built here adds its own.
// All of them get the same recording_services, so calls on the frame and on its panels land in one
// list in the order they were made.
class recording_main_frame final : public krel_main_frame_services, recording_part {
 public:
  explicit recording_main_frame(recording_services *s)
      : recording_part(s, ""),
        display(s),
        line(s),
        bar(s),
        status(s),
        group(s),
        fkeys(s),
        directions(s),
        hints(s),
        automap(s),
        popups(s) {}

  void process_rx_text_command(const char *bytes, int32_t count) override {
    call("process_rx_text_command", {bytes_arg(bytes, count)});
  }
  void process_rx_kv_pair(const char *key, const char *value, int32_t number) override {
    call("process_rx_kv_pair", {text_arg(key), text_arg(value), number_arg(number)});
  }
  void process_rx_skystate(const wendle_rpc::sky_and_time &) override { call("process_rx_skystate"); }
  void process_rx_popup_window_create(const wendle_rpc::popup_window &) override {
    call("process_rx_popup_window_create");
  }
  void process_rx_hint_button_data(const wendle_rpc::button_configuration &) override {
    call("process_rx_hint_button_data");
  }
  void process_rx_fkey_data(const wendle_rpc::button_configuration &) override { call("process_rx_fkey_data"); }
  void process_rx_hpbar_data(const wendle_rpc::hpbar_data &) override { call("process_rx_hpbar_data"); }
  void process_rx_xp2l(const wendle_rpc::exp_to_level &) override { call("process_rx_xp2l"); }
  // This message comes by pointer and may be null, unlike the other messages here, which come by
  // reference. The mark keeps a call without a message apart from one with it, which records empty
  // brackets.
  void process_rx_enemy_hp_data(const wendle_rpc::enemy_hp_data *message) override {
    if (message) {
      call("process_rx_enemy_hp_data");
    } else {
      call("process_rx_enemy_hp_data", {"(none)"});
    }
  }
  void process_rx_icon_bar_data(const wendle_rpc::icon_bar_data &) override { call("process_rx_icon_bar_data"); }
  void process_rx_audio_playout_data(const krel_client_rpc::audio_playout_data &) override {
    call("process_rx_audio_playout_data");
  }
  void process_rx_music_playout_data(const krel_soundpack_rpc::music_playout_data &) override {
    call("process_rx_music_playout_data");
  }
  void process_rx_channel_send_data(const krel_client_rpc::channel_send_data &) override {
    call("process_rx_channel_send_data");
  }
  void process_rx_room_terrain_metadata(const wendle_rpc::room_terrain_metadata &) override {
    call("process_rx_room_terrain_metadata");
  }

  void begin_rx_text_batch() override { call("begin_rx_text_batch"); }
  void end_rx_text_batch() override { call("end_rx_text_batch"); }
  void display_rx_text(const char *bytes, int32_t count) override {
    call("display_rx_text", {bytes_arg(bytes, count)});
  }
  // tag is read up to its ending zero but data by its length, so data may hold zeros and need not
  // end in one.
  void process_tagged_data(const char *tag, const char *data, int32_t length) override {
    call("process_tagged_data", {text_arg(tag), bytes_arg(data, length)});
  }
  void set_input_hidden() override { call("set_input_hidden"); }
  void set_input_visible() override { call("set_input_visible"); }
  void ring_bell() override { call("ring_bell"); }

  void write_main_display(const char *text) override { call("write_main_display", {text_arg(text)}); }
  void begin_client_message() override { call("begin_client_message"); }
  void show_client_message(const char *text) override { call("show_client_message", {text_arg(text)}); }
  void set_status_latency(int32_t milliseconds) override { call("set_status_latency", {number_arg(milliseconds)}); }
  void apply_cmd_pushthrough() override { call("apply_cmd_pushthrough"); }
  void relayout() override { call("relayout"); }
  void show_automap() override { call("show_automap"); }
  void process_user_command(const char *text, int32_t echo) override {
    call("process_user_command", {text_arg(text), number_arg(echo)});
  }
  void process_player_command(const char *text, int32_t echo) override {
    call("process_player_command", {text_arg(text), number_arg(echo)});
  }
  void set_frame_title(const char *title) override { call("set_frame_title", {text_arg(title)}); }
  void reset_text_parser() override { call("reset_text_parser"); }

  int32_t login_state() override { return services->login_state(); }
  // The state must be stored as well as recorded, since login_state() reads it back:
  // set_login_state(3) adds the line "set_login_state(3)", and the next login_state() gives 3.
  // Clearing the recorded calls leaves the state as it is.
  void set_login_state(int32_t state) override {
    call("set_login_state", {number_arg(state)});
    services->store_login_state(state);
  }

  // The panels are members of the frame, so the pointers given out here stay the same for the
  // frame's life. Callers must not delete them or use them after destroy().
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
  recording_main_display display;
  recording_command_line line;
  recording_status_bar bar;
  recording_status_display status;
  recording_group_display group;
  recording_fkey_manager fkeys;
  recording_direction_buttons directions;
  recording_hint_buttons hints;
  recording_automap_display automap;
  recording_popup_manager popups;
};

class recording_soundpack final : public krel_soundpack_services, recording_part {
 public:
  explicit recording_soundpack(recording_services *s) : recording_part(s, "soundpack") {}
  // With the starting result of 1 the failure text is not used. On 0 it is appended after whatever
  // the buffer already holds; a null buffer is skipped, and the caller still gets the 0.
  int control_music_playout(const krel_soundpack_rpc::music_playout_data &, krel_string_buffer *failure) override {
    call("control_music_playout");
    int result = services->music_playout_result();
    if (!result && failure) failure->append(services->music_playout_failure());
    return result;
  }
};

class recording_audio final : public krel_audio_services, recording_part {
 public:
  explicit recording_audio(recording_services *s) : recording_part(s, "audio"), pack(s) {}
  void reap_objects() override { call("reap_objects"); }
  void disable_and_flush() override { call("disable_and_flush"); }
  krel_soundpack_services *soundpack() override { return &pack; }

 private:
  recording_soundpack pack;
};

class recording_system_config final : public krel_client_system_config_services, recording_part {
 public:
  explicit recording_system_config(recording_services *s) : recording_part(s, "system_config") {}
  // The pointer leads into the text held by recording_services, so it is good only until
  // set_uuid() replaces that text or the object ends.
  const char *get_uuid() override {
    call("get_uuid");
    return services->uuid();
  }
};

}  // namespace

// Runs first in the constructor's body, when the list and the answers already have their starting
// values. It must come before the installers, which are handed the three pointers it sets.
void recording_services::build() {
  frame = new recording_main_frame(this);
  audio = new recording_audio(this);
  config = new recording_system_config(this);
}

// Runs last in the destructor, after the earlier services are installed again, so that no deleted
// object is still the installed one.
void recording_services::destroy() {
  delete config;
  delete audio;
  delete frame;
  config = nullptr;
  audio = nullptr;
  frame = nullptr;
}
