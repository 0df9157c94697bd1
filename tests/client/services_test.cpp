/*
 * Runs one table of service calls first with nothing installed and then with the recorder
 * installed, so the built-in fallbacks and the recorder are checked against the same operations.
 * The calls find their target through global accessors such as krel_main_frame(). A
 * recording_services object puts itself behind those accessors when it is constructed and restores
 * the earlier services when it is destroyed. The tests of the fallbacks therefore depend on each
 * recorder ending within its own test. A new operation needs one row in the table, and both runs
 * pick it up.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/audio_services.h"
#include "client/default_uuid.h"
#include "client/krel_soundpack_rpc.pb.h"
#include "client/main_frame_services.h"
#include "client/panel_services.h"
#include "client/system_config_services.h"
#include "client/wendle_rpc_messages.pb.h"
#include "krel_mud/client_interface/kci_rpc_base.pb.h"
#include "runtime/string_buffer.h"
#include "support/recording_services.h"

namespace {

// One message of each kind.
struct message_set {
  wendle_rpc::button_configuration button;
  wendle_rpc::enemy_hp_data enemy;
  wendle_rpc::exp_to_level experience;
  wendle_rpc::hpbar_data hit_points;
  wendle_rpc::icon_bar_data icons;
  wendle_rpc::popup_window popup;
  wendle_rpc::room_terrain_metadata terrain;
  wendle_rpc::sky_and_time sky;
  krel_client_rpc::audio_playout_data sound;
  krel_client_rpc::channel_send_data channel;
  krel_soundpack_rpc::music_playout_data music;
};

// Kept at namespace scope because the table's lambdas capture nothing and can reach only such
// objects. The empty braces give the constant a value-initialized content, so the messages have no
// field set.
const message_set message{};

// Asks for the frame at each call and keeps no pointer, so a row reaches whichever frame is
// installed when it runs and not the one present when the table was built.
krel_main_frame_services *frame() {
  return krel_main_frame();
}

struct service_call {
  // A plain function pointer, which a lambda converts to only if it captures nothing.
  void (*make)();
  // A std::string and not a C string because one row has a NUL inside: "display_rx_text(" is 16
  // characters, the text 4 and the closing parenthesis 1, which gives the length 21 in that row.
  std::string line;
};

// Every operation of the services, each with the line the recorder keeps for it.
const service_call calls[] = {
    {[] { krel_audio_reap_objects(); }, "audio.reap_objects()"},
    {[] { krel_audio_disable_and_flush(); }, "audio.disable_and_flush()"},
    {[] { krel_audio()->soundpack()->control_music_playout(message.music, nullptr); },
     "soundpack.control_music_playout()"},
    {[] { krel_client_get_system_config()->get_uuid(); }, "system_config.get_uuid()"},
    {[] { krel_automap_set_terrain_metadata(message.terrain); }, "automap_display.set_terrain_metadata()"},
    {[] { frame()->process_rx_text_command("look\nmore", 4); }, "process_rx_text_command(look)"},
    {[] { frame()->process_rx_text_command(nullptr, 3); }, "process_rx_text_command((null))"},
    {[] { frame()->process_rx_kv_pair("login", nullptr, 2); }, "process_rx_kv_pair(login,(null),2)"},
    {[] { frame()->process_rx_skystate(message.sky); }, "process_rx_skystate()"},
    {[] { frame()->process_rx_popup_window_create(message.popup); }, "process_rx_popup_window_create()"},
    {[] { frame()->process_rx_hint_button_data(message.button); }, "process_rx_hint_button_data()"},
    {[] { frame()->process_rx_fkey_data(message.button); }, "process_rx_fkey_data()"},
    {[] { frame()->process_rx_hpbar_data(message.hit_points); }, "process_rx_hpbar_data()"},
    {[] { frame()->process_rx_xp2l(message.experience); }, "process_rx_xp2l()"},
    {[] { frame()->process_rx_enemy_hp_data(&message.enemy); }, "process_rx_enemy_hp_data()"},
    {[] { frame()->process_rx_enemy_hp_data(nullptr); }, "process_rx_enemy_hp_data((none))"},
    {[] { frame()->process_rx_icon_bar_data(message.icons); }, "process_rx_icon_bar_data()"},
    {[] { frame()->process_rx_audio_playout_data(message.sound); }, "process_rx_audio_playout_data()"},
    {[] { frame()->process_rx_music_playout_data(message.music); }, "process_rx_music_playout_data()"},
    {[] { frame()->process_rx_channel_send_data(message.channel); }, "process_rx_channel_send_data()"},
    {[] { frame()->process_rx_room_terrain_metadata(message.terrain); }, "process_rx_room_terrain_metadata()"},
    {[] { frame()->begin_rx_text_batch(); }, "begin_rx_text_batch()"},
    {[] { frame()->display_rx_text("ab\0c", 4); }, std::string("display_rx_text(ab\0c)", 21)},
    {[] { frame()->display_rx_text("abc", 0); }, "display_rx_text()"},
    {[] { frame()->end_rx_text_batch(); }, "end_rx_text_batch()"},
    {[] { frame()->process_tagged_data("map", "#.#", 3); }, "process_tagged_data(map,#.#)"},
    {[] { frame()->set_input_hidden(); }, "set_input_hidden()"},
    {[] { frame()->set_input_visible(); }, "set_input_visible()"},
    {[] { frame()->write_main_display(nullptr); }, "write_main_display((null))"},
    {[] { frame()->begin_client_message(); }, "begin_client_message()"},
    {[] { frame()->show_client_message("Network connection timed out."); },
     "show_client_message(Network connection timed out.)"},
    {[] { frame()->set_status_latency(42); }, "set_status_latency(42)"},
    {[] { frame()->apply_cmd_pushthrough(); }, "apply_cmd_pushthrough()"},
    {[] { frame()->relayout(); }, "relayout()"},
    {[] { frame()->show_automap(); }, "show_automap()"},
    {[] { frame()->process_user_command("wendlewindow close map", 0); },
     "process_user_command(wendlewindow close map,0)"},
    {[] { frame()->set_frame_title("Localhost Test"); }, "set_frame_title(Localhost Test)"},
    {[] { frame()->set_login_state(0); }, "set_login_state(0)"},
    {[] { frame()->main_display()->set_colors(0, '7'); }, "main_display.set_colors(0,55)"},
    {[] { frame()->main_display()->refresh_display(); }, "main_display.refresh_display()"},
    {[] { frame()->command_line()->switch_history("connected"); }, "command_line.switch_history(connected)"},
    {[] { frame()->status_bar()->reset(); }, "status_bar.reset()"},
    {[] { frame()->status_bar()->set_sky_and_time(message.sky); }, "status_bar.set_sky_and_time()"},
    {[] { frame()->status_bar()->set_icon_states(message.icons); }, "status_bar.set_icon_states()"},
    {[] { frame()->status_display()->reset(); }, "status_display.reset()"},
    {[] { frame()->status_display()->refresh(); }, "status_display.refresh()"},
    {[] { frame()->group_display()->clear_and_hide(); }, "group_display.clear_and_hide()"},
    {[] { frame()->fkey_manager()->set_all_active(0); }, "fkey_manager.set_all_active(0)"},
    {[] { frame()->fkey_manager()->setup_button(message.button); }, "fkey_manager.setup_button()"},
    {[] { frame()->direction_buttons()->disable_all(); }, "direction_buttons.disable_all()"},
    {[] { frame()->hint_buttons()->hide_all_buttons(); }, "hint_buttons.hide_all_buttons()"},
    {[] { frame()->hint_buttons()->show_disconnected_buttons(); }, "hint_buttons.show_disconnected_buttons()"},
    {[] { frame()->hint_buttons()->setup_button(message.button); }, "hint_buttons.setup_button()"},
    {[] { frame()->automap_display()->reset(); }, "automap_display.reset()"},
    {[] { frame()->popup_manager()->reset(); }, "popup_manager.reset()"},
    {[] { frame()->popup_manager()->create_window(message.popup); }, "popup_manager.create_window()"},
};

// The lines in table order. Comparing them with the recorder's whole list requires one line for
// each row, so a row whose call records nothing, or records twice, makes the test fail. This is
// why login_state(), which leaves no line, is checked separately.
std::vector<std::string> expected_lines() {
  std::vector<std::string> lines;
  for (const service_call &c : calls) lines.push_back(c.line);
  return lines;
}

// A default identity: "DFLT" and twenty characters of the random alphanumeric form.
void expect_default_uuid(const char *uuid) {
  // Protects the string construction below from null. It leaves this helper only, so the calling
  // test goes on after a failure here.
  ASSERT_NE(uuid, nullptr);
  std::string text = uuid;
  EXPECT_EQ(text.size(), 24u) << text;
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(text.rfind("DFLT", 0), 0u) << text;
  // The search starts at 4 to skip the capital letters of the prefix. The permitted set is the
  // digits and the lower-case letters without h, j and s.
  EXPECT_EQ(text.find_first_not_of("0123456789abcdefgiklmnopqrtuvwxyz", 4), std::string::npos) << text;
}

TEST(services_test, without_services_every_call_is_harmless) {
  // Installing returns the service that was there before. These three lines therefore clear the
  // services and also prove that no earlier test left one installed.
  ASSERT_EQ(krel_install_main_frame(nullptr), nullptr);
  ASSERT_EQ(krel_install_audio_services(nullptr), nullptr);
  ASSERT_EQ(krel_install_client_system_config(nullptr), nullptr);

  // There is nothing to compare: the test passes if no call crashes. Rows such as
  // frame()->main_display()->refresh_display() also require the fallback frame to return usable
  // objects and not null.
  for (const service_call &c : calls) c.make();

  EXPECT_EQ(krel_main_frame()->login_state(), 0);
}

// Without a system configuration the connection still reports an identity: one
// default, made once and kept.
TEST(services_test, without_a_configuration_the_uuid_is_a_default_one) {
  ASSERT_EQ(krel_install_client_system_config(nullptr), nullptr);
  const char *first = krel_client_get_system_config()->get_uuid();
  expect_default_uuid(first);
  // The text is copied before the second request. Comparing two returned pointers would prove
  // little, since both could lead to the same changed buffer.
  std::string kept = first;
  EXPECT_EQ(krel_client_get_system_config()->get_uuid(), kept);
}

// Unlike the configuration fallback, which keeps its first identity, each direct call makes a new
// one. Both must have the default form and still differ.
TEST(services_test, default_uuids_differ) {
  krel_string_buffer one;
  krel_string_buffer two;
  ASSERT_EQ(krel_client_make_default_uuid(&one), 1);
  ASSERT_EQ(krel_client_make_default_uuid(&two), 1);
  expect_default_uuid(one.text());
  expect_default_uuid(two.text());
  EXPECT_STRNE(one.text(), two.text());
}

// Relies on no audio services being installed. The call returns 0 and writes the reason to the
// buffer. The table passes null for that buffer, so a caller may do without the reason.
TEST(services_test, without_sound_system_music_fails_with_a_reason) {
  krel_string_buffer failure;
  EXPECT_EQ(krel_audio()->soundpack()->control_music_playout(message.music, &failure), 0);
  EXPECT_STREQ(failure.text(), "sound system not running");
}

TEST(services_test, recorder_sees_each_call_in_order_with_its_arguments) {
  // Must exist before the loop, because the calls reach it only once it is installed.
  recording_services recorder;
  for (const service_call &c : calls) c.make();
  EXPECT_EQ(recorder.calls(), expected_lines());
  EXPECT_EQ(krel_main_frame()->login_state(), 0);
}

TEST(services_test, recorder_answers_what_the_test_set) {
  recording_services recorder;
  // The recorder has an identity of its own until set_uuid() replaces it. This request is recorded
  // too, and is the first line of the list checked at the end.
  EXPECT_STREQ(krel_client_get_system_config()->get_uuid(), "6f1c2b7e-3d4a-4c5b-9e8f-0a1b2c3d4e5f");
  recorder.set_uuid("0f0e0d0c-aaaa-bbbb-cccc-000011112222");
  recorder.set_music_result(0, "channel 'fight' does not exist");
  krel_main_frame()->set_login_state(2);

  EXPECT_STREQ(krel_client_get_system_config()->get_uuid(), "0f0e0d0c-aaaa-bbbb-cccc-000011112222");
  EXPECT_EQ(krel_main_frame()->login_state(), 2);
  krel_string_buffer failure;
  EXPECT_EQ(krel_audio()->soundpack()->control_music_playout(message.music, &failure), 0);
  EXPECT_STREQ(failure.text(), "channel 'fight' does not exist");

  // With result 1 the text given here must not reach the caller. A new buffer is used because the
  // earlier one still holds the failure text and could not show that nothing was written.
  recorder.set_music_result(1, "unused");
  krel_string_buffer untouched;
  EXPECT_EQ(krel_audio()->soundpack()->control_music_playout(message.music, &untouched), 1);
  EXPECT_STREQ(untouched.text(), "");
  // Holds what went through the services. The recorder's own setters and the reading of
  // login_state() leave no line.
  EXPECT_EQ(recorder.calls(),
            (std::vector<std::string>{"system_config.get_uuid()", "set_login_state(2)", "system_config.get_uuid()",
                                      "soundpack.control_music_playout()", "soundpack.control_music_playout()"}));
}

// Recorders nest like scopes: the inner one takes over from the outer and must be destroyed first
// for the outer to come back.
TEST(services_test, scope_end_restores_the_services_before_it) {
  {
    recording_services outer;
    {
      recording_services inner;
      krel_audio_reap_objects();
      krel_main_frame()->relayout();
      EXPECT_EQ(inner.calls(), (std::vector<std::string>{"audio.reap_objects()", "relayout()"}));
    }
    // The pointers show that all three services were restored, and the call after them shows that
    // the outer recorder works again. Its list has that one line, so the inner recorder's calls
    // were not passed on to it.
    EXPECT_EQ(krel_main_frame(), outer.main_frame());
    EXPECT_EQ(krel_audio(), outer.audio_services());
    EXPECT_EQ(krel_client_get_system_config(), outer.system_config());
    krel_audio_disable_and_flush();
    EXPECT_EQ(outer.calls(), std::vector<std::string>{"audio.disable_and_flush()"});
  }
  // After the outer scope, null must be installed again, as it was before the test. The returned
  // earlier services show this for each of the three.
  EXPECT_EQ(krel_install_main_frame(nullptr), nullptr);
  EXPECT_EQ(krel_install_audio_services(nullptr), nullptr);
  EXPECT_EQ(krel_install_client_system_config(nullptr), nullptr);
}

}  // namespace
