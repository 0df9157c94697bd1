/*
 * Plays a small town for one client: constant tables describe rooms, commands and messages, and a
 * demo_world_session turns the client's lines into game text and protocol messages. line_received
 * takes a name, then a password; begin_play then sends the client's set-up and the first room.
 * From there a line goes first to handle_client_line and, if that does not take it, to
 * handle_command, which tries the directions before the command table. The handlers share the
 * session's state (room, bars, clock, enemy_health, open_windows): they change it first and then
 * send, because the senders read it.
 */
#include "tools/test_server/demo_world.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "client/krel_soundpack_rpc.pb.h"
#include "client/wendle_rpc_messages.pb.h"
#include "krel_mud/client_interface/kci_rpc_base.pb.h"
#include "krel_mud/client_interface/kci_rpc_socket_generic.pb.h"
#include "runtime/clock.h"
#include "runtime/words.h"
#include "tools/test_server/demo_fkeys.h"
#include "tools/test_server/demo_popups.h"

// ---- the world as data

struct demo_direction {
  const char *name;
  int exit_bit;    // as the client's direction buttons count them
  int walk_index;  // the automap's wall-bump direction; -1 for up and down
  int dx, dy;      // one step on the map grid (y grows to the south)
  int level;       // up +1, down -1
};

// The order of the walk indexes: north, east, south, west, then the diagonals. The
// names are those the exits line shows: in full, as the direction buttons' labels
// abbreviate them (N for north, NE for northeast).
const demo_direction directions[] = {
    {"north", 0x1, 0, 0, -1, 0},      {"east", 0x4, 1, 1, 0, 0},         {"south", 0x10, 2, 0, 1, 0},
    {"west", 0x40, 3, -1, 0, 0},      {"northeast", 0x2, 4, 1, -1, 0},   {"southeast", 0x8, 5, 1, 1, 0},
    {"southwest", 0x20, 6, -1, 1, 0}, {"northwest", 0x80, 7, -1, -1, 0}, {"up", 0x100, -1, 0, 0, 1},
    {"down", 0x200, -1, 0, 0, -1},
};
// Also the size of every room's exits array, so exits[d] belongs to directions[d].
constexpr int direction_count = sizeof directions / sizeof directions[0];
// Indexes into directions, for the ways out of the buildings.
constexpr int go_east = 1, go_south = 2, go_up = 8;
// A room that is no building has no way "out".
constexpr int no_way_out = -1;

// Terrain colours (0xRRGGBB); a room's terrain is an index into these.
struct demo_terrain {
  const char *name;
  unsigned base, shade, highlight;
};
// The order counts twice: begin_play sends the colours in this order, and the map sends a room's
// terrain as an index into them. A new terrain belongs at the end, or the rooms' numbers must
// change too.
const demo_terrain terrains[] = {
    {"cobbles", 0x8a8a8a, 0, 0},       {"road", 0x9c6b3c, 0x7a5230, 0}, {"grass", 0x3c9e3c, 0, 0x6ccf6c},
    {"forest", 0x1f5f2a, 0x123d1a, 0}, {"floorboards", 0x8b5a2b, 0, 0}, {"temple floor", 0xd8d0b8, 0, 0},
};

// Exits decide where a walk leads, while x, y and level decide where the map draws the room, so
// the two must agree. An exit is a room id looked up at each use: a misspelt one still shows in
// the exits line, but move finds no room behind it. Rooms are told apart by their address in the
// table, which stays fixed.
struct demo_room {
  const char *id;
  const char *name;
  const char *description;
  const char *area;
  int x, y, level;
  int terrain;
  bool outdoors;
  const char *exits[direction_count];  // room ids by direction, null for none
  const char *creature;                // something to fight, or null
  int way_out;                         // the direction "out" takes, or no_way_out
};

// clang-format off
const demo_room rooms[] = {
    {"square", "Town Square",
     "Cobbles worn smooth by many feet spread around a dry fountain. Streets lead off in "
     "all four directions, and the bells of a temple ring somewhere to the north.",
     "Vellmora Town", 0, 0, 0, 0, true,
     {"temple", "market", "gate", "inn", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}, nullptr, no_way_out},
    {"temple", "Temple of the Dawn",
     "Pale stone columns hold up a painted ceiling. Candles flicker before the altar.",
     "Vellmora Town", 0, -1, 0, 5, false,
     {nullptr, nullptr, "square", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}, nullptr, go_south},
    {"market", "Market Street",
     "Stalls crowd both sides of the street, their keepers calling out their wares.",
     "Vellmora Town", 1, 0, 0, 1, true,
     {nullptr, nullptr, nullptr, "square", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}, nullptr, no_way_out},
    {"inn", "The Crooked Lantern",
     "A low room full of pipe smoke and laughter. A trapdoor behind the bar leads down.",
     "Vellmora Town", -1, 0, 0, 4, false,
     {nullptr, "square", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "cellar"}, nullptr, go_east},
    {"cellar", "Wine Cellar",
     "Barrels line the damp walls. Something squeaks in the dark.",
     "Vellmora Town", -1, 0, -1, 4, false,
     {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "inn", nullptr}, "a fat rat", go_up},
    {"gate", "South Gate",
     "The town wall opens on a meadow. A bored guard leans on his spear.",
     "Vellmora Town", 0, 1, 0, 1, true,
     {"square", nullptr, "meadow", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}, nullptr, no_way_out},
    {"meadow", "Sunny Meadow",
     "Tall grass sways in the wind. A dark forest rises to the south-east.",
     "The Outlands", 0, 2, 0, 2, true,
     {"gate", nullptr, nullptr, nullptr, nullptr, "forest", nullptr, nullptr, nullptr, nullptr}, nullptr, no_way_out},
    {"forest", "Edge of the Forest",
     "Old trees stand close together. Eyes glint between the trunks.",
     "The Outlands", 1, 3, 0, 3, true,
     {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "meadow", nullptr, nullptr}, "a grey wolf", no_way_out},
};
// clang-format on

struct demo_command {
  const char *name;
  int minimum;  // shortest abbreviation accepted
  void (*run)(demo_world_session *world, const char *argument);
  const char *usage;  // as "help" lists it
};

// The first row that accepts the word wins, so the minimums keep similar names apart: "sc" is
// score, scan needs "sca"; "re" is rest, recall needs "rec". A handler gets an empty string, not
// null, when no argument was typed.
const demo_command commands[] = {
    {"look", 1, [](demo_world_session *w, const char *) { w->look(); }, "look around the room"},
    {"say", 2, [](demo_world_session *w, const char *a) { w->say(a); }, "say <text>: speak to the room"},
    {"chat", 2, [](demo_world_session *w, const char *a) { w->chat(a); }, "chat <text>: talk on the chat channel"},
    {"score", 2, [](demo_world_session *w, const char *) { w->score(); }, "your condition and progress"},
    {"scan", 3, [](demo_world_session *w, const char *) { w->scan(); }, "what lies each way (the number pad's 5)"},
    {"group", 2, [](demo_world_session *w, const char *) { w->show_group(); }, "your group and its condition"},
    {"kill", 1, [](demo_world_session *w, const char *a) { w->fight(a); }, "kill <creature>: fight"},
    {"flee", 2, [](demo_world_session *w, const char *) { w->flee(); }, "run from a fight"},
    {"rest", 2, [](demo_world_session *w, const char *) { w->rest(); }, "rest to full strength"},
    {"recall", 3, [](demo_world_session *w, const char *) { w->recall(); }, "return to the Town Square"},
    {"out", 1, [](demo_world_session *w, const char *) { w->go_out(); }, "leave a building"},
    {"time", 2, [](demo_world_session *w, const char *) { w->show_time(); }, "the time of day"},
    {"who", 2, [](demo_world_session *w, const char *) { w->who(); }, "who is in the world (fills the Who window)"},
    {"notes", 2, [](demo_world_session *w, const char *) { w->notes(); }, "tips (fills the Notes window)"},
    {"popup", 2, [](demo_world_session *w, const char *) { w->open_popup(); }, "the pop-up windows"},
    {"version", 4, [](demo_world_session *w, const char *a) { w->version(a); }, "the server's version"},
    {"help", 1, [](demo_world_session *w, const char *a) { w->help(a); }, "this list (help me: a newcomer's guide)"},
    {"quit", 4, [](demo_world_session *w, const char *a) { w->quit(a); }, "leave the world"},
};

// Short forms of the directions, tried before the command table.
struct direction_word {
  const char *word;
  int direction;
};
// The numbers are indexes into directions. Reordering that table means changing these, the go_
// constants, the rooms' exits and the fixed exit indexes in demo_map_text.
const direction_word direction_words[] = {
    {"n", 0},     {"north", 0},     {"e", 1},  {"east", 1},  {"s", 2},         {"south", 2},
    {"w", 3},     {"west", 3},      {"ne", 4}, {"neast", 4}, {"northeast", 4}, {"se", 5},
    {"seast", 5}, {"southeast", 5}, {"sw", 6}, {"swest", 6}, {"southwest", 6}, {"nw", 7},
    {"nwest", 7}, {"northwest", 7}, {"u", 8},  {"up", 8},    {"d", 9},         {"down", 9},
};

// The one-character lines the client sends for break and suspend.
struct control_line {
  const char *line;
  const char *answer;
};
const control_line control_lines[] = {
    {"\x03", "*break* Nothing of yours was running, so the world stops nothing.\r\n"},
    {"\x1a", "*suspend* The world does not pause: it carries on around you.\r\n"},
};

// How long a slain creature stays away, on the server's clock.
constexpr int64_t creature_return_useconds = 60 * 1000000LL;

// The music of each area and the sound effects, by their sound-pack names: a name
// without the ".ogg" that the client adds when it looks the file up.
struct area_music {
  const char *area;
  const char *music;
};
// The area must match a room's area text exactly. An area without a row here sends no music
// message.
const area_music area_musics[] = {{"Vellmora Town", "town"}, {"The Outlands", "outlands"}};
const char footstep_sound[] = "footstep";
const char hit_sound[] = "hit";
const char victory_sound[] = "victory";
// The same five names as the recipes in demo_soundpack.cpp; a sound added here needs a recipe
// there.
const char *const sound_names[] = {"town", "outlands", footstep_sound, hit_sound, victory_sound};

// What the channel window shows after log-in; %s is the player's name.
struct channel_greeting {
  const char *channel;
  const char *format;
};
// The format gets the player's name as its one argument, so a line may hold at most one %s and
// must write a literal percent sign as %%.
const channel_greeting channel_greetings[] = {
    {"newbie", "Mira the healer newbies 'Welcome to Vellmora, %s! Type help, or press F1.'"},
    {"chat", "Brannoc the squire chats 'A wolf prowls south of the gate. Who is with me?'"},
    {"gossip", "Old Tom gossips 'The temple bells rang three times at dawn today.'"},
    {"auction", "The auctioneer calls 'A brass lantern, bids start at 20 coins!'"},
};

const char banner[] =
    "\x1b[1m\x1b[36m\r\n"
    "   __   __   _ _                       \r\n"
    "   \\ \\ / /__| | |_ __  ___ _ _ __ _  \r\n"
    "    \\ V / -_) | | '  \\/ _ \\ '_/ _` | \r\n"
    "     \\_/\\___|_|_|_|_|_\\___/_| \\__,_| \r\n"
    "\x1b[0m\r\n"
    "          \x1b[33mthe local test server\x1b[0m\r\n\r\n";

const char newcomer_guide[] =
    "\x1b[1mA newcomer's guide\x1b[0m\r\n"
    "Walk with the directions: n, e, s, w, ne, se, sw, nw, up and down, and out of a building.\r\n"
    "scan (or the number pad's 5) shows what lies each way.\r\n"
    "The keys F1 to F8 run the commands on the buttons below the text.\r\n"
    "The Who and Notes buttons below the text open pop-up windows, as do Ctrl+1 and Ctrl+2.\r\n"
    "Your group stands beside the text: Mira heals, Brannoc fights, the dog follows.\r\n"
    "Music and sounds come from the world's sound pack, fetched a few seconds after start.\r\n"
    "A rat lurks in the cellar below the inn, a wolf at the forest's edge: kill them.\r\n"
    "A slain creature comes back after a minute or so.\r\n";

const char notes_text[] =
    "\x1b[1mNotes\x1b[0m\r\n"
    "- The inn is west of the square, its cellar below.\r\n"
    "- The meadow lies beyond the south gate.\r\n"
    "- rest when your bars run low, recall takes you home.\r\n"
    "- Type help for every command of this world.\r\n";

// Telnet: the client hides its command line on IAC DONT ECHO and shows it on IAC DO ECHO.
const char hide_input[] = "\xff\xfe\x01";
// Sent once the password line is in, to undo hide_input.
const char show_input[] = "\xff\xfd\x01";

// A null id gives null, so callers can pass an exit without testing it first.
const demo_room *find_room(const char *id) {
  if (!id) return nullptr;
  for (const demo_room &room : rooms) {
    if (strcmp(room.id, id) == 0) return &room;
  }
  return nullptr;
}

// A tagged block of the text stream; the data may not hold a semicolon.
std::string tagged(const char *tag, const std::string &data) {
  // tagged("group", "x") gives ";sgroup;x;egroup;". A semicolon in the data could be taken for the
  // start of a marker.
  return std::string(";s") + tag + ";" + data + ";e" + tag + ";";
}

// Plain ASCII letters only: the name goes into tagged blocks and coloured text, where a semicolon
// or a control character would do harm. The limit of 12 keeps the greeting lines within their
// buffer.
bool valid_name(const std::string &name) {
  if (name.size() < 2 || name.size() > 12) return false;
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

// The words the client acts on while it has no connection: typed twice in a hurry,
// the second one arrives once the connection is up and would become a character.
const char *const client_words[] = {"connect", "restart", "start", "login", "rpcconnect", "quit", "exit"};

// A word the player more likely meant as a command than as a name: the client's own,
// the world's commands and the directions.
bool is_command_word(const std::string &name) {
  // Whole words are compared, not abbreviations, so "Sco" can be a name although it works as a
  // command later. The one-letter directions are already refused by valid_name for their length.
  const char *word = name.c_str();
  for (const char *client_word : client_words) {
    if (word_equal(word, client_word)) return true;
  }
  for (const demo_command &command : commands) {
    if (word_equal(word, command.name)) return true;
  }
  for (const direction_word &direction : direction_words) {
    if (word_equal(word, direction.word)) return true;
  }
  return false;
}

std::string trimmed(const std::string &line) {
  // A line of nothing but blanks gives an empty string, which valid_name refuses and run_command
  // ignores.
  size_t start = line.find_first_not_of(" \t");
  if (start == std::string::npos) return "";
  size_t end = line.find_last_not_of(" \t");
  return line.substr(start, end - start + 1);
}

// ---- map text

// One map character for a value: the automap subtracts 64.
char map_char(int value) {
  // 0 becomes '@', 5 becomes 'E' and 24 becomes 'X'. Small values from 0 up stay printable and
  // cannot produce a semicolon, which would break the tagged block.
  return (char)(64 + value);
}

// Builds the scroll character and then five sections of lines: 12 lines of 11, 11 of 12, twice 12
// of 12, and 11 of 44 (four characters for each of 11 rooms). With the line ends that is 1095
// characters, whatever the room, since the client reads the values by their position.
std::string demo_map_text(const demo_room *centre, char scroll) {
  // 11 by 11 rooms around the centre; links between neighbours in the sections of
  // vertical (1) and horizontal (2) links, the rooms in section 3.
  char vertical[12][11];
  char horizontal[11][12];
  char cells[11][44];
  // '@' stands for the value 0, so whatever the loop does not set reads as empty.
  memset(vertical, '@', sizeof vertical);
  memset(horizontal, '@', sizeof horizontal);
  memset(cells, '@', sizeof cells);
  for (const demo_room &room : rooms) {
    if (room.level != centre->level) continue;
    // The centre lands on column 5, row 5. Seen from the meadow (0, 2), the forest (1, 3) lands on
    // column 6, row 6.
    int column = room.x - centre->x + 5;
    int row = room.y - centre->y + 5;
    if (column < 0 || column > 10 || row < 0 || row > 10) continue;
    // The map has no lines for up and down; they are flags on the room itself. The inn, with its
    // way down, gets 16, sent as 'P'.
    int flags = (room.exits[8] ? 8 : 0) | (room.exits[9] ? 16 : 0);
    // The room's place in the table plus one: different for each room, the same on every map, and
    // not 0, the value of an empty cell.
    int seed = 1 + (int)(&room - rooms);
    char *group = &cells[row][column * 4];
    group[0] = map_char(room.terrain);
    group[1] = map_char(flags);
    group[2] = map_char(seed);
    group[3] = map_char(&room == centre ? 1 : 0);
    // A passage (value 2) toward each neighbour to the south and to the east; the
    // other directions are the neighbours' links.
    if (room.exits[2] && row + 1 <= 11) vertical[row + 1][column] = map_char(2);
    // Link column c lies to the west of room column c, so an exit east goes into column + 1: with
    // the square at the centre, its street to the market is horizontal[5][6]. Vertical links work
    // the same way by rows. Diagonal exits, such as meadow to forest, draw no link.
    if (room.exits[1] && column + 1 <= 11) horizontal[row][column + 1] = map_char(2);
  }
  std::string text(1, scroll);
  for (auto &line : vertical) text.append(line, 11).push_back('\n');
  for (auto &line : horizontal) text.append(line, 12).push_back('\n');
  // Two sections without any links; they must still be written so that the rooms keep their place
  // after them.
  for (int section = 0; section < 2; section++) {
    for (int line = 0; line < 12; line++) text.append(12, '@').push_back('\n');
  }
  for (auto &line : cells) text.append(line, 44).push_back('\n');
  return text;
}

const demo_room *demo_start_room() {
  // The first row of rooms is where play begins and where recall leads.
  return &rooms[0];
}

const char *demo_area_music(const char *area) {
  for (const area_music &entry : area_musics) {
    if (strcmp(entry.area, area) == 0) return entry.music;
  }
  return nullptr;
}

const char *const *demo_sound_names(int *count) {
  *count = (int)(sizeof sound_names / sizeof sound_names[0]);
  return sound_names;
}

const char demo_server_version[] = "Vellmora local test server 1.0, the demonstration world";

std::unique_ptr<test_server_session> make_demo_world_session() {
  return std::make_unique<demo_world_session>();
}

// ---- the session

void demo_world_session::text(const std::string &bytes) {
  // Without a link the text is dropped, so callers need not test for one.
  if (!link) return;
  krel_client_rpc::text_block message;
  message.set_text(bytes);
  link->send("text_block", message);
}

// A null value leaves the text field unset; the number is set in either case, 0 where it carries
// nothing.
void demo_world_session::key_value(const char *key, const char *value, int number) {
  if (!link) return;
  krel_client_rpc::generic_kv_event message;
  message.set_key(key);
  if (value) message.set_kvalue(value);
  message.set_ivalue(number);
  link->send("kvp", message);
}

// Needs a link, unlike text. Move and fight come here from line_received, which returns early when
// there is none.
void demo_world_session::sound(const char *name) {
  krel_client_rpc::audio_playout_data message;
  message.set_short_clip_filename(name);
  link->send("sound", message);
}

// Must come before the first line from the client: until the link is set, line_received drops what
// it gets.
void demo_world_session::authenticated(client_link *client) {
  link = client;
  text(std::string(banner) + "By what name do you wish to be known? ");
}

void demo_world_session::line_received(const std::string &line) {
  if (!link) return;
  switch (phase) {
    case login_phase::name: {
      std::string wanted = trimmed(line);
      // A refused name leaves the phase as it was, so the next line is read as a name again.
      if (!valid_name(wanted)) {
        text("\r\nPlease use 2 to 12 letters.\r\nBy what name do you wish to be known? ");
        return;
      }
      if (is_command_word(wanted)) {
        text("\r\n\"" + wanted + "\" is a command, not a name.\r\nBy what name do you wish to be known? ");
        return;
      }
      name = wanted;
      // Lower-case ASCII letters lie 32 above their capitals: 'm' (109) becomes 'M' (77). The
      // other letters stay as typed.
      name[0] = (char)(name[0] >= 'a' && name[0] <= 'z' ? name[0] - 32 : name[0]);
      phase = login_phase::password;
      // The hide command goes ahead of the prompt, so that the input is hidden before the player
      // starts on the password.
      text(std::string(hide_input) + "\r\nPassword: ");
      return;
    }
    case login_phase::password:
      // Any password will do here; it is neither kept nor logged.
      phase = login_phase::playing;
      begin_play();
      return;
    case login_phase::playing:
      // The client's own lines come first; as commands they would be answered with "Huh?".
      if (!handle_client_line(line)) handle_command(line);
      return;
  }
}

// The order matters: the terrain colours go out before the first map that uses them, the music
// channel is created before send_area_music plays on it, and room is set before look and
// send_area_music, which read it.
void demo_world_session::begin_play() {
  text(std::string(show_input) + "\r\nWelcome to Vellmora, \x1b[1m\x1b[33m" + name + "\x1b[0m!\r\n" +
       "Type \x1b[1mhelp\x1b[0m for the commands, or press F1.\r\n\r\n");
  key_value("login", name.c_str(), 0);

  wendle_rpc::room_terrain_metadata terrain;
  for (const demo_terrain &t : terrains) {
    terrain.add_base_colors(t.base);
    // The message holds parallel lists matched by position, so a value is added for each terrain
    // even where it is 0.
    terrain.add_extra_colors(0);
    terrain.add_shade_colors(t.shade);
    terrain.add_highlight_colors(t.highlight);
  }
  link->send("room_terrain_metadata", terrain);
  send_buttons();
  send_popups();

  krel_soundpack_rpc::music_playout_data music;
  music.set_channel_name("bgm");
  music.set_op(krel_soundpack_rpc::CHANNEL_CREATE);
  music.set_fadein(2000);
  music.set_fadeout(2000);
  music.set_loop(1);
  link->send("music", music);

  room = demo_start_room();
  send_bars();
  look();
  send_area_music();
  send_channel_greetings();
}

// Sends two separate sets of buttons, both numbered from 1: the function keys with their bound
// commands, and four hints with label, command and tooltip.
void demo_world_session::send_buttons() {
  for (int number = 1; number <= demo_fkey_bound_count; number++) {
    wendle_rpc::button_configuration button;
    button.set_button_number(number);
    button.set_action_string(demo_fkey_binding(number));
    link->send("fkey", button);
  }
  struct hint {
    const char *label, *command, *tooltip;
  };
  const hint hints[] = {{"Look", "look", "Look around the room"},
                        {"Score", "score", "Show your condition"},
                        {"Group", "group", "Show your group"},
                        {"Help", "help", "List the commands"}};
  for (int i = 0; i < (int)(sizeof hints / sizeof hints[0]); i++) {
    wendle_rpc::button_configuration button;
    button.set_button_number(i + 1);
    button.set_display_string(hints[i].label);
    button.set_action_string(hints[i].command);
    button.set_tt_string(hints[i].tooltip);
    link->send("hint", button);
  }
  wendle_rpc::icon_bar_data icons;
  icons.set_icon1(1);
  link->send("iconbar", icons);
}

// Runs at log-in and again for the popup command. The table's order is the order of creation, on
// which demo_popups_in_button_order relies.
void demo_world_session::send_popups() {
  for (const demo_popup &popup : demo_popups()) {
    wendle_rpc::popup_window window;
    window.set_name(popup.name);
    window.set_display_name(popup.title);
    window.set_columns(popup.columns);
    window.set_rows(popup.rows);
    window.set_command(popup.command);
    link->send("popup_window_create", window);
  }
}

void demo_world_session::send_channel_greetings() {
  for (const channel_greeting &greeting : channel_greetings) {
    char line[256];
    // snprintf cuts a line that is too long instead of overrunning; a new greeting has to fit 255
    // characters with the name filled in.
    snprintf(line, sizeof line, greeting.format, name.c_str());
    krel_client_rpc::channel_send_data message;
    message.set_channel_name(greeting.channel);
    message.set_sent_message(line);
    link->send("channelsend", message);
  }
}

void demo_world_session::send_area_music() {
  // Called on each arrival, even within the same area: nothing here remembers which music was
  // named last.
  const char *music = demo_area_music(room->area);
  if (!music) return;
  krel_soundpack_rpc::music_playout_data message;
  message.set_channel_name("bgm");
  message.set_op(krel_soundpack_rpc::SOFT_START_PLAYOUT);
  message.set_filename(music);
  link->send("music", message);
}

// The lines the client sends by itself, without the player typing them.
bool demo_world_session::handle_client_line(const std::string &line) {
  // Returns true when the line is dealt with, so that it does not also run as a command.
  demo_window_request window;
  if (demo_parse_window_request(line, &window)) {
    // A window the world does not know is swallowed without an answer, so open_windows holds only
    // names from the table.
    if (!demo_find_popup(window.name)) return true;
    if (window.open) {
      // This only notes the window as open. Its text follows when the client sends the window's
      // command, and the note must be there by then for fill_window to divert the text.
      open_windows.insert(window.name);
    } else {
      open_windows.erase(window.name);
    }
    return true;
  }
  demo_fkey_word key;
  if (demo_parse_fkey_word(line, &key)) {
    // Answered as the bound command typed: on a line of its own, since what the window
    // shows last (a channel message the client copied there, say) need not end one.
    const char *command = demo_fkey_command(key);
    if (command) {
      // Through handle_command rather than run_command, for the line break it sends first.
      handle_command(command);
    } else {
      text("\r\n" + demo_fkey_name(key) + " is not bound to anything here. F1 to F8 are, as their buttons show.\r\n");
    }
    return true;
  }
  for (const control_line &control : control_lines) {
    // The whole line must match, without trimming.
    if (line == control.line) {
      text(std::string("\r\n") + control.answer);
      return true;
    }
  }
  return false;
}

void demo_world_session::handle_command(const std::string &line) {
  // The client shows the typed line without ending it: every answer starts a line of
  // its own, as a game server's do.
  text("\r\n");
  // An empty line gets the line break and nothing more, since run_command returns at once.
  run_command(trimmed(line));
}

void demo_world_session::run_command(const std::string &input) {
  if (input.empty()) return;
  for (const direction_word &word : direction_words) {
    // A direction counts only when it stands alone: "n" walks north, while "north wind" goes on to
    // the command table. Being tried first, the one-letter directions win over any command.
    if (word_equal(input.c_str(), word.word) && count_args(input.c_str()) == 1) {
      move(word.direction);
      return;
    }
  }
  // The argument points into input's own characters, so input has to outlive the handler;
  // handle_command's temporary string lasts until run_command returns.
  const char *argument = next_arg(input.c_str());
  for (const demo_command &command : commands) {
    if (word_abbrev(input.c_str(), command.name, command.minimum)) {
      command.run(this, argument ? argument : "");
      return;
    }
  }
  text("Huh?  Type \x1b[1mhelp\x1b[0m for the commands.\r\n");
}

void demo_world_session::send_room_extras() {
  int exits = 0;
  for (int d = 0; d < direction_count; d++) {
    // The square's exits north, east, south and west add up to 0x1 + 0x4 + 0x10 + 0x40 = 0x55.
    if (room->exits[d]) exits |= directions[d].exit_bit;
  }
  key_value("dirs", nullptr, exits);
  key_value("areaname", room->area, 0);
  wendle_rpc::sky_and_time sky;
  sky.set_outdoors(room->outdoors ? 1 : 0);
  sky.set_sky_visible(room->outdoors ? 1 : 0);
  sky.set_time_of_day(minutes);
  char clock[16];
  // 605 minutes print as "10:05". The clock wraps at 1440, so the hour stays below 24.
  snprintf(clock, sizeof clock, "%d:%02d", minutes / 60, minutes % 60);
  sky.set_printed_time_of_day_string(clock);
  link->send("skystate", sky);
}

std::string demo_world_session::room_text() const {
  std::string out = "\x1b[1m\x1b[36m" + std::string(room->name) + "\x1b[0m\r\n" + room->description + "\r\n";
  // Asks creature_in and not the table, so a slain creature is left out until it is back.
  if (const char *creature = creature_in(room)) out += "\x1b[31m" + std::string(creature) + " is here.\x1b[0m\r\n";
  out += "\x1b[32m[Exits:";
  for (int d = 0; d < direction_count; d++) {
    if (room->exits[d]) out += std::string(" ") + directions[d].name;
  }
  return out + "]\x1b[0m\r\n";
}

void demo_world_session::look() {
  // The scroll character '@' (0) tells the map that nobody walked.
  text(room_text() + tagged("map", demo_map_text(room, '@')));
  send_room_extras();
}

// The tests for a fight, a missing exit and exhaustion all come before any change, so a refused
// step costs neither moves nor time.
void demo_world_session::move(int direction) {
  if (enemy_health > 0) {
    text("You are fighting! Try to \x1b[1mflee\x1b[0m first.\r\n");
    return;
  }
  const demo_room *next = find_room(room->exits[direction]);
  if (!next) {
    text("Alas, you cannot go that way.\r\n");
    // Up and down have no wall to bump into on the map, hence no walkfail for them.
    if (directions[direction].walk_index >= 0) key_value("walkfail", nullptr, directions[direction].walk_index);
    return;
  }
  if (moves <= 0) {
    text("You are too exhausted. \x1b[1mRest\x1b[0m a while.\r\n");
    return;
  }
  moves--;
  // A step takes ten minutes and the day wraps: from 23:55 (1435) to 0:05 (5).
  minutes = (minutes + 10) % 1440;
  room = next;
  sound(footstep_sound);
  int walk = directions[direction].walk_index;
  // North gives 'A', northwest 'H'; up and down give '@', a map that does not scroll.
  char scroll = walk >= 0 ? (char)('A' + walk) : '@';
  text(room_text() + tagged("map", demo_map_text(room, scroll)));
  send_room_extras();
  send_area_music();
  send_bars();
}

void demo_world_session::recall() {
  if (enemy_health > 0) {
    text("You cannot concentrate while fighting!\r\n");
    return;
  }
  // Bypasses move, so it takes no moves and no time and still works when the player is too
  // exhausted to walk. The bars are not sent again because none of them changed.
  room = demo_start_room();
  text("You pray, and the world blurs around you.\r\n" + room_text() + tagged("map", demo_map_text(room, '@')));
  send_room_extras();
  send_area_music();
}

void demo_world_session::say(const char *what) {
  if (!*what) {
    text("Say what?\r\n");
    return;
  }
  text(std::string("You say '\x1b[1m\x1b[37m") + what + "\x1b[0m'\r\n");
}

void demo_world_session::chat(const char *what) {
  if (!*what) {
    text("Chat what?\r\n");
    return;
  }
  krel_client_rpc::channel_send_data message;
  message.set_channel_name("chat");
  message.set_sent_message(name + " chats '" + what + "'");
  link->send("channelsend", message);
  // The message is used again: the new text replaces the old one and the channel name stays.
  message.set_sent_message("Mira the healer chats 'Well said, " + name + "!'");
  link->send("channelsend", message);
}

demo_member demo_world_session::player() const {
  // Filled by position, so the order must be that of demo_member's fields; two swapped numbers
  // would still compile. It is a copy, taken anew for each use.
  return {name, hp, hp_max, mana, mana_max, moves, moves_max};
}

void demo_world_session::send_group() {
  text(tagged("group", group.block_text(player())));
  // Keeps an open Who window up to date. The test is needed because who, with the window closed,
  // would print the list into the main text at every change of the bars.
  if (open_windows.count("who")) who();
}

// To be called after any change of hit points, mana, moves or experience. It also refreshes the
// group block through send_group, so callers need not send that themselves.
void demo_world_session::send_bars() {
  wendle_rpc::hpbar_data bars;
  bars.set_hp(hp);
  bars.set_hp_max(hp_max);
  bars.set_mana(mana);
  bars.set_mana_max(mana_max);
  bars.set_move(moves);
  bars.set_move_max(moves_max);
  link->send("hpbar", bars);
  wendle_rpc::exp_to_level progress;
  progress.add_progress((unsigned)experience);
  link->send("xp2l", progress);
  send_group();
}

void demo_world_session::score() {
  char out[512];
  // Experience counts tenths of a percent: 150 prints as 15.0%.
  snprintf(out, sizeof out,
           "You are \x1b[1m\x1b[33m%s\x1b[0m.\r\n"
           "Hit points \x1b[1m\x1b[31m%d\x1b[0m of %d, mana \x1b[1m\x1b[34m%d\x1b[0m of %d, moves "
           "\x1b[1m\x1b[32m%d\x1b[0m of %d.\r\n"
           "You are %d.%d%% of the way to your next level.\r\n",
           name.c_str(), hp, hp_max, mana, mana_max, moves, moves_max, experience / 10, experience % 10);
  text(out);
  send_bars();
}

void demo_world_session::show_group() {
  // The listing is for the player to read; the block that follows is for the client's group
  // display.
  text(group.listing(player()));
  send_group();
}

// The one place that decides whether a creature is there. No timer brings it back: the time is
// compared on each call, and an old entry stays until the next kill overwrites it.
const char *demo_world_session::creature_in(const demo_room *place) const {
  if (!place->creature) return nullptr;
  auto gone = creature_back_at.find(place);
  if (gone == creature_back_at.end()) return place->creature;
  if (krel_monotonic_useconds() < gone->second) return nullptr;
  return place->creature;
}

// One call is one round, so the player types kill again for the next. The target must be given but
// is not compared with the creature's name: any word attacks whatever is in the room.
void demo_world_session::fight(const char *target) {
  if (!creature_in(room)) {
    text("There is nothing here to fight.\r\n");
    return;
  }
  if (!*target) {
    text("Kill what?\r\n");
    return;
  }
  // 0 means no fight is on, so this round opens one and tells the client.
  if (enemy_health == 0) {
    enemy_health = 100;
    key_value("combat", nullptr, 0);
  }
  // A creature falls in the third round: 100, 66, 32, -2.
  enemy_health -= 34;
  // A bite takes 3 points while more than 5 are left, so a fight cannot kill the player: 6 drops
  // to 3 and stays there.
  hp = hp > 5 ? hp - 3 : hp;
  group.fight_round();
  wendle_rpc::enemy_hp_data enemy;
  enemy.set_enemy_name(room->creature);
  if (enemy_health > 0) {
    enemy.set_health_percent(enemy_health);
    link->send("enemyhp", enemy);
    sound(hit_sound);
    text(std::string("You hit ") + room->creature + ". \x1b[31m" + room->creature + " bites you!\x1b[0m\r\n");
    send_bars();
    return;
  }
  // Back to exactly 0 from -2: fight and flee take 0 to mean that no fight is on, and a negative
  // value would keep the next fight from opening properly.
  enemy_health = 0;
  // The entry belongs to the room, so the rat and the wolf come back independently.
  creature_back_at[room] = krel_monotonic_useconds() + creature_return_useconds;
  // Capped at 1000, a full level: 900 + 150 stays at 1000.
  experience = experience + 150 > 1000 ? 1000 : experience + 150;
  text(std::string("\x1b[1mYou have slain ") + room->creature + "!\x1b[0m\a\r\n");
  // Ends the combat state that the "combat" message began; flee sends the same.
  key_value("ncombat", nullptr, 0);
  sound(victory_sound);
  send_bars();
}

void demo_world_session::flee() {
  if (enemy_health == 0) {
    text("You are not fighting anyone.\r\n");
    return;
  }
  // Must be cleared before the call of move, which refuses to walk during a fight. The wounds are
  // forgotten with it: the next fight starts at 100 again.
  enemy_health = 0;
  key_value("ncombat", nullptr, 0);
  text("You flee head over heels!\r\n");
  // Out through the first way out; every room has one.
  for (int d = 0; d < direction_count; d++) {
    if (room->exits[d]) {
      // The lowest direction index wins: the cellar leads up to the inn, the forest northwest to
      // the meadow.
      move(d);
      return;
    }
  }
}

void demo_world_session::go_out() {
  if (room->way_out == no_way_out) {
    text("You are already out in the open.\r\n");
    return;
  }
  // An ordinary step, so a fight or exhaustion can stop it, and it costs a move and ten minutes.
  // The room's way_out must therefore be one of its exits.
  move(room->way_out);
}

void demo_world_session::scan() {
  std::string out = "You look around you.\r\n";
  for (int d = 0; d < direction_count; d++) {
    const demo_room *there = find_room(room->exits[d]);
    if (!there) continue;
    out += std::string("  ") + directions[d].name + ": " + there->name;
    // Follows the same clock as the room text, so a slain creature is not announced from next door
    // either.
    if (const char *creature = creature_in(there)) out += std::string(", where ") + creature + " is";
    out += "\r\n";
  }
  text(out);
}

// Everything is restored before anything is sent. The bars carry the new values, and the room
// extras go out as well because the hour that passed changes the client's clock.
void demo_world_session::rest() {
  hp = hp_max;
  mana = mana_max;
  moves = moves_max;
  group.rest();
  minutes = (minutes + 60) % 1440;
  text("You rest a while with your group and feel refreshed.\r\n");
  send_bars();
  send_room_extras();
}

void demo_world_session::show_time() {
  char out[128];
  snprintf(out, sizeof out, "It is %d:%02d.\r\n", minutes / 60, minutes % 60);
  text(out);
}

void demo_world_session::fill_window(const char *window, const std::string &content) {
  // Diverted into a closed window, the text would reach nobody.
  if (!open_windows.count(window)) {
    text(content);
    return;
  }
  // For the open Who window this is ";sdivert;who;edivert;", the content, then ";tundivert;".
  // Without the last marker the text that follows would go into the window too.
  text(tagged("divert", window) + content + ";tundivert;");
}

void demo_world_session::who() {
  // Runs for the typed command and also from send_group while the window is open.
  fill_window("who", "\x1b[1mIn the world now\x1b[0m\r\n" + group.listing(player()));
}

void demo_world_session::notes() {
  fill_window("notes", notes_text);
}

void demo_world_session::open_popup() {
  // Creates the windows again at the client before listing them.
  send_popups();
  std::string windows;
  const std::vector<const demo_popup *> order = demo_popups_in_button_order();
  for (size_t i = 0; i < order.size(); i++) {
    // No separator before the first, " and " before the last, a comma between others. With the two
    // windows of the table: "Who (Ctrl+1) and Notes (Ctrl+2)".
    windows += std::string(i == 0                  ? ""
                           : i + 1 == order.size() ? " and "
                                                   : ", ") +
               "\x1b[1m" + order[i]->title + "\x1b[0m (Ctrl+" + std::to_string(i + 1) + ")";
  }
  text("The pop-up windows " + windows + " wait behind their buttons below the text, and in the Popups menu.\r\n");
}

void demo_world_session::version(const char *) {
  text(std::string(demo_server_version) + ".\r\n");
}

void demo_world_session::help(const char *argument) {
  // Any argument brings the guide, not just "me".
  if (*argument) {
    text(newcomer_guide);
    return;
  }
  std::string out = "\x1b[1mCommands\x1b[0m (the directions: n e s w ne se sw nw up down, or their long forms):\r\n";
  for (const demo_command &command : commands) {
    char line[160];
    // Names are padded to eight columns so that the descriptions line up. A line is cut at 159
    // characters, colour codes included.
    snprintf(line, sizeof line, "  \x1b[1m%-8s\x1b[0m %s\r\n", command.name, command.usage);
    out += line;
  }
  out += "F1 to F8: ";
  for (int number = 1; number <= demo_fkey_bound_count; number++) {
    out += std::string(number > 1 ? ", " : "") + demo_fkey_binding(number);
  }
  text(out + ".\r\n");
}

void demo_world_session::quit(const char *argument) {
  // With -check the session only answers and play goes on; any other argument is ignored and the
  // player leaves.
  if (word_equal(argument, "-check")) {
    text("Nothing keeps you here: you may quit safely.\r\n");
    return;
  }
  text("Farewell!\r\n");
  // The farewell and the logoff event have to go out before the close, while there is still a link
  // to carry them.
  key_value("event", "logoff", 0);
  if (link) link->close("the player quit");
}
