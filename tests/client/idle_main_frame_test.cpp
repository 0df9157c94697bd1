// The do-nothing main frame that test, fuzz and bench frames derive from: every
// operation left to it reports itself, so a frame that must not be called outside its
// own operations can catch every other one.

#include "client/idle_main_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/krel_soundpack_rpc.pb.h"
#include "client/wendle_rpc_messages.pb.h"
#include "krel_mud/client_interface/kci_rpc_base.pb.h"

namespace {

// Records the name of each operation that the idle base frame leaves undone, by overriding the
// ignored() hook the base calls. The test drives one such frame through the services interface,
// calls the operations one after another, and compares the recorded names with a list in the same
// order. It then clears the record and checks that asking for the login state or a panel, and
// using two of the panels, adds nothing to it. The record is the only state shared between the
// frame and the test.
class reporting_frame final : public krel_idle_main_frame {
 public:
  // Names in call order, repeats included. It is public so that the test can compare it and clear
  // it between its two halves.
  std::vector<std::string> reported;

 private:
  // The name is copied into a string here, so the record does not depend on how long the caller's
  // pointer stays valid.
  void ignored(const char *operation) override { reported.push_back(operation); }
};

TEST(idle_main_frame, every_operation_reports_itself_and_the_panels_are_there) {
  reporting_frame frame;
  // The calls go through the interface type, the way code that knows nothing of the concrete frame
  // would make them, so each one has to reach the frame by virtual dispatch.
  krel_main_frame_services &f = frame;
  f.process_rx_text_command("x", 1);
  // A null value is passed on purpose, as is the null enemy data further down: an operation that
  // merely reports itself has no need to look at its arguments.
  f.process_rx_kv_pair("k", nullptr, 1);
  f.process_rx_skystate(wendle_rpc::sky_and_time());
  f.process_rx_popup_window_create(wendle_rpc::popup_window());
  f.process_rx_hint_button_data(wendle_rpc::button_configuration());
  f.process_rx_fkey_data(wendle_rpc::button_configuration());
  f.process_rx_hpbar_data(wendle_rpc::hpbar_data());
  f.process_rx_xp2l(wendle_rpc::exp_to_level());
  f.process_rx_enemy_hp_data(nullptr);
  f.process_rx_icon_bar_data(wendle_rpc::icon_bar_data());
  f.process_rx_audio_playout_data(krel_client_rpc::audio_playout_data());
  f.process_rx_music_playout_data(krel_soundpack_rpc::music_playout_data());
  f.process_rx_channel_send_data(krel_client_rpc::channel_send_data());
  f.process_rx_room_terrain_metadata(wendle_rpc::room_terrain_metadata());
  f.begin_rx_text_batch();
  f.end_rx_text_batch();
  f.display_rx_text("x", 1);
  f.process_tagged_data("t", "", 0);
  f.set_input_hidden();
  f.set_input_visible();
  f.ring_bell();
  f.write_main_display("x");
  f.begin_client_message();
  f.show_client_message("x");
  f.set_status_latency(1);
  f.apply_cmd_pushthrough();
  f.relayout();
  f.show_automap();
  f.process_user_command("x", 0);
  f.set_frame_title("x");
  f.reset_text_parser();
  f.set_login_state(2);
  // The vectors must agree in length, order and spelling, so an operation that stays silent,
  // reports twice or gives another name fails the test. A new operation needs its call above and
  // its name here at the same position.
  const std::vector<std::string> expected = {"process_rx_text_command",
                                             "process_rx_kv_pair",
                                             "process_rx_skystate",
                                             "process_rx_popup_window_create",
                                             "process_rx_hint_button_data",
                                             "process_rx_fkey_data",
                                             "process_rx_hpbar_data",
                                             "process_rx_xp2l",
                                             "process_rx_enemy_hp_data",
                                             "process_rx_icon_bar_data",
                                             "process_rx_audio_playout_data",
                                             "process_rx_music_playout_data",
                                             "process_rx_channel_send_data",
                                             "process_rx_room_terrain_metadata",
                                             "begin_rx_text_batch",
                                             "end_rx_text_batch",
                                             "display_rx_text",
                                             "process_tagged_data",
                                             "set_input_hidden",
                                             "set_input_visible",
                                             "ring_bell",
                                             "write_main_display",
                                             "begin_client_message",
                                             "show_client_message",
                                             "set_status_latency",
                                             "apply_cmd_pushthrough",
                                             "relayout",
                                             "show_automap",
                                             "process_user_command",
                                             "set_frame_title",
                                             "reset_text_parser",
                                             "set_login_state"};
  EXPECT_EQ(frame.reported, expected);

  // Queries are not calls to catch: the state stays disconnected and the panels exist.
  frame.reported.clear();
  // Still 0 although set_login_state(2) was called above: the idle frame reports the setter but
  // stores nothing, so a derived frame that needs a login state has to keep its own.
  EXPECT_EQ(f.login_state(), 0);
  // Callers may use the panels without a null check, so even an idle frame has to supply each one.
  EXPECT_NE(f.main_display(), nullptr);
  EXPECT_NE(f.command_line(), nullptr);
  EXPECT_NE(f.status_bar(), nullptr);
  EXPECT_NE(f.status_display(), nullptr);
  EXPECT_NE(f.group_display(), nullptr);
  EXPECT_NE(f.fkey_manager(), nullptr);
  EXPECT_NE(f.direction_buttons(), nullptr);
  EXPECT_NE(f.hint_buttons(), nullptr);
  EXPECT_NE(f.automap_display(), nullptr);
  EXPECT_NE(f.popup_manager(), nullptr);
  // The panels must be usable and not just non-null. Calling into two of them also shows that
  // their work does not come back to the frame as a reported operation.
  f.main_display()->set_colors(0, 55);
  f.popup_manager()->reset();
  // Covers everything since the record was cleared, the queries as well as the two panel calls.
  EXPECT_TRUE(frame.reported.empty());
}

}  // namespace
