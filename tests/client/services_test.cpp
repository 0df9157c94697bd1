#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/audio_services.h"
#include "client/main_frame_services.h"
#include "client/panel_services.h"
#include "client/system_config_services.h"
#include "runtime/string_buffer.h"
#include "support/recording_services.h"

namespace {

// The message classes are generated from their schemas elsewhere; these services only
// pass the reference on, so any storage stands in for a message here.
template <class message>
const message &unread_message() {
  alignas(16) static const char storage[64] = {};
  return *reinterpret_cast<const message *>(storage);
}

struct service_call {
  void (*make)();
  const char *line;
};

// The calls the connection code makes, each with the line the recorder keeps.
const service_call calls[] = {
    {[] { krel_audio_reap_objects(); }, "audio.reap_objects()"},
    {[] { krel_audio_disable_and_flush(); }, "audio.disable_and_flush()"},
    {[] { krel_client_get_system_config()->get_uuid(); }, "system_config.get_uuid()"},
    {[] { krel_automap_set_terrain_metadata(unread_message<wendle_rpc::room_terrain_metadata>()); },
     "automap_display.set_terrain_metadata()"},
    {[] { krel_main_frame()->show_client_message("Network connection timed out."); },
     "show_client_message(Network connection timed out.)"},
    {[] { krel_main_frame()->write_main_display(nullptr); }, "write_main_display((null))"},
    {[] { krel_main_frame()->process_rx_kv_pair("login", nullptr, 2); }, "process_rx_kv_pair(login,(null),2)"},
    {[] { krel_main_frame()->process_rx_text_command("look\nmore", 4); }, "process_rx_text_command(look)"},
    {[] { krel_main_frame()->process_tagged_data("map", "#.#", 3); }, "process_tagged_data(map,#.#)"},
    {[] { krel_main_frame()->process_rx_enemy_hp_data(nullptr); }, "process_rx_enemy_hp_data((none))"},
    {[] { krel_main_frame()->process_rx_skystate(unread_message<wendle_rpc::sky_and_time>()); },
     "process_rx_skystate()"},
    {[] { krel_main_frame()->process_user_command("wendlewindow close map", 0); },
     "process_user_command(wendlewindow close map,0)"},
    {[] { krel_main_frame()->set_status_latency(42); }, "set_status_latency(42)"},
    {[] { krel_main_frame()->set_login_state(0); }, "set_login_state(0)"},
    {[] { krel_main_frame()->set_frame_title("Localhost Test"); }, "set_frame_title(Localhost Test)"},
    {[] { krel_main_frame()->main_display()->set_colors(0, '7'); }, "main_display.set_colors(0,55)"},
    {[] { krel_main_frame()->main_display()->refresh_display(); }, "main_display.refresh_display()"},
    {[] { krel_main_frame()->command_line()->switch_history("connected"); }, "command_line.switch_history(connected)"},
    {[] { krel_main_frame()->fkey_manager()->set_all_active(0); }, "fkey_manager.set_all_active(0)"},
    {[] { krel_main_frame()->status_bar()->reset(); }, "status_bar.reset()"},
    {[] { krel_main_frame()->status_display()->reset(); }, "status_display.reset()"},
    {[] { krel_main_frame()->status_display()->refresh(); }, "status_display.refresh()"},
    {[] { krel_main_frame()->group_display()->clear_and_hide(); }, "group_display.clear_and_hide()"},
    {[] { krel_main_frame()->direction_buttons()->disable_all(); }, "direction_buttons.disable_all()"},
    {[] { krel_main_frame()->hint_buttons()->show_disconnected_buttons(); },
     "hint_buttons.show_disconnected_buttons()"},
    {[] { krel_main_frame()->automap_display()->reset(); }, "automap_display.reset()"},
    {[] { krel_main_frame()->popup_manager()->reset(); }, "popup_manager.reset()"},
};

std::vector<std::string> expected_lines() {
  std::vector<std::string> lines;
  for (const service_call &c : calls) lines.push_back(c.line);
  return lines;
}

TEST(services_test, without_services_every_call_is_harmless) {
  ASSERT_EQ(krel_install_main_frame(nullptr), nullptr);
  ASSERT_EQ(krel_install_audio_services(nullptr), nullptr);
  ASSERT_EQ(krel_install_client_system_config(nullptr), nullptr);

  for (const service_call &c : calls) c.make();

  EXPECT_EQ(krel_main_frame()->login_state(), 0);
  ASSERT_NE(krel_client_get_system_config()->get_uuid(), nullptr);
  EXPECT_STREQ(krel_client_get_system_config()->get_uuid(), "");
}

TEST(services_test, without_sound_system_music_fails_with_a_reason) {
  krel_string_buffer failure;
  EXPECT_EQ(krel_audio()->soundpack()->control_music_playout(unread_message<krel_soundpack_rpc::music_playout_data>(),
                                                             &failure),
            0);
  EXPECT_STREQ(failure.text(), "sound system not running");
}

TEST(services_test, recorder_sees_each_call_in_order_with_its_arguments) {
  recording_services recorder;
  for (const service_call &c : calls) c.make();
  EXPECT_EQ(recorder.calls(), expected_lines());
  EXPECT_EQ(krel_main_frame()->login_state(), 0);
}

TEST(services_test, recorder_answers_what_the_test_set) {
  recording_services recorder;
  recorder.set_uuid("0f0e0d0c-aaaa-bbbb-cccc-000011112222");
  recorder.set_music_result(0, "channel 'fight' does not exist");
  krel_main_frame()->set_login_state(2);

  EXPECT_STREQ(krel_client_get_system_config()->get_uuid(), "0f0e0d0c-aaaa-bbbb-cccc-000011112222");
  EXPECT_EQ(krel_main_frame()->login_state(), 2);
  krel_string_buffer failure;
  EXPECT_EQ(krel_audio()->soundpack()->control_music_playout(unread_message<krel_soundpack_rpc::music_playout_data>(),
                                                             &failure),
            0);
  EXPECT_STREQ(failure.text(), "channel 'fight' does not exist");

  recorder.set_music_result(1, "unused");
  krel_string_buffer untouched;
  EXPECT_EQ(krel_audio()->soundpack()->control_music_playout(unread_message<krel_soundpack_rpc::music_playout_data>(),
                                                             &untouched),
            1);
  EXPECT_STREQ(untouched.text(), "");
}

TEST(services_test, scope_end_restores_the_services_before_it) {
  {
    recording_services outer;
    {
      recording_services inner;
      krel_audio_reap_objects();
      krel_main_frame()->relayout();
      EXPECT_EQ(inner.calls(), (std::vector<std::string>{"audio.reap_objects()", "relayout()"}));
    }
    EXPECT_EQ(krel_main_frame(), outer.main_frame());
    EXPECT_EQ(krel_audio(), outer.audio_services());
    EXPECT_EQ(krel_client_get_system_config(), outer.system_config());
    krel_audio_disable_and_flush();
    EXPECT_EQ(outer.calls(), std::vector<std::string>{"audio.disable_and_flush()"});
  }
  EXPECT_EQ(krel_install_main_frame(nullptr), nullptr);
  EXPECT_EQ(krel_install_audio_services(nullptr), nullptr);
  EXPECT_EQ(krel_install_client_system_config(nullptr), nullptr);
}

}  // namespace
