// The demonstration world over a recording link: the login (name check, hidden and
// unlogged password, what a game server sends on entry), walking with its map texts,
// exits and wall bumps, a fight, channel messages and the quit.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/krel_soundpack_rpc.pb.h"
#include "client/wendle_rpc_messages.pb.h"
#include "krel_mud/client_interface/kci_rpc_base.pb.h"
#include "krel_mud/client_interface/kci_rpc_socket_generic.pb.h"
#include "tools/test_server/demo_world.h"

namespace {

struct sent_message {
  std::string service;
  std::string bytes;
};

class recording_link : public client_link {
 public:
  int send(const char *service, const google::protobuf::MessageLite &message) override {
    sent.push_back({service, message.SerializeAsString()});
    return 1;
  }
  void close(const char *reason) override { closed = reason; }
  int64_t unsent_bytes() override { return 0; }
  void answer_pings(bool) override {}

  // The messages of one service, parsed.
  template <class T>
  std::vector<T> of(const char *service) const {
    std::vector<T> out;
    for (const sent_message &m : sent) {
      if (m.service != service) continue;
      T message;
      EXPECT_TRUE(message.ParseFromString(m.bytes));
      out.push_back(message);
    }
    return out;
  }
  std::string all_text() const {
    std::string text;
    for (const krel_client_rpc::text_block &block : of<krel_client_rpc::text_block>("text_block")) {
      text += block.text();
    }
    return text;
  }
  std::vector<std::pair<std::string, int>> key_values() const {
    std::vector<std::pair<std::string, int>> out;
    for (const krel_client_rpc::generic_kv_event &kv : of<krel_client_rpc::generic_kv_event>("kvp")) {
      out.push_back({kv.key() + (kv.kvalue().empty() ? "" : "=" + kv.kvalue()), kv.ivalue()});
    }
    return out;
  }

  std::vector<sent_message> sent;
  std::string closed;
};

class demo_world : public testing::Test {
 protected:
  void SetUp() override { world.authenticated(&link); }
  void log_in() {
    world.line_received("tester");
    world.line_received("secret");
    link.sent.clear();
  }
  // The data of the last map block sent.
  std::string last_map() const {
    std::string text = link.all_text();
    size_t start = text.rfind(";smap;");
    size_t end = text.find(";emap;", start);
    if (start == std::string::npos || end == std::string::npos) return "";
    return text.substr(start + 6, end - start - 6);
  }

  recording_link link;
  demo_world_session world;
};

TEST_F(demo_world, the_login_asks_a_name_then_a_hidden_password_and_sends_what_a_game_server_sends) {
  EXPECT_NE(link.all_text().find("By what name do you wish to be known? "), std::string::npos);
  world.line_received("x");
  world.line_received("Robert'); drop");
  EXPECT_EQ(world.phase, demo_world_session::login_phase::name);
  EXPECT_NE(link.all_text().find("Please use 2 to 12 letters."), std::string::npos);
  EXPECT_FALSE(world.line_is_secret());

  link.sent.clear();
  world.line_received("  tester ");
  EXPECT_EQ(link.all_text(), "\xff\xfe\x01\r\nPassword: ");
  EXPECT_TRUE(world.line_is_secret());

  link.sent.clear();
  world.line_received("hunter2");
  EXPECT_FALSE(world.line_is_secret());
  std::string text = link.all_text();
  EXPECT_EQ(text.rfind("\xff\xfd\x01", 0), 0u);
  EXPECT_NE(text.find("Tester"), std::string::npos);
  EXPECT_EQ(text.find("hunter2"), std::string::npos);
  // The login event first, then the room's exits: north, east, south and west.
  std::vector<std::pair<std::string, int>> kvs = link.key_values();
  ASSERT_GE(kvs.size(), 2u);
  EXPECT_EQ(kvs[0], (std::pair<std::string, int>{"login=Tester", 0}));
  EXPECT_EQ(kvs[1], (std::pair<std::string, int>{"dirs", 0x1 | 0x4 | 0x10 | 0x40}));

  std::vector<wendle_rpc::room_terrain_metadata> terrain =
      link.of<wendle_rpc::room_terrain_metadata>("room_terrain_metadata");
  ASSERT_EQ(terrain.size(), 1u);
  EXPECT_GE(terrain[0].base_colors_size(), 4);
  EXPECT_EQ(terrain[0].base_colors_size(), terrain[0].shade_colors_size());
  EXPECT_EQ(terrain[0].base_colors_size(), terrain[0].extra_colors_size());
  EXPECT_EQ(terrain[0].base_colors_size(), terrain[0].highlight_colors_size());
  EXPECT_EQ(link.of<wendle_rpc::button_configuration>("fkey").size(), 4u);
  EXPECT_EQ(link.of<wendle_rpc::button_configuration>("hint").size(), 3u);
  std::vector<krel_soundpack_rpc::music_playout_data> music = link.of<krel_soundpack_rpc::music_playout_data>("music");
  ASSERT_EQ(music.size(), 2u);
  EXPECT_EQ(music[0].op(), krel_soundpack_rpc::CHANNEL_CREATE);
  EXPECT_EQ(music[1].op(), krel_soundpack_rpc::SOFT_START_PLAYOUT);
  EXPECT_EQ(music[1].channel_name(), "bgm");
  ASSERT_EQ(link.of<wendle_rpc::hpbar_data>("hpbar").size(), 1u);
  EXPECT_EQ(link.of<wendle_rpc::hpbar_data>("hpbar")[0].hp_max(), 50);
  EXPECT_EQ(link.of<wendle_rpc::sky_and_time>("skystate").size(), 1u);
  EXPECT_FALSE(last_map().empty());
}

// The map text in the automap's layout: a scroll letter, then 12 lines of 11, 11 of
// 12, twice 12 of 12 and 11 lines of 11 groups of four characters.
std::vector<std::string> map_lines(const std::string &map) {
  std::vector<std::string> lines;
  size_t start = 1;
  while (start < map.size()) {
    size_t end = map.find('\n', start);
    if (end == std::string::npos) end = map.size();
    lines.push_back(map.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

TEST_F(demo_world, each_room_sends_a_map_text_in_the_automaps_layout_with_its_neighbours) {
  log_in();
  world.look();
  std::string map = last_map();
  EXPECT_EQ(map[0], '@');
  EXPECT_EQ(map.find(';'), std::string::npos);
  std::vector<std::string> lines = map_lines(map);
  ASSERT_EQ(lines.size(), 12u + 11u + 12u + 12u + 11u);
  for (size_t i = 0; i < lines.size(); i++) {
    size_t width = i < 12 ? 11 : i < 23 ? 12 : i < 47 ? 12 : 44;
    EXPECT_EQ(lines[i].size(), width) << i;
  }
  auto room_group = [&](int column, int row) { return lines[47 + row].substr(column * 4, 4); };
  // The player's square in the middle, marked; the temple to the north, the inn to
  // the west; nothing north-west.
  EXPECT_EQ(room_group(5, 5), std::string("@@A") + "A");
  EXPECT_EQ(room_group(5, 4).substr(0, 1), "E");
  EXPECT_NE(room_group(5, 4)[2], '@');
  EXPECT_EQ(room_group(4, 5)[1], 'P');  // the inn has a way down
  EXPECT_EQ(room_group(4, 4), "@@@@");
  // Passages: square to gate (vertical, south of the centre), square to market.
  EXPECT_EQ(lines[6][5], 'B');
  EXPECT_EQ(lines[12 + 5][6], 'B');
}

TEST_F(demo_world, walking_moves_the_map_a_step_and_a_wall_bumps) {
  log_in();
  world.line_received("n");
  EXPECT_NE(link.all_text().find("Temple of the Dawn"), std::string::npos);
  EXPECT_EQ(last_map()[0], 'A');
  ASSERT_EQ(link.of<krel_client_rpc::audio_playout_data>("sound").size(), 1u);
  EXPECT_EQ(world.moves, 79);

  link.sent.clear();
  world.line_received("north");
  EXPECT_NE(link.all_text().find("Alas, you cannot go that way."), std::string::npos);
  EXPECT_EQ(link.key_values(), (std::vector<std::pair<std::string, int>>{{"walkfail", 0}}));

  link.sent.clear();
  world.line_received("s");
  world.line_received("w");
  world.line_received("d");
  EXPECT_NE(link.all_text().find("Wine Cellar"), std::string::npos);
  EXPECT_EQ(last_map()[0], '@');  // no step on the map for a way down
  EXPECT_EQ(link.key_values().back(), (std::pair<std::string, int>{"areaname=Vellmora Town", 0}));
}

TEST_F(demo_world, a_fight_shows_the_enemy_bar_until_the_creature_falls) {
  log_in();
  world.line_received("kill rat");
  EXPECT_NE(link.all_text().find("There is nothing here to fight."), std::string::npos);
  for (const char *step : {"s", "s", "se"}) world.line_received(step);
  EXPECT_NE(link.all_text().find("a grey wolf is here."), std::string::npos);
  link.sent.clear();
  world.line_received("sw");
  world.line_received("k wolf");
  world.line_received("nw");
  EXPECT_NE(link.all_text().find("You are fighting!"), std::string::npos);
  world.line_received("kill wolf");
  world.line_received("kill wolf");
  std::vector<wendle_rpc::enemy_hp_data> enemy = link.of<wendle_rpc::enemy_hp_data>("enemyhp");
  ASSERT_EQ(enemy.size(), 2u);
  EXPECT_EQ(enemy[0].enemy_name(), "a grey wolf");
  EXPECT_EQ(enemy[0].health_percent(), 66);
  EXPECT_EQ(enemy[1].health_percent(), 32);
  std::vector<std::pair<std::string, int>> kvs = link.key_values();
  EXPECT_EQ(kvs.front(), (std::pair<std::string, int>{"walkfail", 6}));
  EXPECT_EQ(kvs[1], (std::pair<std::string, int>{"combat", 0}));
  EXPECT_EQ(kvs.back(), (std::pair<std::string, int>{"ncombat", 0}));
  EXPECT_NE(link.all_text().find("You have slain a grey wolf!\x1b[0m\a"), std::string::npos);
  EXPECT_EQ(link.of<krel_client_rpc::audio_playout_data>("sound").back().short_clip_filename(), "victory");
}

TEST_F(demo_world, commands_by_abbreviation_chat_on_a_channel_and_quit_closes) {
  log_in();
  world.line_received("chat hello all");
  std::vector<krel_client_rpc::channel_send_data> chat = link.of<krel_client_rpc::channel_send_data>("channelsend");
  ASSERT_EQ(chat.size(), 1u);
  EXPECT_EQ(chat[0].channel_name(), "chat");
  EXPECT_EQ(chat[0].sent_message(), "Tester chats 'hello all'");
  world.line_received("po");
  ASSERT_EQ(link.of<wendle_rpc::popup_window>("popup_window_create").size(), 1u);
  EXPECT_NE(link.all_text().find(";sdivert;notes;edivert;"), std::string::npos);
  world.line_received("qui");
  EXPECT_NE(link.all_text().find("Huh?"), std::string::npos);
  EXPECT_TRUE(link.closed.empty());
  // A client about to quit checks first; that alone ends nothing.
  world.line_received("quit -check");
  EXPECT_NE(link.all_text().find("you may quit safely"), std::string::npos);
  EXPECT_TRUE(link.closed.empty());
  world.line_received("QUIT");
  EXPECT_EQ(link.closed, "the player quit");
  EXPECT_EQ(link.key_values().back(), (std::pair<std::string, int>{"event=logoff", 0}));
}

}  // namespace
