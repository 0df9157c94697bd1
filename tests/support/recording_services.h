#pragma once
// A headless main frame, sound system and system configuration for tests of the
// game-protocol code. While a recording_services is in scope it is installed in place
// of the real ones; every call the client makes on them is appended to calls() as one
// line, oldest first, and the services installed before come back when it ends.
//
// Line forms: frame operations "show_client_message(Network connection timed out.)";
// operations of the frame's panels and views, of the sound system and of the
// configuration carry their owner: "main_display.set_colors(0,55)",
// "hint_buttons.hide_all_buttons()", "audio.reap_objects()",
// "soundpack.control_music_playout()", "system_config.get_uuid()". Arguments are
// joined by commas; a null text shows as "(null)"; a message argument is not shown
// ("process_rx_skystate()"), a missing one shows as "(none)".
// A player's line records as process_player_command, a line the player did not type as
// process_user_command. Reading the login state and asking the frame for its panels are
// not recorded.

#include <cstdint>
#include <string>
#include <vector>

#include "client/audio_services.h"
#include "client/main_frame_services.h"
#include "client/system_config_services.h"

class recording_services {
 public:
  // Installation stays inline so that the test program, not the support library,
  // names the client's installers (the support library is linked after the client).
  recording_services() {
    build();
    previous_frame = krel_install_main_frame(frame);
    previous_audio = krel_install_audio_services(audio);
    previous_config = krel_install_client_system_config(config);
  }
  ~recording_services() {
    krel_install_client_system_config(previous_config);
    krel_install_audio_services(previous_audio);
    krel_install_main_frame(previous_frame);
    destroy();
  }
  recording_services(const recording_services &) = delete;
  recording_services &operator=(const recording_services &) = delete;

  const std::vector<std::string> &calls() const { return list; }
  void clear() { list.clear(); }
  void record(std::string line) { list.push_back(std::move(line)); }

  // Answers of the operations that return something.
  void set_uuid(const char *uuid) { uuid_text = uuid; }
  const char *uuid() const { return uuid_text.c_str(); }
  // control_music_playout answers result and, on 0, appends failure_text.
  void set_music_result(int result, const char *failure_text) {
    music_result = result;
    music_failure = failure_text;
  }
  int music_playout_result() const { return music_result; }
  const char *music_playout_failure() const { return music_failure.c_str(); }
  // The frame's login state, as last set (0 at the start).
  int32_t login_state() const { return login; }
  void store_login_state(int32_t state) { login = state; }

  krel_main_frame_services *main_frame() const { return frame; }
  krel_audio_services *audio_services() const { return audio; }
  krel_client_system_config_services *system_config() const { return config; }

 private:
  void build();
  void destroy();

  std::vector<std::string> list;
  std::string uuid_text = "6f1c2b7e-3d4a-4c5b-9e8f-0a1b2c3d4e5f";
  int music_result = 1;
  std::string music_failure;
  int32_t login = 0;

  krel_main_frame_services *frame = nullptr;
  krel_audio_services *audio = nullptr;
  krel_client_system_config_services *config = nullptr;
  krel_main_frame_services *previous_frame = nullptr;
  krel_audio_services *previous_audio = nullptr;
  krel_client_system_config_services *previous_config = nullptr;
};
