// The demonstration world over a recording link: the login (name check, hidden and
// unlogged password, what a game server sends on entry), walking with its map texts,
// exits and wall bumps, a fight and the creature's return on the server's clock,
// channel messages and the quit; the lines the client sends by itself (function keys,
// pop-up windows, the server version, break) and those of its own buttons and keys
// (the direction buttons, the number pad, automap clicks), the group block, and the
// sound names, which must be files of the world's sound pack.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "client/krel_soundpack_rpc.pb.h"
#include "client/wendle_rpc_messages.pb.h"
#include "krel_mud/client_interface/kci_rpc_base.pb.h"
#include "krel_mud/client_interface/kci_rpc_socket_generic.pb.h"
#include "panels/automap_pointer.h"
#include "panels/krel_direction_buttons.h"
#include "runtime/test_clock.h"
#include "tools/test_server/demo_fkeys.h"
#include "tools/test_server/demo_popups.h"
#include "tools/test_server/demo_soundpack.h"
#include "tools/test_server/demo_world.h"
#include "widgets/wendle_command_line_editor.h"

namespace {

// One list holds messages of many protobuf types in the order they were sent, so each is kept as
// its service name and serialized bytes and only parsed again when a test asks for that service.
struct sent_message {
  std::string service;
  std::string bytes;
};

// Stands in for the connection to a client: the world sends to it as usual and the tests read back
// what it was given. Tests clear sent before a step, so that a check sees the answer to that step
// alone.
class recording_link : public client_link {
 public:
  int send(const char *service, const google::protobuf::MessageLite &message) override {
    // Serializing at once takes a snapshot, so the record stays right even if the caller reuses or
    // changes the message afterwards.
    sent.push_back({service, message.SerializeAsString()});
    return 1;
  }
  // Only the reason is noted. Later sends are still recorded, and an empty closed means that no
  // close with a reason has happened.
  void close(const char *reason) override { closed = reason; }
  // The world sees a link with no backlog, whatever it has sent.
  int64_t unsent_bytes() override { return 0; }
  void answer_pings(bool) override {}

  // The messages of one service, parsed.
  template <class T>
  std::vector<T> of(const char *service) const {
    std::vector<T> out;
    for (const sent_message &m : sent) {
      // The service name alone picks the messages, and T must be the type sent under that name. A
      // message that does not parse fails the test but is still appended, so the count stays that
      // of the messages sent.
      if (m.service != service) continue;
      T message;
      EXPECT_TRUE(message.ParseFromString(m.bytes));
      out.push_back(message);
    }
    return out;
  }
  // Joins the text blocks with nothing between them, so a phrase that the world split over two
  // blocks is still found. Messages of other services, such as channel lines, are not part of it.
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
      // Key and text value are folded into one string to keep the expected values short: key
      // "login" with value "Tester" and number 0 becomes {"login=Tester", 0}, while "dirs" without
      // a text value stays plain "dirs".
      out.push_back({kv.key() + (kv.kvalue().empty() ? "" : "=" + kv.kvalue()), kv.ivalue()});
    }
    return out;
  }

  std::vector<sent_message> sent;
  std::string closed;
};

class demo_world : public testing::Test {
 protected:
  // Every test starts after this call, so the name question is already in the record and the world
  // is waiting for a name.
  void SetUp() override { world.authenticated(&link); }
  // Drops everything sent during login, so counts and first or last elements in a test concern
  // only later commands. A test that needs the entry messages must send the two lines itself.
  void log_in() {
    world.line_received("tester");
    world.line_received("secret");
    link.sent.clear();
  }
  // The data of the last map block sent.
  std::string last_map() const {
    std::string text = link.all_text();
    // The search runs from the back because several moves may have sent a map each. If there is
    // none, start is npos, the search for the end tag fails as well, and the result is empty.
    size_t start = text.rfind(";smap;");
    size_t end = text.find(";emap;", start);
    if (start == std::string::npos || end == std::string::npos) return "";
    // Six is the length of ";smap;", so the result begins with the scroll letter and stops just
    // before the end tag.
    return text.substr(start + 6, end - start - 6);
  }

  // Declared before world, which is given its address in SetUp: members are destroyed in reverse
  // order, so the link outlives the session that uses it.
  recording_link link;
  demo_world_session world;
};

TEST_F(demo_world, the_login_asks_a_name_then_a_hidden_password_and_sends_what_a_game_server_sends) {
  EXPECT_NE(link.all_text().find("By what name do you wish to be known? "), std::string::npos);
  // One letter is too short, and the next line holds characters that are not letters. Both leave
  // the session in the name phase, with the line still not secret.
  world.line_received("x");
  world.line_received("Robert'); drop");
  EXPECT_EQ(world.phase, demo_world_session::login_phase::name);
  EXPECT_NE(link.all_text().find("Please use 2 to 12 letters."), std::string::npos);
  EXPECT_FALSE(world.line_is_secret());

  link.sent.clear();
  // The spaces around the name are dropped, and the first letter is raised later: the checks below
  // expect "Tester".
  world.line_received("  tester ");
  // The whole text is compared, so nothing else may be sent with the prompt. The three bytes in
  // front go with line_is_secret becoming true, and a different three open the next answer, when
  // it becomes false again.
  EXPECT_EQ(link.all_text(), "\xff\xfe\x01\r\nPassword: ");
  EXPECT_TRUE(world.line_is_secret());

  link.sent.clear();
  world.line_received("hunter2");
  EXPECT_FALSE(world.line_is_secret());
  std::string text = link.all_text();
  EXPECT_EQ(text.rfind("\xff\xfd\x01", 0), 0u);
  EXPECT_NE(text.find("Tester"), std::string::npos);
  // The password must not be echoed anywhere in the text sent back.
  EXPECT_EQ(text.find("hunter2"), std::string::npos);
  // The login event first, then the room's exits: north, east, south and west.
  std::vector<std::pair<std::string, int>> kvs = link.key_values();
  ASSERT_GE(kvs.size(), 2u);
  EXPECT_EQ(kvs[0], (std::pair<std::string, int>{"login=Tester", 0}));
  // The exits are one number with a bit for each direction: 0x1, 0x4, 0x10 and 0x40 together make
  // 0x55, or 85. A change of the square's exits changes this value.
  EXPECT_EQ(kvs[1], (std::pair<std::string, int>{"dirs", 0x1 | 0x4 | 0x10 | 0x40}));

  std::vector<wendle_rpc::room_terrain_metadata> terrain =
      link.of<wendle_rpc::room_terrain_metadata>("room_terrain_metadata");
  ASSERT_EQ(terrain.size(), 1u);
  EXPECT_GE(terrain[0].base_colors_size(), 4);
  // The four color lists run in parallel, one entry in each for a terrain, so they must have equal
  // lengths.
  EXPECT_EQ(terrain[0].base_colors_size(), terrain[0].shade_colors_size());
  EXPECT_EQ(terrain[0].base_colors_size(), terrain[0].extra_colors_size());
  EXPECT_EQ(terrain[0].base_colors_size(), terrain[0].highlight_colors_size());
  EXPECT_EQ(link.of<wendle_rpc::button_configuration>("fkey").size(), 8u);
  EXPECT_EQ(link.of<wendle_rpc::button_configuration>("hint").size(), 4u);
  // The order counts here: the channel is created first, then playing starts on it by name.
  std::vector<krel_soundpack_rpc::music_playout_data> music = link.of<krel_soundpack_rpc::music_playout_data>("music");
  ASSERT_EQ(music.size(), 2u);
  EXPECT_EQ(music[0].op(), krel_soundpack_rpc::CHANNEL_CREATE);
  EXPECT_EQ(music[1].op(), krel_soundpack_rpc::SOFT_START_PLAYOUT);
  EXPECT_EQ(music[1].channel_name(), "bgm");
  // A sound name, which the client turns into a file name by adding ".ogg".
  EXPECT_EQ(music[1].filename(), "town");
  // The order of creation is checked too, because the control key that opens a window depends on
  // it.
  std::vector<wendle_rpc::popup_window> popups = link.of<wendle_rpc::popup_window>("popup_window_create");
  ASSERT_EQ(popups.size(), 2u);
  EXPECT_EQ(popups[0].name(), "notes");
  EXPECT_EQ(popups[1].name(), "who");
  // The channel window fills: several channels, each its own tab.
  std::vector<krel_client_rpc::channel_send_data> channels = link.of<krel_client_rpc::channel_send_data>("channelsend");
  ASSERT_GE(channels.size(), 3u);
  EXPECT_NE(channels[0].channel_name(), channels[1].channel_name());
  EXPECT_NE(channels[0].sent_message().find("Tester"), std::string::npos);
  EXPECT_NE(text.find(";sgroup;"), std::string::npos);
  ASSERT_EQ(link.of<wendle_rpc::hpbar_data>("hpbar").size(), 1u);
  EXPECT_EQ(link.of<wendle_rpc::hpbar_data>("hpbar")[0].hp_max(), 50);
  EXPECT_EQ(link.of<wendle_rpc::sky_and_time>("skystate").size(), 1u);
  EXPECT_FALSE(last_map().empty());
}

// The map text in the automap's layout: a scroll letter, then 12 lines of 11, 11 of
// 12, twice 12 of 12 and 11 lines of 11 groups of four characters.
std::vector<std::string> map_lines(const std::string &map) {
  std::vector<std::string> lines;
  // Position 0 is the scroll letter, which has no line break after it, so the first map line
  // starts at 1.
  size_t start = 1;
  while (start < map.size()) {
    size_t end = map.find('\n', start);
    // The last line may lack a line break and then runs to the end of the text. If it has one, the
    // loop ends there without adding an empty line.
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
    // The last block is 44 wide because its 11 rooms take four characters each. The second, third
    // and fourth blocks share the width 12.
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
  // The step north sets the scroll letter to 'A', where a look in place gives '@'.
  EXPECT_EQ(last_map()[0], 'A');
  ASSERT_EQ(link.of<krel_client_rpc::audio_playout_data>("sound").size(), 1u);
  // Entry gives 80 moves and a step costs one.
  EXPECT_EQ(world.moves, 79);

  // The room text walked into carries its exits line, as a look's does.
  EXPECT_NE(link.all_text().find("[Exits: south]"), std::string::npos) << link.all_text();

  link.sent.clear();
  world.line_received("north");
  EXPECT_NE(link.all_text().find("Alas, you cannot go that way."), std::string::npos);
  // The whole list is compared: a refused step sends the bump and no new exits, since the player
  // has not moved.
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
  // The rat lives in the cellar, so on the square this must not start a fight, although the
  // creature's name is a known one.
  world.line_received("kill rat");
  EXPECT_NE(link.all_text().find("There is nothing here to fight."), std::string::npos);
  for (const char *step : {"s", "s", "se"}) world.line_received(step);
  EXPECT_NE(link.all_text().find("a grey wolf is here."), std::string::npos);
  link.sent.clear();
  // The forest's only exit is northwest, so this is a bump before the fight. It gives the walkfail
  // that comes first in the list, ahead of combat.
  world.line_received("sw");
  world.line_received("k wolf");
  // The way northwest is open, but a fight holds the player in the room; only the next two blows
  // end it.
  world.line_received("nw");
  EXPECT_NE(link.all_text().find("You are fighting!"), std::string::npos);
  world.line_received("kill wolf");
  world.line_received("kill wolf");
  std::vector<wendle_rpc::enemy_hp_data> enemy = link.of<wendle_rpc::enemy_hp_data>("enemyhp");
  // Three blows give two bars. Health goes from 100 to 66 to 32, and the third blow takes the
  // rest, so the fall is told by the text and the ncombat event and not by a bar at zero.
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
  ASSERT_EQ(chat.size(), 2u);
  EXPECT_EQ(chat[0].channel_name(), "chat");
  EXPECT_EQ(chat[0].sent_message(), "Tester chats 'hello all'");
  // Mira answers on the same channel.
  EXPECT_EQ(chat[1].channel_name(), "chat");
  // An abbreviation of the popup command, which creates both windows anew. The login's own two
  // were cleared from the record, so the count is 2 and not 4.
  world.line_received("po");
  ASSERT_EQ(link.of<wendle_rpc::popup_window>("popup_window_create").size(), 2u);
  // Quit is not taken by abbreviation: a slip such as this one is an unknown command and must
  // leave the link open.
  world.line_received("qui");
  EXPECT_NE(link.all_text().find("Huh?"), std::string::npos);
  EXPECT_TRUE(link.closed.empty());
  // A client about to quit checks first; that alone ends nothing.
  world.line_received("quit -check");
  EXPECT_NE(link.all_text().find("you may quit safely"), std::string::npos);
  EXPECT_TRUE(link.closed.empty());
  // Case does not matter for commands. The logoff event has to be sent as well as the close.
  world.line_received("QUIT");
  EXPECT_EQ(link.closed, "the player quit");
  EXPECT_EQ(link.key_values().back(), (std::pair<std::string, int>{"event=logoff", 0}));
}

// The world's reply to a command it does not know. Tests search for it to prove that a line was
// understood.
const char huh[] = "Huh?";

// Every line the client sends without the player typing it, and what the world's
// answer holds ("" for lines it takes without a word).
struct client_line_case {
  const char *line;
  const char *answer;
};

// The lines run in this order in one session, so what they change carries over: the notes window
// is opened before it is closed, and the who window stays open for the lines after it.
const client_line_case client_line_cases[] = {
    {"f02", "Town Square"},  // F2: look
    {"f01", "Commands"},     // F1: help
    {"sf05", "Shift+F5 is not bound"},
    {"cf03", "Ctrl+F3 is not bound"},
    {"af12", "Alt+F12 is not bound"},
    {"f12", "F12 is not bound"},
    {"version -server", "Vellmora local test server"},
    {"help", "Commands"},
    {"help me", "A newcomer's guide"},
    {"quit -check", "you may quit safely"},
    {"recall", "Town Square"},
    {"\x03", "*break*"},
    {"\x1a", "*suspend*"},
    {"wendlewindow open notes", ""},
    {"wendlewindow close notes", ""},
    {"wendlewindow open who", ""},
    {"", ""},
    {"out", "You are already out in the open."},        // the Out direction button
    {"scan -wendle", "north: Temple of the Dawn\r\n"},  // the number pad's 5
};

TEST_F(demo_world, answers_every_line_the_client_sends_by_itself) {
  log_in();
  for (const client_line_case &c : client_line_cases) {
    SCOPED_TRACE(c.line);
    link.sent.clear();
    world.line_received(c.line);
    const std::string text = link.all_text();
    EXPECT_EQ(text.find(huh), std::string::npos) << text;
    // An empty answer needs its own branch, because a search for an empty string succeeds in any
    // text. There the reply may hold line breaks and nothing else.
    if (*c.answer) {
      EXPECT_NE(text.find(c.answer), std::string::npos) << text;
    } else {
      EXPECT_EQ(text.find_first_not_of("\r\n"), std::string::npos) << text;
    }
  }
  EXPECT_TRUE(link.closed.empty());
}

// Every line the client's own direction buttons, number pad and automap clicks send,
// taken from the client's tables, in a room of each kind: an answer, never "Huh?".
TEST_F(demo_world, answers_every_line_of_the_clients_own_buttons_and_keys) {
  std::vector<std::string> lines;
  for (const krel_direction_button_row &button : krel_direction_button_table) lines.push_back(button.command);
  // Keys count from 1, and the first null word ends the table. The automap words below are read in
  // the same way.
  for (int32_t key = 1; wendle_command_line_editor::keypad_direction_word(key); key++) {
    lines.push_back(wendle_command_line_editor::keypad_direction_word(key));
  }
  for (int32_t direction = 1; krel_automap_direction_word(direction); direction++) {
    lines.push_back(krel_automap_direction_word(direction));
  }
  // Keeps the test from passing on an empty or shortened table: 32 lines, each tried in four
  // rooms, make 128 sessions.
  ASSERT_EQ(lines.size(), 11u + 11u + 10u);
  // The square, a building, a cellar and the forest.
  const std::vector<std::vector<const char *>> ways_there = {{}, {"w"}, {"w", "d"}, {"s", "s", "se"}};
  for (const std::vector<const char *> &way : ways_there) {
    for (const std::string &line : lines) {
      SCOPED_TRACE(line + " after " + std::to_string(way.size()) + " steps");
      // A new session for each line, because many of the lines walk. In a shared one, the later
      // lines would be tried in some other room than the one named in the trace.
      demo_world_session session;
      recording_link out;
      session.authenticated(&out);
      session.line_received("tester");
      session.line_received("secret");
      for (const char *step : way) session.line_received(step);
      out.sent.clear();
      session.line_received(line);
      const std::string text = out.all_text();
      EXPECT_NE(text.find_first_not_of("\r\n"), std::string::npos) << text;
      EXPECT_EQ(text.find(huh), std::string::npos) << text;
    }
  }
}

// A slain creature stays away for a minute of the server's clock, then is back to be
// fought again.
TEST_F(demo_world, a_slain_creature_comes_back_a_minute_later) {
  // Installed before the fight, so that the time of the slaying is taken from this clock. It
  // counts in microseconds, hence the factor of a million.
  krel_test_clock_install(1700000000LL * 1000000);
  log_in();
  for (const char *step : {"s", "s", "se", "kill wolf", "kill wolf", "kill wolf"}) world.line_received(step);
  ASSERT_NE(link.all_text().find("You have slain a grey wolf!"), std::string::npos) << link.all_text();
  struct moment {
    int64_t seconds_later;
    bool back;
  };
  // The limit is tested from both sides: still gone after 59 seconds, back at exactly 60.
  const moment moments[] = {{0, false}, {30, false}, {59, false}, {60, true}};
  int64_t now = 0;
  for (const moment &m : moments) {
    SCOPED_TRACE(m.seconds_later);
    // The table holds times since the slaying, but the clock moves by steps, so the difference is
    // passed: 0, 30, 29 and 1 seconds.
    krel_test_clock_advance((m.seconds_later - now) * 1000000);
    now = m.seconds_later;
    link.sent.clear();
    world.line_received("look");
    // The creature is checked from inside the room and, by scan, from the meadow next door.
    // Leaving and coming back must not revive it early, and the walk southeast below restores the
    // place for the next round.
    world.line_received("nw");
    world.line_received("scan");
    const std::string seen = link.all_text();
    EXPECT_EQ(seen.find("a grey wolf is here.") != std::string::npos, m.back) << seen;
    EXPECT_EQ(seen.find("southeast: Edge of the Forest, where a grey wolf is") != std::string::npos, m.back) << seen;
    world.line_received("se");
  }
  link.sent.clear();
  world.line_received("kill wolf");
  krel_test_clock_uninstall();
  EXPECT_NE(link.all_text().find("You hit a grey wolf."), std::string::npos) << link.all_text();
  // The first blow leaves 66 of 100, so the creature came back with full health and not with what
  // its last fight left.
  EXPECT_EQ(world.enemy_health, 66);
}

TEST_F(demo_world, each_bound_function_key_runs_the_command_its_button_shows) {
  // The name and password are sent by hand because log_in would clear the button messages read
  // below.
  world.line_received("tester");
  world.line_received("secret");
  std::vector<wendle_rpc::button_configuration> keys = link.of<wendle_rpc::button_configuration>("fkey");
  ASSERT_EQ(keys.size(), 8u);
  for (const wendle_rpc::button_configuration &key : keys) {
    SCOPED_TRACE(key.action_string());
    char word[8];
    // Two digits are needed: button 1 becomes "f01", since the parser refuses a word such as "f1".
    snprintf(word, sizeof word, "f%02d", key.button_number());
    // The same world twice: once the key, once the command typed.
    demo_world_session by_key, by_hand;
    recording_link key_link, hand_link;
    // Both sessions go through the same login and have their records cleared, so the last line is
    // the only difference between them.
    for (auto [session, target] : {std::pair{&by_key, &key_link}, std::pair{&by_hand, &hand_link}}) {
      session->authenticated(target);
      session->line_received("tester");
      session->line_received("secret");
      target->sent.clear();
    }
    by_key.line_received(word);
    by_hand.line_received(key.action_string());
    // Without this, two empty answers would count as equal and a key that does nothing would pass.
    EXPECT_FALSE(key_link.all_text().empty());
    EXPECT_EQ(key_link.all_text().find(huh), std::string::npos) << key_link.all_text();
    EXPECT_EQ(key_link.all_text(), hand_link.all_text());
  }
}

TEST(demo_fkeys, key_words_are_read_whole) {
  struct word_case {
    const char *line;
    bool is_key;
    char modifier;
    int number;
  };
  // A word is an optional s, c or a, then f and exactly two digits from 01 to 12, in either case
  // and with nothing before or after. So "f2", "f13", "f02 " and "caf01" are all refused.
  const word_case cases[] = {
      {"f01", true, 0, 1},    {"F08", true, 0, 8},     {"f12", true, 0, 12},   {"cf03", true, 'c', 3},
      {"Sf05", true, 's', 5}, {"af12", true, 'a', 12}, {"f00", false, 0, 0},   {"f13", false, 0, 0},
      {"f2", false, 0, 0},    {"xf02", false, 0, 0},   {"cf021", false, 0, 0}, {"f02 ", false, 0, 0},
      {"ff02", false, 0, 0},  {"f0x", false, 0, 0},    {"", false, 0, 0},      {"caf01", false, 0, 0},
  };
  for (const word_case &c : cases) {
    SCOPED_TRACE(c.line);
    demo_fkey_word key;
    ASSERT_EQ(demo_parse_fkey_word(c.line, &key), c.is_key);
    if (!c.is_key) continue;
    // The modifier comes back in lower case, "Sf05" giving 's', and as 0 when there is none.
    EXPECT_EQ(key.modifier, c.modifier);
    EXPECT_EQ(key.number, c.number);
  }
}

TEST(demo_popups, window_lines_are_read_with_their_name) {
  struct window_case {
    const char *line;
    bool is_request;
    bool open;
    const char *name;
  };
  // The two command words are read in either case. The name loses its outer spaces but keeps inner
  // ones, and a line without a name is no request. Whether a window of that name exists is not
  // decided here.
  const window_case cases[] = {
      {"wendlewindow open notes", true, true, "notes"},
      {"WendleWindow CLOSE who", true, false, "who"},
      {"wendlewindow open  map legend ", true, true, "map legend"},
      {"wendlewindow open", false, false, ""},
      {"wendlewindow toggle notes", false, false, ""},
      {"wendlewindows open notes", false, false, ""},
      {"open notes", false, false, ""},
  };
  for (const window_case &c : cases) {
    SCOPED_TRACE(c.line);
    demo_window_request request;
    ASSERT_EQ(demo_parse_window_request(c.line, &request), c.is_request);
    if (!c.is_request) continue;
    EXPECT_EQ(request.open, c.open);
    EXPECT_EQ(request.name, c.name);
  }
}

TEST_F(demo_world, the_who_window_is_refilled_only_while_the_client_has_it_open) {
  log_in();
  const std::string who_block = ";sdivert;who;edivert;";
  world.line_received("rest");
  // Resting refills the who window only if it is open. With the window closed, the answer must not
  // carry a block for it.
  EXPECT_EQ(link.all_text().find(who_block), std::string::npos);

  // Opening sends the window line, then the window's command.
  world.line_received("wendlewindow open who");
  world.line_received(demo_find_popup("who")->command);
  EXPECT_NE(link.all_text().find(who_block), std::string::npos);
  EXPECT_EQ(world.open_windows, (std::set<std::string>{"who"}));
  link.sent.clear();
  world.line_received("rest");
  EXPECT_NE(link.all_text().find(who_block), std::string::npos);
  EXPECT_NE(link.all_text().find("Mira the healer"), std::string::npos);

  world.line_received("wendlewindow close who");
  world.line_received("wendlewindow open nowhere");
  // Closing takes the name out of the set, and a name that belongs to no window is never put in.
  EXPECT_TRUE(world.open_windows.empty());
  link.sent.clear();
  world.line_received("rest");
  EXPECT_EQ(link.all_text().find(who_block), std::string::npos);
}

// The text with the world's tagged blocks (";sTAG;...;eTAG;" and ";tTAG;") taken out.
std::string without_tags(const std::string &text) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    if (text.compare(at, 2, ";s") == 0) {
      size_t tag_end = text.find(';', at + 2);
      // The end tag is built from the start tag's own name: ";sgroup;" is closed by ";egroup;".
      // Blocks of other names in between are removed with it.
      std::string end_tag = ";e" + text.substr(at + 2, tag_end - at - 2) + ";";
      size_t end = text.find(end_tag, tag_end);
      // A block that is never closed stays in the output with its semicolons, which lets the test
      // for stray semicolons catch it.
      if (tag_end != std::string::npos && end != std::string::npos) {
        at = end + end_tag.size();
        continue;
      }
    }
    // A tag of this kind stands alone, so just the tag goes and the text after it is kept.
    if (text.compare(at, 2, ";t") == 0) {
      size_t tag_end = text.find(';', at + 2);
      if (tag_end != std::string::npos) {
        at = tag_end + 1;
        continue;
      }
    }
    out += text[at++];
  }
  return out;
}

// What the player types (after the lines of before) and what the answer holds and
// lacks ("": nothing asked).
struct play_case {
  const char *what;
  std::vector<const char *> before;
  const char *line;
  const char *shows;
  const char *lacks;
};

// Each case runs in a session of its own, so before must hold the whole way from the square. For
// example, {"w", "d", "kill rat"} goes through the inn to the cellar and opens the fight that flee
// then ends.
const play_case play_cases[] = {
    {"who, its window closed: in the main text", {}, "who", "In the world now", ";sdivert;"},
    {"notes, its window closed: in the main text", {}, "notes", "beyond the south gate", ";sdivert;"},
    {"who, its window open: into the window", {"wendlewindow open who"}, "who", ";sdivert;who;edivert;", ""},
    {"notes, its window open: into the window", {"wendlewindow open notes"}, "notes", ";sdivert;notes;edivert;", ""},
    {"notes, its window closed again",
     {"wendlewindow open notes", "wendlewindow close notes"},
     "notes",
     "beyond the south gate",
     ";sdivert;"},
    {"who, another window open", {"wendlewindow open notes"}, "who", "In the world now", ";sdivert;"},
    {"flee leaves the cellar for the inn", {"w", "d", "kill rat"}, "flee", "The Crooked Lantern", ""},
    {"flee from the wolf to the meadow", {"s", "s", "se", "kill wolf"}, "flee", "Sunny Meadow", ""},
    {"flee without a fight stays", {}, "flee", "You are not fighting anyone.", "[Exits:"},
    {"a slain creature is gone at the next look",
     {"s", "s", "se", "kill wolf", "kill wolf", "kill wolf"},
     "look",
     "Edge of the Forest",
     "a grey wolf is here"},
    {"a slain creature cannot be slain again",
     {"s", "s", "se", "kill wolf", "kill wolf", "kill wolf"},
     "kill wolf",
     "There is nothing here to fight.",
     "You have slain"},
    {"out leaves the inn for the square", {"w"}, "out", "Town Square", ""},
    {"out climbs from the cellar into the inn", {"w", "d"}, "out", "The Crooked Lantern", ""},
    {"scan names a creature next door", {"s", "s"}, "scan", "southeast: Edge of the Forest, where a grey wolf is", ""},
    {"the exits line names a diagonal in full", {"s", "s"}, "look", "[Exits: north southeast]", "seast]"},
    {"and walked into", {"s", "s"}, "se", "[Exits: northwest]", "nwest]"},
};

TEST_F(demo_world, what_the_player_types_shows_where_the_player_looks) {
  for (const play_case &c : play_cases) {
    SCOPED_TRACE(c.what);
    demo_world_session session;
    recording_link out;
    session.authenticated(&out);
    session.line_received("tester");
    session.line_received("secret");
    for (const char *line : c.before) session.line_received(line);
    out.sent.clear();
    session.line_received(c.line);
    const std::string text = out.all_text();
    EXPECT_NE(text.find(c.shows), std::string::npos) << text;
    // An empty string would be found in any text and fail the case, so it is skipped.
    if (*c.lacks) {
      EXPECT_EQ(text.find(c.lacks), std::string::npos) << text;
    }
    // Holds for every row: no fight was begun, the creature is slain, or the player fled. A new
    // case that ends in the middle of a fight would fail here.
    EXPECT_EQ(session.enemy_health, 0);
  }
}

TEST_F(demo_world, fleeing_moves_the_player_and_ends_the_fight) {
  log_in();
  for (const char *step : {"w", "d", "kill rat"}) world.line_received(step);
  // Taken after two steps, so it is 78, and the flight costs one move like any other step.
  const int moves = world.moves;
  link.sent.clear();
  world.line_received("flee");
  EXPECT_EQ(world.enemy_health, 0);
  EXPECT_EQ(world.moves, moves - 1);
  // The end of the fight is sent before the key values of the room the player lands in.
  EXPECT_EQ(link.key_values().front(), (std::pair<std::string, int>{"ncombat", 0}));
  EXPECT_NE(last_map(), "");
  // Back in the inn, nothing to fight.
  link.sent.clear();
  world.line_received("kill rat");
  EXPECT_NE(link.all_text().find("There is nothing here to fight."), std::string::npos) << link.all_text();
}

TEST_F(demo_world, the_popup_answer_names_the_window_each_control_key_opens) {
  log_in();
  world.line_received("popup");
  std::vector<wendle_rpc::popup_window> made = link.of<wendle_rpc::popup_window>("popup_window_create");
  ASSERT_EQ(made.size(), demo_popups().size());
  const std::string text = link.all_text();
  // The client puts the newest window's button first, and Ctrl+N opens the N-th button.
  for (size_t key = 1; key <= made.size(); key++) {
    // Counts back from the newest: with notes made first and who second, key 1 is who and key 2 is
    // notes.
    const wendle_rpc::popup_window &window = made[made.size() - key];
    SCOPED_TRACE(window.name());
    EXPECT_NE(text.find(window.display_name() + "\x1b[0m (Ctrl+" + std::to_string(key) + ")"), std::string::npos)
        << text;
    // The world's own button order must agree with the order derived here from the messages.
    EXPECT_EQ(demo_popups_in_button_order()[key - 1]->name, window.name());
  }
}

TEST_F(demo_world, a_command_word_is_refused_as_a_name) {
  struct name_case {
    const char *line;
    bool taken;
  };
  // Only a whole word is refused, in any case: "help" is a command, yet "Helper" is a good name.
  // The word "ne" is long enough for a name and is refused for being a command.
  const name_case cases[] = {
      {"connect", false}, {"Connect", false}, {"quit", false},  {"exit", false},  {"login", false},
      {"look", false},    {"help", false},    {"north", false}, {"who", false},   {"ne", false},
      {"Conan", true},    {"Helper", true},   {"Looker", true}, {"tester", true},
  };
  for (const name_case &c : cases) {
    SCOPED_TRACE(c.line);
    demo_world_session session;
    recording_link out;
    session.authenticated(&out);
    // The first question is cleared away, so the one found after a refusal must have been asked
    // again.
    out.sent.clear();
    session.line_received(c.line);
    if (c.taken) {
      EXPECT_EQ(session.phase, demo_world_session::login_phase::password);
      continue;
    }
    EXPECT_EQ(session.phase, demo_world_session::login_phase::name);
    EXPECT_NE(out.all_text().find("is a command, not a name"), std::string::npos) << out.all_text();
    EXPECT_NE(out.all_text().find("By what name do you wish to be known? "), std::string::npos);
  }
}

// The room texts of a walk through every room: the description is one paragraph, one
// line, which the client wraps to its own width.
TEST_F(demo_world, room_descriptions_come_as_unwrapped_paragraphs) {
  log_in();
  // Passes through the square several times on its way to the temple, market, inn, cellar, gate,
  // meadow and forest, which makes eight rooms in twelve steps.
  const char *const tour[] = {"look", "n", "s", "e", "w", "w", "d", "u", "e", "s", "s", "se"};
  std::set<std::string> seen;
  for (const char *step : tour) {
    SCOPED_TRACE(step);
    link.sent.clear();
    world.line_received(step);
    // The tagged blocks go first because the map's own line breaks would otherwise be taken for
    // lines of the room text.
    const std::string text = without_tags(link.all_text());
    const std::string name_start = "\x1b[1m\x1b[36m";
    size_t at = text.find(name_start);
    ASSERT_NE(at, std::string::npos) << text;
    std::vector<std::string> lines;
    for (size_t start = at; start < text.size();) {
      size_t end = text.find("\r\n", start);
      // Only lines that end in a line break count, so unfinished text at the end is left out.
      if (end == std::string::npos) break;
      lines.push_back(text.substr(start, end - start));
      start = end + 2;
    }
    ASSERT_GE(lines.size(), 3u) << text;
    seen.insert(lines[0]);
    // Name, description, then a creature or the exits.
    EXPECT_EQ(lines[1].back(), '.') << lines[1];
    // This is what shows the description to be unwrapped: with a break inside it, the third line
    // would be the rest of the sentence and have neither of these color starts.
    EXPECT_TRUE(lines[2].rfind("\x1b[31m", 0) == 0 || lines[2].rfind("\x1b[32m[Exits:", 0) == 0) << lines[2];
  }
  EXPECT_EQ(seen.size(), 8u);
}

// The rows of the last group block: each line's seven fields as text.
std::vector<std::string> group_rows(const std::string &text) {
  size_t start = text.rfind(";sgroup;");
  size_t end = text.find(";egroup;", start);
  std::vector<std::string> rows;
  if (start == std::string::npos || end == std::string::npos) return rows;
  // Eight is the length of ";sgroup;", so the first row starts right behind the tag.
  std::string block = text.substr(start + 8, end - start - 8);
  for (size_t at = 0; at < block.size();) {
    size_t eol = block.find('\n', at);
    rows.push_back(block.substr(at, eol - at));
    // A last row without a line break runs to the end of the block, and moving to the block's size
    // ends the loop.
    at = eol == std::string::npos ? block.size() : eol + 1;
  }
  return rows;
}

TEST_F(demo_world, the_group_block_follows_the_player_and_the_companions) {
  log_in();
  world.line_received("group");
  EXPECT_NE(link.all_text().find("Brannoc the squire"), std::string::npos);
  std::vector<std::string> rows = group_rows(link.all_text());
  ASSERT_EQ(rows.size(), 4u) << link.all_text();
  // The numbers are pairs of present value and maximum. For the player the first pair is health
  // and the third is moves, so 42 of 50 health and 80 of 80 moves on entry.
  EXPECT_EQ(rows[0], "42 50 30 30 80 80 Tester");
  EXPECT_EQ(rows[1], "31 38 44 60 70 70 Mira the healer");
  EXPECT_EQ(rows[2], "51 64 0 0 77 90 Brannoc the squire");
  EXPECT_EQ(rows[3], "14 20 0 0 40 40 -a shaggy dog");

  for (const char *step : {"w", "d", "kill rat"}) world.line_received(step);
  rows = group_rows(link.all_text());
  ASSERT_EQ(rows.size(), 4u);
  // The two steps took the moves from 80 to 78, and after one round with the rat the player's
  // health is 39 instead of 42. The companions' rows change with the fight as well.
  EXPECT_EQ(rows[0], "39 50 30 30 78 80 Tester");
  EXPECT_EQ(rows[1], "31 38 39 60 70 70 Mira the healer");
  EXPECT_EQ(rows[2], "47 64 0 0 77 90 Brannoc the squire");
  world.line_received("flee");
  world.line_received("rest");
  rows = group_rows(link.all_text());
  ASSERT_EQ(rows.size(), 4u);
  // Resting fills the pairs to their maximum, for the companions too, and makes up for the move
  // that the flight cost.
  EXPECT_EQ(rows[0], "50 50 30 30 80 80 Tester");
  EXPECT_EQ(rows[2], "64 64 0 0 90 90 Brannoc the squire");
  EXPECT_EQ(rows[3], "20 20 0 0 40 40 -a shaggy dog");
}

TEST_F(demo_world, help_lists_commands_that_the_world_answers) {
  log_in();
  world.line_received("help");
  const std::string listing = link.all_text();
  // Each listed command: "  \e[1mNAME\e[0m ...".
  std::vector<std::string> listed;
  for (size_t at = listing.find("  \x1b[1m"); at != std::string::npos; at = listing.find("  \x1b[1m", at + 1)) {
    // Six is the length of the pattern: two spaces and the four characters that turn on bold. The
    // name runs from there to the next escape character.
    size_t start = at + 6;
    listed.push_back(listing.substr(start, listing.find('\x1b', start) - start));
  }
  // If the layout of the help text changed, the search would find nothing and the loop below would
  // check nothing; this stops the test instead.
  ASSERT_GE(listed.size(), 15u) << listing;
  for (std::string command : listed) {
    // Names may be padded with spaces to line up the columns, and the padding must not be sent as
    // part of the command.
    command.erase(command.find_last_not_of(' ') + 1);
    SCOPED_TRACE(command);
    // It would close the link in the middle of the list, as the commands all run in one session.
    if (command == "quit") continue;
    link.sent.clear();
    world.line_received(command);
    EXPECT_EQ(link.all_text().find(huh), std::string::npos) << link.all_text();
  }
}

TEST_F(demo_world, every_sound_the_world_names_is_a_file_of_its_pack) {
  demo_soundpack pack;
  std::string error;
  ASSERT_TRUE(demo_make_soundpack(&pack, &error)) << error;
  log_in();
  // Walk both areas, fight and win: every music and effect the world sends.
  for (const char *step : {"s", "s", "se", "kill wolf", "kill wolf", "kill wolf", "nw", "n", "n"}) {
    world.line_received(step);
  }
  std::set<std::string> named;
  for (const auto &music : link.of<krel_soundpack_rpc::music_playout_data>("music")) {
    // Some music messages name no file, and an empty name is not a sound to look up.
    if (!music.filename().empty()) named.insert(music.filename());
  }
  for (const auto &effect : link.of<krel_client_rpc::audio_playout_data>("sound")) {
    named.insert(effect.short_clip_filename());
  }
  int count = 0;
  const char *const *names = demo_sound_names(&count);
  // Equality works both ways: the world may not name a sound outside the list, and each sound on
  // the list must be heard on this walk. A new sound therefore needs a step that plays it.
  EXPECT_EQ(named, std::set<std::string>(names, names + count));
  for (const std::string &name : named) {
    SCOPED_TRACE(name);
    // The client looks a sound named N up as "N.ogg" in its pack.
    EXPECT_NE(pack.find(std::string("soundpack/") + name + ".ogg"), nullptr);
  }
  // The last music message: back in town.
  EXPECT_EQ(link.of<krel_soundpack_rpc::music_playout_data>("music").back().filename(), "town");
}

TEST_F(demo_world, no_answer_holds_a_semicolon_the_client_would_read_as_a_tag) {
  log_in();
  world.line_received("help");
  std::vector<std::string> lines;
  // The order matters: the rat is met only after "w" and "d", and "flee" needs that fight to have
  // something to end. The second "n" is a bump against the temple's wall.
  for (const char *line : {"help me", "f12", "\x03",  "\x1a",   "quit -check", "popup",
                           "notes",   "who", "group", "score",  "time",        "version -server",
                           "n",       "n",   "s",     "w",      "d",           "kill rat",
                           "flee",    "u",   "rest",  "recall", "xyzzy",       "scan -wendle",
                           "out"}) {
    lines.push_back(line);
  }
  // The record is not cleared between lines, so one search covers every answer, including the map
  // and group blocks sent along the way.
  for (const std::string &line : lines) world.line_received(line);
  const std::string plain = without_tags(link.all_text());
  EXPECT_EQ(plain.find(';'), std::string::npos)
      << plain.substr(plain.find(';') == std::string::npos ? 0 : plain.find(';'), 80);
}

}  // namespace
