#pragma once
// The demonstration world: a few rooms around a town square that answer typed
// commands, so that the client can be tried without a game server. A login asks for a
// name and a password (the command line hidden while it is typed); after it the world
// sends what a game server sends: rooms in colour with their exits and map text, the
// bars, the sky, F-key and hint buttons, pop-up windows, a group with companions, a
// music channel, sounds and channel messages. It answers every line the client sends
// on its own: the function-key words, the direction buttons' and number pad's words
// ("out", "scan -wendle"), the pop-up windows' lines, "version -server", "help me",
// "quit -check", the log-off's "recall" and "quit -f", break and suspend. A slain
// creature comes back a minute later on the server's clock.
// The rooms, directions, terrain colours, commands, key bindings, windows and channel
// messages are tables (demo_world.cpp and the files beside it).

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "tools/test_server/demo_group.h"
#include "tools/test_server/session.h"

struct demo_room;

class demo_world_session : public test_server_session {
 public:
  void authenticated(client_link *link) override;
  void line_received(const std::string &line) override;
  void version_received(const krel_client_rpc::version_info &) override {}
  void closed() override { link = nullptr; }
  bool line_is_secret() const override { return phase == login_phase::password; }

  // The command handlers (the table in demo_world.cpp names them).
  void look();
  void move(int direction);
  void say(const char *text);
  void chat(const char *text);
  void score();
  void show_group();
  void fight(const char *text);
  void flee();
  // Through the way out of a building, as the "Out" direction button asks.
  void go_out();
  // What lies each way, as the number pad's middle key asks ("scan -wendle").
  void scan();
  void rest();
  void recall();
  void show_time();
  void who();
  void notes();
  void open_popup();
  void version(const char *argument);
  void help(const char *argument);
  // "quit -check" only answers, as a game asked by a client that is about to quit.
  void quit(const char *argument);

  // What the client is shown, as the world sends it.
  void text(const std::string &bytes);
  void key_value(const char *key, const char *value, int number);
  void send_bars();
  void sound(const char *name);

  enum class login_phase { name, password, playing };
  login_phase phase = login_phase::name;
  std::string name;
  const demo_room *room = nullptr;
  int hp = 42, hp_max = 50, mana = 30, mana_max = 30, moves = 80, moves_max = 80;
  int experience = 250;  // tenths of a percent of the next level
  int enemy_health = 0;  // percent; 0: no fight
  int minutes = 8 * 60;  // the in-game time of day
  demo_group group;
  // The pop-up windows the client has open.
  std::set<std::string> open_windows;
  // When each slain creature comes back (the monotonic clock, microseconds).
  std::map<const demo_room *, int64_t> creature_back_at;

 private:
  void begin_play();
  void send_buttons();
  void send_popups();
  void send_channel_greetings();
  void send_area_music();
  bool handle_client_line(const std::string &line);
  void handle_command(const std::string &line);
  void run_command(const std::string &input);
  void send_room_extras();
  void send_group();
  std::string room_text() const;
  // The creature of a place, unless it was slain and has not come back yet.
  const char *creature_in(const demo_room *place) const;
  // Text for a pop-up window, diverted into it, when the client has it open.
  void fill_window(const char *window, const std::string &content);
  demo_member player() const;

  client_link *link = nullptr;
};

std::unique_ptr<test_server_session> make_demo_world_session();
// The map text of the surroundings of a room, as the automap reads it; scroll is
// its first letter (the step just made, or '@' for none).
std::string demo_map_text(const demo_room *room, char scroll);
// The room a player starts in.
const demo_room *demo_start_room();
// The music of an area (a sound-pack name), or null.
const char *demo_area_music(const char *area);
// Every sound-pack name the world sends: the areas' music and the effects.
const char *const *demo_sound_names(int *count);
// The version line the world gives for "version -server".
extern const char demo_server_version[];
