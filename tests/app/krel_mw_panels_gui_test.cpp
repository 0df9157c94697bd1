// The main frame's panels in place and fed: the status display, the status bar and
// the channel window stand where the layout pass puts them, take the server's
// messages through the frame, show and hide with the log-in and the settings, and the
// channel text reaches the main display only when the settings ask for it. No key
// directory is given, so the frame's first connection attempt stops at once.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/dconfig.h"
#include "app/krel_mw.h"
#include "client/wendle_rpc_messages.pb.h"
#include "krel_mud/client_interface/kci_rpc_base.pb.h"
#include "panels/automap_state.h"
#include "panels/group_display.h"
#include "panels/krel_automap_display.h"
#include "panels/krel_command_button.h"
#include "panels/krel_direction_buttons.h"
#include "panels/krel_fkey_button.h"
#include "panels/krel_fkey_manager.h"
#include "panels/krel_hint_buttons.h"
#include "panels/krel_input_window.h"
#include "panels/krel_main_ansi_display.h"
#include "panels/status_bar.h"
#include "panels/status_display.h"
#include "support/scratch_directory.h"
#include "widgets/command_line_frame.h"
#include "widgets/krel_channel_window.h"
#include "widgets/window_test_support.h"

namespace {

std::string text_of(const krel_ansi_display *view) {
  std::string text;
  view->store.for_each_source_run(
      [&](const krel_text_piece &piece, int32_t) { text.append(piece.text, piece.length); });
  return text;
}

krel_client_rpc::channel_send_data channel_message(const char *channel, const char *text) {
  krel_client_rpc::channel_send_data message;
  message.set_channel_name(channel);
  message.set_sent_message(text);
  return message;
}

class frame_panels : public testing::Test {
 protected:
  void SetUp() override {
    setenv("HOME", scratch.path().c_str(), 1);
    setenv("VELLMORA_KEY_DIR", scratch.file("no-keys").c_str(), 1);
    setenv("VELLMORA_GAME_PORT", "1", 1);
    ASSERT_TRUE(getcwd(saved_directory, sizeof saved_directory));
    ASSERT_EQ(chdir(scratch.path().c_str()), 0);
    frame = new krel_mw(krel_main_frame_title, wxDefaultPosition, wxSize(984, 728));
    frame->Show(true);
    pump_a_while();
    // The frame's first connection attempt follows its first paint.
    ASSERT_TRUE(pump_until([&] { return !frame->start_pending(); }));
  }

  void TearDown() override {
    if (frame) frame->Destroy();
    pump_a_while();
    ASSERT_EQ(chdir(saved_directory), 0);
  }

  // The character's settings are the defaults of a fresh scratch home.
  void log_in() {
    frame->process_rx_kv_pair("login", "Tester", 0);
    frame->relayout();
  }

  std::string main_text() const { return text_of(frame->main_ansi_display()); }
  krel_status_display *status_display() const { return frame->status_display_panel(); }
  krel_status_bar *status_bar() const { return frame->status_bar_panel(); }
  krel_channel_window *channels() const { return frame->channel_window(); }

  std::vector<std::string> tab_names() const {
    std::vector<std::string> names;
    for (int i = 0; i < channels()->channel_count(); i++) names.push_back(channels()->channel_at(i)->get_name());
    return names;
  }

  scratch_directory scratch;
  krel_mw *frame = nullptr;
  char saved_directory[4096] = {};
};

wxRect rect_of(const krel_transparent_window *window) {
  return wxRect(window->get_x(), window->get_y(), window->get_w(), window->get_h());
}

// The text column of a 984 x 728 client area in layout 0 with every panel on and an
// input height of 48, top to bottom.
TEST_F(frame_panels, text_column_of_the_full_frame) {
  frame->SetClientSize(984, 728);
  pump_a_while();
  DConfig::SetCurrentLayout(0);
  DConfig::SetDirectionButtonEnable(1);
  DConfig::SetHintButtonEnable(1);
  DConfig::SetFkeyButtonDisplay(1);
  DConfig::SetPopupDisplay(1);
  DConfig::SetStatusBar(1);
  DConfig::SetHpbarEnable(1);
  DConfig::SetEnemyHpbarEnable(1);
  DConfig::SetExpDisplay(1);
  DConfig::SetInputHeight(48);
  DConfig::SetChannelWindowEnable(1);
  DConfig::SetChannelWindowHeight(25);
  int width = 0, height = 0;
  frame->GetClientSize(&width, &height);
  ASSERT_EQ(wxSize(width, height), wxSize(984, 728)) << "the X server kept another client size";

  frame->relayout();
  // The button column at the right, the F-key row under the text column.
  EXPECT_EQ(rect_of(frame->direction_button_block()), wxRect(885, 2, 97, 130));
  EXPECT_EQ(rect_of(frame->hint_button_block()), wxRect(885, 134, 97, 594));
  EXPECT_EQ(rect_of(frame->fkey_row()), wxRect(0, 682, 358, 46));
  const krel_direction_button_row &first = krel_direction_button_table[0];
  EXPECT_EQ(frame->direction_button_block()->get_button(1)->GetPosition(), wxPoint(885 + first.dx, 2 + first.dy));
  EXPECT_EQ(status_bar()->GetRect(), wxRect(0, 661, 883, 21));
  EXPECT_EQ(frame->input_window()->GetRect(), wxRect(0, 613, 883, 48));
  EXPECT_EQ(status_display()->GetRect(), wxRect(0, 571, 883, 42));
  EXPECT_EQ(status_display()->get_edge_flags(), 15);
  EXPECT_EQ(frame->main_ansi_display()->GetRect(), wxRect(0, 0, 883, 571));
  // Not logged in: the channel window stays hidden whatever its setting.
  EXPECT_EQ(channels()->get_visible(), 0);
  EXPECT_FALSE(channels()->get_panel_parent()->IsShown());

  log_in();
  EXPECT_EQ(rect_of(channels()), wxRect(0, 0, 883, 142));
  EXPECT_EQ(channels()->get_visible(), 1);
  EXPECT_TRUE(channels()->get_panel_parent()->IsShown());
  EXPECT_EQ(frame->main_ansi_display()->GetRect(), wxRect(0, 142, 883, 429));

  // One bar row when the enemy bar goes; the main display takes the row.
  DConfig::SetEnemyHpbarEnable(0);
  frame->relayout();
  EXPECT_EQ(status_display()->GetRect(), wxRect(0, 592, 883, 21));
  EXPECT_EQ(status_display()->get_values().show_enemy, 0);
  EXPECT_EQ(status_display()->get_values().show_vitals, 1);

  // Switching the window off hides it at once; the next layout gives its rows back.
  DConfig::SetChannelWindowEnable(0);
  EXPECT_EQ(channels()->get_visible(), 0);
  frame->relayout();
  EXPECT_EQ(frame->main_ansi_display()->GetRect(), wxRect(0, 0, 883, 592));
}

TEST_F(frame_panels, log_in_and_disconnection_show_and_hide_the_status_panels) {
  EXPECT_FALSE(status_bar()->IsShown());
  EXPECT_FALSE(status_display()->IsShown());
  DConfig::SetStatusBar(1);
  DConfig::SetSkyBar(0);
  DConfig::SetHpbarEnable(1);
  // Not logged in, the settings do not show them.
  EXPECT_FALSE(status_bar()->IsShown());
  EXPECT_FALSE(status_display()->IsShown());

  log_in();
  EXPECT_TRUE(status_bar()->IsShown());
  EXPECT_FALSE(status_bar()->get_sky_bar()->IsShown());
  EXPECT_TRUE(status_display()->IsShown());
  DConfig::SetSkyBar(1);
  EXPECT_TRUE(status_bar()->get_sky_bar()->IsShown());

  // The bar rule while logged in: no bar wanted, no display.
  DConfig::SetHpbarEnable(0);
  DConfig::SetExpDisplay(0);
  DConfig::SetEnemyHpbarEnable(0);
  EXPECT_FALSE(status_display()->IsShown());
  DConfig::SetExpDisplay(1);
  EXPECT_TRUE(status_display()->IsShown());
  EXPECT_EQ(status_display()->get_values().show_exp, 1);
  DConfig::SetStatusBar(0);
  EXPECT_FALSE(status_bar()->IsShown());
  DConfig::SetStatusBar(1);

  frame->set_status_latency(87);
  EXPECT_EQ(status_bar()->get_values().latency, 87);
  frame->disconnect("Disconnecting.");
  EXPECT_FALSE(status_bar()->IsShown());
  EXPECT_FALSE(status_display()->IsShown());
  EXPECT_EQ(status_bar()->get_values().latency, 0);
  EXPECT_EQ(status_display()->get_values().vitals[0], -1);
}

TEST_F(frame_panels, server_messages_reach_the_status_panels) {
  DConfig::SetHpbarEnable(1);
  DConfig::SetEnemyHpbarEnable(1);
  DConfig::SetExpDisplay(1);
  log_in();
  krel_main_frame_services *services = krel_main_frame();
  EXPECT_EQ(services->status_display(), status_display());
  EXPECT_EQ(services->status_bar(), status_bar());

  wendle_rpc::hpbar_data bars;
  bars.set_hp(41);
  bars.set_hp_max(50);
  bars.set_mana(2147483647);
  bars.set_mana_max(2147483647);
  bars.set_move(-5);
  bars.set_move_max(0);
  services->process_rx_hpbar_data(bars);
  const int32_t expected_vitals[6] = {41, 50, 2147483647, 2147483647, -5, 0};
  for (int i = 0; i < 6; i++) EXPECT_EQ(status_display()->get_values().vitals[i], expected_vitals[i]) << i;

  // Ten values: the first eight, largest first.
  wendle_rpc::exp_to_level exp;
  for (uint32_t v : {10u, 900u, 20u, 30u, 40u, 50u, 60u, 70u, 999u, 998u}) exp.add_progress(v);
  services->process_rx_xp2l(exp);
  const int32_t expected_exp[8] = {900, 70, 60, 50, 40, 30, 20, 10};
  for (int i = 0; i < 8; i++) EXPECT_EQ(status_display()->get_values().exp[i], expected_exp[i]) << i;

  wendle_rpc::enemy_hp_data enemy;
  enemy.set_enemy_name("a cave troll");
  enemy.set_health_percent(64);
  services->process_rx_enemy_hp_data(&enemy);
  EXPECT_STREQ(status_display()->get_values().enemy_name.text(), "a cave troll");
  EXPECT_EQ(status_display()->get_values().enemy_health, 64);
  services->process_rx_kv_pair("ncombat", nullptr, 0);
  EXPECT_STREQ(status_display()->get_values().enemy_name.text(), "(no enemy)");
  EXPECT_EQ(status_display()->get_values().enemy_health, -1);

  wendle_rpc::sky_and_time sky;
  sky.set_outdoors(1);
  sky.set_sky_visible(1);
  sky.set_time_of_day(720);
  sky.set_printed_time_of_day_string("12:00 noon");
  services->process_rx_skystate(sky);
  EXPECT_STREQ(status_bar()->get_values().time_text.text(), "12:00 noon");
  EXPECT_EQ(status_bar()->get_sky_bar()->get_state().minute, 720);

  wendle_rpc::icon_bar_data icons;
  icons.set_icon2(1);
  icons.set_icon5(1);
  services->process_rx_icon_bar_data(icons);
  const int32_t expected_icons[5] = {0, 1, 0, 0, 1};
  for (int i = 0; i < 5; i++) EXPECT_EQ(status_bar()->get_values().icon_states[i] != 0, expected_icons[i] != 0) << i;
}

TEST_F(frame_panels, channel_text_reaches_the_main_display_only_when_asked) {
  const struct {
    int32_t enable;
    int32_t dupe;
    bool in_main;
  } cases[] = {{0, 0, true}, {0, 1, true}, {1, 0, false}, {1, 1, true}};
  log_in();
  int n = 0;
  for (const auto &c : cases) {
    DConfig::SetChannelWindowEnable(c.enable);
    DConfig::SetChannelWindowDupe(c.dupe);
    const std::string text = "Bob gossips 'case " + std::to_string(n++) + "'";
    frame->process_rx_channel_send_data(channel_message("gossip", text.c_str()));
    EXPECT_EQ(main_text().find("\n" + text) != std::string::npos, c.in_main) << text;
    // The window keeps every message, also while it is hidden.
    krel_channel_window_panel *gossip = channels()->find_channel("gossip");
    ASSERT_NE(gossip, nullptr);
    EXPECT_NE(text_of(gossip->get_display()).find("\n" + text), std::string::npos) << text;
    EXPECT_NE(text_of(channels()->get_all_channel()->get_display()).find("\n" + text), std::string::npos) << text;
  }
}

// A server can send thousands of channel messages in one loop pass. Each used to
// repaint the channel's display, "(all)" and the main display (and set their scroll
// bars) at once; now every view that got text is repainted once, at the end of the
// tick, whatever the number of messages, and a view that got nothing is left alone.
TEST_F(frame_panels, a_burst_of_channel_messages_repaints_each_view_once_at_the_tick) {
  DConfig::SetChannelWindowEnable(1);
  DConfig::SetChannelWindowDupe(1);
  log_in();
  for (const char *channel : {"gossip", "chat"}) frame->process_rx_channel_send_data(channel_message(channel, "hello"));
  frame->tick();
  krel_ansi_display *gossip = channels()->find_channel("gossip")->get_display();
  krel_ansi_display *chat = channels()->find_channel("chat")->get_display();
  krel_ansi_display *all = channels()->get_all_channel()->get_display();
  krel_ansi_display *main_view = frame->main_ansi_display();
  const std::vector<krel_ansi_display *> views = {gossip, chat, all, main_view};
  std::vector<int64_t> before;
  for (krel_ansi_display *view : views) before.push_back(view->refreshes);

  for (int i = 0; i < 50; i++) frame->process_rx_channel_send_data(channel_message("chat", "a burst"));
  for (size_t v = 0; v < views.size(); v++) EXPECT_EQ(views[v]->refreshes, before[v]) << v;
  frame->tick();
  frame->tick();
  const std::vector<int64_t> repaints = {0, 1, 1, 1};
  for (size_t v = 0; v < views.size(); v++) EXPECT_EQ(views[v]->refreshes - before[v], repaints[v]) << v;
  // Nothing was lost on the way: every message is in its tab, "(all)" and the main display.
  for (krel_ansi_display *view : {chat, all, main_view}) {
    const std::string text = text_of(view);
    size_t count = 0;
    for (size_t at = text.find("\na burst"); at != std::string::npos; at = text.find("\na burst", at + 1)) count++;
    EXPECT_EQ(count, 50u);
  }
}

TEST_F(frame_panels, channel_tabs_in_byte_order_and_the_chanclear_command) {
  DConfig::SetChannelWindowEnable(1);
  log_in();
  for (const char *channel : {"gossip", "auction", "chat", "Zeta", ""})
    frame->process_rx_channel_send_data(channel_message(channel, "words"));
  EXPECT_EQ(tab_names(), (std::vector<std::string>{"(all)", "Zeta", "auction", "chat", "gossip"}));

  // The channel displays stay marked until a text block's end or the tick repaints them.
  EXPECT_EQ(channels()->get_all_channel()->get_display()->new_text(), 1);
  frame->begin_rx_text_batch();
  frame->end_rx_text_batch();
  EXPECT_EQ(channels()->get_all_channel()->get_display()->new_text(), 0);

  frame->process_player_command("//chanclear", 0);
  EXPECT_EQ(channels()->channel_count(), 0);
  EXPECT_EQ(channels()->get_all_channel(), nullptr);
  frame->process_rx_channel_send_data(channel_message("chat", "again"));
  EXPECT_EQ(tab_names(), (std::vector<std::string>{"(all)", "chat"}));
}

TEST_F(frame_panels, button_groups_show_by_their_settings_and_take_the_servers_buttons) {
  DConfig::SetCurrentLayout(0);
  DConfig::SetDirectionButtonEnable(1);
  DConfig::SetHintButtonEnable(1);
  DConfig::SetFkeyButtonDisplay(1);
  log_in();
  krel_main_frame_services *services = krel_main_frame();
  EXPECT_EQ(services->direction_buttons(), frame->direction_button_block());
  EXPECT_EQ(services->hint_buttons(), frame->hint_button_block());
  EXPECT_EQ(services->fkey_manager(), frame->fkey_row());
  EXPECT_TRUE(frame->direction_button_block()->get_button(1)->IsShown());

  // Exits north (0x1) and east (0x4): every button usable, those two lit.
  services->process_rx_kv_pair("dirs", "off", 0);
  EXPECT_EQ(frame->direction_button_block()->get_button(2)->get_state(), krel_button_disabled);
  services->process_rx_kv_pair("dirs", nullptr, 0x1 | 0x4);
  // The exits are lit at the tick.
  frame->tick();
  krel_direction_buttons *dirs = frame->direction_button_block();
  for (int i = 1; i <= krel_direction_button_count; i++) {
    const int32_t bit = krel_direction_button_table[i - 1].exit_bit;
    EXPECT_NE(dirs->get_button(i)->get_state(), krel_button_disabled) << i;
    if (bit != 0) {
      EXPECT_EQ(dirs->get_button(i)->get_highlight(), bit == 0x1 || bit == 0x4 ? 1 : 0) << i;
    }
  }

  wendle_rpc::button_configuration key;
  key.set_button_number(3);
  key.set_action_string("cast fireball");
  services->process_rx_fkey_data(key);
  EXPECT_STREQ(frame->fkey_row()->get_button(3)->get_label(), "cast fireball");
  EXPECT_EQ(frame->fkey_row()->get_button(3)->get_active(), 1);

  wendle_rpc::button_configuration hint;
  hint.set_button_number(2);
  hint.set_display_string("Kill wolf");
  hint.set_action_string("kill wolf");
  services->process_rx_hint_button_data(hint);
  krel_command_button *button = frame->hint_button_block()->get_button(2);
  EXPECT_STREQ(button->get_command(), "kill wolf");
  EXPECT_TRUE(button->IsShown());
  services->process_rx_kv_pair("bclear", nullptr, 0);
  EXPECT_STREQ(button->get_command(), "");
  EXPECT_FALSE(button->IsShown());

  // Switched off, the groups hide at the next layout.
  DConfig::SetDirectionButtonEnable(0);
  DConfig::SetFkeyButtonDisplay(0);
  frame->relayout();
  EXPECT_FALSE(dirs->get_button(1)->IsShown());
  EXPECT_FALSE(frame->fkey_row()->get_button(1)->IsShown());
  // A lost connection leaves the F-keys inactive and the direction buttons disabled.
  frame->disconnect("Disconnecting.");
  EXPECT_EQ(frame->fkey_row()->get_button(3)->get_active(), 0);
  EXPECT_EQ(dirs->get_button(2)->get_state(), krel_button_disabled);
}

TEST_F(frame_panels, group_block_fills_the_group_display_in_its_place_of_each_layout) {
  DConfig::SetGroupStatusDisplay(1);
  DConfig::SetAutomapDocked(1);
  DConfig::SetAutomapDisplay(0);
  DConfig::SetCurrentLayout(1);
  log_in();
  krel_group_display *group = frame->group_display_panel();
  EXPECT_EQ(krel_main_frame()->group_display(), group);
  EXPECT_FALSE(group->IsShown());
  const char block[] = ";sgroup;412 500 130 300 240 240 Tester\n280 350 90 90 200 220 Aldric\n;egroup;";
  frame->process_rx_text_command(block, sizeof block - 1);
  EXPECT_EQ(group->members().count(), 2);
  // The window follows the list at the tick.
  frame->tick();
  EXPECT_TRUE(group->IsShown());
  frame->relayout();
  // Layout 1 without the map: the left column, 160 wide from the top.
  EXPECT_EQ(group->GetParent(), frame);
  EXPECT_EQ(group->get_placement(), 1);
  EXPECT_EQ(group->GetRect(), wxRect(2, 2, 160, group->get_needed_height()));
  EXPECT_EQ(frame->main_ansi_display()->GetPosition().x, 164);

  // Layout 0: embedded in the main display, which places it.
  DConfig::SetCurrentLayout(0);
  frame->relayout();
  EXPECT_EQ(group->GetParent(), frame->main_ansi_display());
  EXPECT_EQ(group->get_placement(), 2);
  EXPECT_EQ(frame->main_ansi_display()->get_embedded_group_display()->group_window(), group);
  EXPECT_EQ(frame->main_ansi_display()->GetPosition().x, 0);
  EXPECT_EQ(group->GetSize().GetHeight(), group->get_needed_height());

  // Switched off, it goes at once; a lost connection clears it.
  DConfig::SetGroupStatusDisplay(0);
  EXPECT_FALSE(group->IsShown());
  DConfig::SetGroupStatusDisplay(1);
  frame->process_rx_text_command(block, sizeof block - 1);
  frame->tick();
  EXPECT_TRUE(group->IsShown());
  frame->disconnect("Disconnecting.");
  EXPECT_FALSE(group->IsShown());
  EXPECT_EQ(group->members().count(), 0);
}

// Maps that differ from one to the next, all walls (drawn without a terrain table), and
// the block of them that a hostile server packs into one text message.
std::string wall_map(int i) {
  return "@" + std::string((size_t)(1 + i % 11), 'D') + "\n" + std::string((size_t)(1 + i % 7), 'D') + "\n";
}

TEST_F(frame_panels, a_block_of_many_maps_draws_the_last_map_once_at_the_tick) {
  DConfig::SetAutomapDocked(1);
  DConfig::SetAutomapDisplay(1);
  DConfig::SetCurrentLayout(1);
  log_in();
  krel_automap_renderer *view = frame->automap()->renderer();
  ASSERT_TRUE(view->IsShownOnScreen());
  const std::string last = "@DDDDDDDDDDD\nDDD\nDDDDD\n";
  std::string block;
  for (int i = 0; i < 300; i++) block += ";smap;" + wall_map(i) + ";emap;";
  block += ";smap;" + last + ";emap;";
  frame->tick();
  pump_a_while();
  const int64_t draws = view->get_state().map_draws;
  const int64_t repaints = view->repaint_requests;

  frame->process_rx_text_command(block.data(), (int32_t)block.size());
  EXPECT_EQ(view->get_state().map_draws, draws);
  EXPECT_EQ(view->repaint_requests, repaints);
  frame->tick();
  EXPECT_EQ(view->get_state().map_draws - draws, 1);
  EXPECT_EQ(view->repaint_requests - repaints, 1);
  frame->tick();
  pump_a_while();
  EXPECT_EQ(view->get_state().map_draws - draws, 1);

  // What shows is the last map's picture, as that map alone draws it.
  krel_automap_state alone;
  alone.display_socket_data(last.data(), (int64_t)last.size());
  krel_pixel_surface expected = alone.map_surface();
  krel_pixel_surface shown = view->get_state().map_surface();
  ASSERT_EQ(shown.height, expected.height);
  int lit = 0;
  for (int y = 0; y < shown.height; y++) {
    ASSERT_EQ(0, memcmp(shown.pixel(0, y), expected.pixel(0, y), (size_t)shown.width * 4)) << y;
    for (int x = 0; x < shown.width; x++) lit += shown.pixel(x, y)[0] != 0;
  }
  EXPECT_GT(lit, 0);
  EXPECT_EQ(view->get_state().map_draws - draws, 1);
}

TEST_F(frame_panels, a_block_of_many_group_lists_shows_the_last_list_once_at_the_tick) {
  DConfig::SetGroupStatusDisplay(1);
  DConfig::SetAutomapDisplay(0);
  DConfig::SetCurrentLayout(1);
  log_in();
  krel_group_display *group = frame->group_display_panel();
  const char one[] = "412 500 130 300 240 240 Tester\n";
  const char two[] = "412 500 130 300 240 240 Tester\n280 350 90 90 200 220 Aldric\n";
  const char three[] = "1 2 3 4 5 6 Tester\n7 8 9 10 11 12 Aldric\n13 14 15 16 17 18 . a dog\n";
  struct {
    const char *name;
    const char *last;  // null: an empty list ends the block
    int members;
  } cases[] = {{"three members last", three, 3}, {"an empty list last", nullptr, 0}, {"one member last", one, 1}};
  for (const auto &c : cases) {
    std::string block;
    for (int i = 0; i < 150; i++) block += std::string(";sgroup;") + one + ";egroup;;sgroup;" + two + ";egroup;";
    block += std::string(";sgroup;") + (c.last ? c.last : "") + ";egroup;";
    frame->tick();
    pump_a_while();
    const bool shown_before = group->IsShown();
    const wxRect rect_before = group->GetRect();
    const int64_t repaints = group->repaint_requests;
    frame->process_rx_text_command(block.data(), (int32_t)block.size());
    EXPECT_EQ(group->members().count(), c.members) << c.name;
    EXPECT_EQ(group->IsShown(), shown_before) << c.name;
    EXPECT_EQ(group->GetRect(), rect_before) << c.name;
    EXPECT_EQ(group->repaint_requests, repaints) << c.name;
    frame->tick();
    EXPECT_EQ(group->IsShown(), c.members > 0) << c.name;
    EXPECT_LE(group->repaint_requests - repaints, 1) << c.name;
    if (c.members > 0) {
      EXPECT_EQ(group->repaint_requests - repaints, 1) << c.name;
      EXPECT_EQ(group->GetSize().GetHeight(), group->get_needed_height()) << c.name;
    }
  }
  // Switched off between a block and the tick, the display stays hidden.
  const std::string block = std::string(";sgroup;") + two + ";egroup;";
  frame->process_rx_text_command(block.data(), (int32_t)block.size());
  DConfig::SetGroupStatusDisplay(0);
  frame->tick();
  EXPECT_FALSE(group->IsShown());
  EXPECT_EQ(group->members().count(), 2);
}

// A pass may bring the exits of thousands of rooms: the direction buttons light the
// last ones, rendering their looks once at the tick (five repaints a render).
TEST_F(frame_panels, a_burst_of_exits_renders_the_direction_buttons_once_at_the_tick) {
  DConfig::SetDirectionButtonEnable(1);
  log_in();
  krel_direction_buttons *dirs = frame->direction_button_block();
  frame->process_rx_kv_pair("dirs", nullptr, 0);
  frame->tick();
  std::vector<int64_t> before;
  for (int i = 1; i <= krel_direction_button_count; i++) before.push_back(dirs->get_button(i)->repaint_requests);
  for (int i = 0; i < 200; i++) frame->process_rx_kv_pair("dirs", nullptr, i % 2 == 0 ? 0x1 : 0x4);
  frame->process_rx_kv_pair("dirs", nullptr, 0x1 | 0x10);
  frame->tick();
  for (int i = 1; i <= krel_direction_button_count; i++) {
    const int32_t bit = krel_direction_button_table[i - 1].exit_bit;
    krel_command_button *button = dirs->get_button(i);
    EXPECT_LE(button->repaint_requests - before[(size_t)i - 1], 5) << i;
    if (bit != 0) {
      EXPECT_EQ(button->get_highlight(), bit == 0x1 || bit == 0x10 ? 1 : 0) << i;
    }
  }
}

// The frame goes between the blocks and the tick that would show them: the panels it
// owns go after it, and none reports its end to the frame that is gone.
TEST_F(frame_panels, panels_waiting_for_the_tick_when_the_frame_goes) {
  DConfig::SetGroupStatusDisplay(1);
  DConfig::SetAutomapDisplay(1);
  log_in();
  const std::string block = ";smap;" + wall_map(3) + ";emap;;sgroup;1 2 3 4 5 6 Tester\n;egroup;";
  frame->process_rx_text_command(block.data(), (int32_t)block.size());
  // At once: no tick may come between.
  delete frame;
  frame = nullptr;
  pump_a_while();
}

TEST_F(frame_panels, command_line_keys_reach_the_current_channel_display) {
  DConfig::SetChannelWindowEnable(1);
  log_in();
  krel_command_line_frame *keys = krel_command_frame();
  ASSERT_NE(keys, nullptr);
  // Before any channel speaks, the placeholder's display answers.
  EXPECT_EQ(channels()->current_display(), channels()->get_placeholder_channel()->get_display());
  frame->process_rx_channel_send_data(channel_message("chat", "hello"));
  channels()->find_channel("chat")->select();
  EXPECT_EQ(channels()->current_display(), channels()->find_channel("chat")->get_display());
  keys->channel_scroll_to_bottom(0);
  EXPECT_EQ(keys->channel_is_following(), 0);
  EXPECT_EQ(channels()->current_display()->is_following(), 0);
  keys->channel_scroll_to_bottom(1);
  EXPECT_EQ(keys->channel_is_following(), 1);
}

}  // namespace
