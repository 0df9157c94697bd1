#pragma once
// The demonstration world: a few rooms around a town square that answer typed
// commands, so that the client can be tried without a game server. A login asks for a
// name and a password (the command line hidden while it is typed); after it the world
// sends what a game server sends: rooms in colour with their exits and map text, the
// bars, the sky, buttons, a music channel, sounds and channel messages. The rooms,
// directions, terrain colours and commands are tables (demo_world.cpp).

#include <memory>
#include <string>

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
  void fight(const char *text);
  void flee();
  void rest();
  void show_time();
  void open_popup();
  void help();
  // "quit -check" only answers, as a game asked by a client that is about to quit.
  void quit(const char *argument);

  // What the client is shown, as the world sends it.
  void text(const std::string &bytes);
  void key_value(const char *key, const char *value, int number);
  void send_bars();

  enum class login_phase { name, password, playing };
  login_phase phase = login_phase::name;
  std::string name;
  const demo_room *room = nullptr;
  int hp = 42, hp_max = 50, mana = 30, mana_max = 30, moves = 80, moves_max = 80;
  int experience = 250;  // tenths of a percent of the next level
  int enemy_health = 0;  // percent; 0: no fight
  int minutes = 8 * 60;  // the in-game time of day

 private:
  void begin_play();
  void handle_command(const std::string &line);
  void send_room_extras();

  client_link *link = nullptr;
};

std::unique_ptr<test_server_session> make_demo_world_session();
// The map text of the surroundings of a room, as the automap reads it; scroll is
// its first letter (the step just made, or '@' for none).
std::string demo_map_text(const demo_room *room, char scroll);
// The room a player starts in.
const demo_room *demo_start_room();
