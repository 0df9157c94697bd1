// What each kind of server message costs the client's main thread, with an empty
// scroll-back and with 80 MB of it. The client program is booted in this process as its
// main() boots it (hooks, application object, configuration directory in a scratch
// HOME, TLS, the runtime, the main frame, 984 x 728, with every panel turned on: layout
// 1, which places the docked automap and the group display in the left column) on an
// X server, and connects as the program does (its connection holder, TLS, the RPC
// handshake with the shared development key set) to a server in a forked process: the
// test server's connection (the library's server role) with a session of this file,
// so that any number of messages of one kind can be sent. The benchmark sends the game
// line "run <kind> <count>" through the frame; the server sends the messages at full
// speed (never more than 1 MiB unsent), then a marker on a service of the benchmark's
// own, which the client's socket hands to a handler registered here.
//
// The benchmark runs the toolkit's loop itself, one pass at a time, and times every
// pass that had something due: the frame's tick (one read pass of at most 256 KiB,
// krel_server_socket_writeable::read_pass_limit, with the receive channels' decoding,
// the frame's dispatch, the text parser and the views, then the tick's deferred work),
// the application tick, the paints and X events. A row's time is the sum of its passes
// (wall time; the main thread's CPU time is kept beside it) from the line's sending to
// the marker; "longest pass" is the longest of them.
//
// Each row: the messages of one kind, in batches that grow fourfold until a batch keeps
// the main thread busy for a quarter of a second (or the kind's ceiling is reached); its
// figures are those of the last batch, its longest pass the longest of all batches.
// With an empty scroll-back every batch starts on a cleared one ("//clear", as the
// player types it); the 80 MB case fills 80 MB of coloured game text first and keeps
// it (the rows add theirs: text rows at most 4 MiB each). Each round measures both
// cases, the order alternating from round to round; the first round (a fresh process)
// is printed apart from the warm ones. Every batch and every clear also print a line on
// stderr with their wall and CPU times and passes.
//
//   server_message_cost_bench [--rounds N] [--fill-mb M] [--only REGEX]
// (default 2 rounds, 80 MB). Without a display it runs itself under xvfb-run. Under
// Google Benchmark's flags (as scripts/bench runs it) the whole table is one case.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/dconfig.h"
#include "app/krel_mw.h"
#include "app/krel_wx.h"
#include "bench/client_session.h"
#include "bench/every_panel.h"
#include "client/client_hooks.h"
#include "client/krel_soundpack_rpc.pb.h"
#include "client/rpc_socket.h"
#include "client/wendle_rpc_messages.pb.h"
#include "krel_mud/client_interface/kci_rpc_base.pb.h"
#include "krel_mud/client_interface/kci_rpc_socket_generic.pb.h"
#include "krel_rpc/keepalive_service.h"
#include "krel_rpc/rpc_channel_authenticated.h"
#include "net/listening_socket.h"
#include "net/main_loop.h"
#include "net/ssl_context.h"
#include "runtime/key_directory.h"
#include "runtime/logfile.h"
#include "runtime/loop_clock.h"
#include "runtime/report.h"
#include "runtime/rsa_key.h"
#include "runtime/string_buffer.h"
#include "runtime/verification_key.h"
#include "support/run_program.h"
#include "support/shared_key_set.h"
#include "tools/test_server/connection.h"
#include "tools/test_server/demo_world.h"
#include "tools/test_server/flood_text.h"
#include "tools/test_server/scenario.h"
#include "tools/test_server/session.h"
#include "widgets/krel_textctrl.h"
#include "widgets/shared_fonts.h"

// Last: the X headers define names (Status, None, Bool) that other headers use.
#include <gdk/gdkx.h>

namespace {

using message_ptr = std::unique_ptr<google::protobuf::MessageLite>;
using clock_type = std::chrono::steady_clock;

constexpr const char *marker_service = "bench_marker";
constexpr int64_t unsent_mark = int64_t(1) << 20;
// More than the framing of one packet (service and type names, two block headers).
constexpr int64_t frame_header_bytes = 128;

// ---- the message kinds: one row each

std::string repeat_to(const std::string &unit, size_t bytes) {
  std::string text;
  while (text.size() < bytes) text += unit;
  text.resize(bytes);
  return text;
}

message_ptr text_message(std::string text) {
  auto message = std::make_unique<krel_client_rpc::text_block>();
  message->set_text(std::move(text));
  return message;
}

const char *const names[] = {"Aldric", "Mirelle"};

message_ptr kv(const char *key, const char *value, int32_t number) {
  auto message = std::make_unique<krel_client_rpc::generic_kv_event>();
  message->set_key(key);
  if (value) message->set_kvalue(value);
  message->set_ivalue(number);
  return message;
}

message_ptr sky(int64_t i) {
  auto m = std::make_unique<wendle_rpc::sky_and_time>();
  m->set_outdoors(1);
  m->set_sky_visible(1);
  m->set_overcast((int32_t)(i & 1));
  m->set_time_of_day((int32_t)(i % 1440));
  m->set_printed_time_of_day_string(std::to_string(i % 24) + ":30");
  return m;
}

message_ptr popup(int64_t i) {
  auto m = std::make_unique<wendle_rpc::popup_window>();
  m->set_name("bench" + std::to_string(i % 4));
  m->set_display_name("Bench " + std::to_string(i % 4));
  m->set_columns(40);
  m->set_rows(10);
  m->set_command("look");
  return m;
}

message_ptr button(int64_t i, int32_t count) {
  auto m = std::make_unique<wendle_rpc::button_configuration>();
  m->set_button_number((int32_t)(1 + i % count));
  m->set_display_string(i & 1 ? "Kill wolf" : "Flee");
  m->set_action_string(i & 1 ? "kill wolf" : "flee");
  m->set_tt_string("A hint from the server");
  return m;
}

message_ptr hpbar(int64_t i) {
  auto m = std::make_unique<wendle_rpc::hpbar_data>();
  m->set_hp((int32_t)(400 + i % 100));
  m->set_hp_max(500);
  m->set_mana((int32_t)(100 + i % 200));
  m->set_mana_max(300);
  m->set_move((int32_t)(i % 240));
  m->set_move_max(240);
  return m;
}

message_ptr xp2l(int64_t i) {
  auto m = std::make_unique<wendle_rpc::exp_to_level>();
  for (int k = 0; k < 8; k++) m->add_progress((uint32_t)(850 - 100 * k + i % 50));
  return m;
}

message_ptr enemy(int64_t i) {
  auto m = std::make_unique<wendle_rpc::enemy_hp_data>();
  m->set_enemy_name(i & 1 ? "a grey wolf" : "a rat");
  m->set_health_percent((int32_t)(i % 101));
  return m;
}

message_ptr icons(int64_t i) {
  auto m = std::make_unique<wendle_rpc::icon_bar_data>();
  m->set_icon1((int32_t)(i & 1));
  m->set_icon3((int32_t)((i >> 1) & 1));
  m->set_icon5(1);
  return m;
}

message_ptr sound(int64_t) {
  auto m = std::make_unique<krel_client_rpc::audio_playout_data>();
  m->set_short_clip_filename("footstep.ogg");
  return m;
}

message_ptr music(int64_t i) {
  auto m = std::make_unique<krel_soundpack_rpc::music_playout_data>();
  m->set_channel_name("bgm");
  m->set_op(krel_soundpack_rpc::SET_FADEIN);
  m->set_fadein((int32_t)(i % 5000));
  return m;
}

message_ptr channel(int64_t i) {
  static const char *const channels[] = {"gossip", "auction", "chat", "newbie"};
  auto m = std::make_unique<krel_client_rpc::channel_send_data>();
  m->set_channel_name(channels[i % 4]);
  m->set_sent_message("~GBob ~Wchats '~Ymessage " + std::to_string(i) + "~W'");
  return m;
}

message_ptr terrain(int64_t i) {
  auto m = std::make_unique<wendle_rpc::room_terrain_metadata>();
  for (uint32_t k = 0; k < 8; k++) {
    m->add_base_colors(0x203040u * k + (uint32_t)(i & 0xff));
    m->add_extra_colors(0);
    m->add_shade_colors(0x101010u * k);
    m->add_highlight_colors(0xf0f0f0u - k);
  }
  return m;
}

std::string tagged(const char *tag, const std::string &data) {
  return std::string(";s") + tag + ";" + data + ";e" + tag + ";";
}

std::string group_text(int64_t i) {
  return std::to_string(300 + i % 200) + " 500 130 300 240 240 Bench\n280 350 90 90 200 220 Aldric\n" +
         std::to_string(i % 180) + " 180 0 0 60 200 Mirelle\n";
}

// Text classes: 4096-byte blocks of game text of one shape.
const std::string &plain_block() {
  static const std::string text =
      repeat_to("A lantern swings from a hook, throwing long shadows across the wet planks.\r\n", 4096);
  return text;
}
const std::string &sgr_block() {
  static const std::string text = repeat_to(
      "\x1b[1m\x1b[31mred\x1b[0m \x1b[32mgreen\x1b[0m \x1b[1m\x1b[33mgold\x1b[0m \x1b[36mcyan\x1b[0m\r\n", 4096);
  return text;
}
const std::string &tilde_block() {
  static const std::string text = repeat_to("~RRed ~Ggreen ~Bblue ~Yyellow ~Wwhite ~Ccyan ~Mmagenta~w\r\n", 4096);
  return text;
}
const std::string &semicolon_block() {
  static const std::string text = repeat_to("You see a sword; a shield; a helmet; and a rope.\r\n", 4096);
  return text;
}
const std::string &bell_block() {
  static const std::string text = repeat_to("\aSomebody tells you: wake up!\r\n", 4096);
  return text;
}
// 256 bytes: 128 terminal resets.
const std::string &reset_block() {
  static const std::string text = repeat_to(
      "\x1b"
      "c",
      256);
  return text;
}

struct message_kind {
  const char *name;
  message_ptr (*make)(int64_t i);
  const char *service;
  int64_t first_batch;
  int64_t most;  // the ceiling of a batch
};

const message_kind kinds[] = {
    // The fourteen receive channels, in the channel table's order.
    {"text_block (coloured game text, 4 KiB)", [](int64_t i) { return text_message(flood_text_blocks()[i % 8]); },
     "text_block", 16, 1024},
    {"kvp dirs", [](int64_t i) { return kv("dirs", nullptr, (int32_t)(i & 0x3ff)); }, "kvp", 64, 400000},
    {"skystate", sky, "skystate", 64, 400000},
    {"popup_window_create (4 names)", popup, "popup_window_create", 16, 100000},
    {"hint", [](int64_t i) { return button(i, 3); }, "hint", 64, 400000},
    {"fkey", [](int64_t i) { return button(i, 8); }, "fkey", 64, 400000},
    {"hpbar", hpbar, "hpbar", 64, 400000},
    {"xp2l", xp2l, "xp2l", 64, 400000},
    {"enemyhp", enemy, "enemyhp", 64, 400000},
    {"iconbar", icons, "iconbar", 64, 400000},
    {"sound", sound, "sound", 64, 400000},
    {"music", music, "music", 64, 400000},
    {"channelsend (4 channels)", channel, "channelsend", 64, 400000},
    {"room_terrain_metadata", terrain, "room_terrain_metadata", 64, 400000},
    // The key/value log-in, alternating two character names.
    {"kvp login (two names)", [](int64_t i) { return kv("login", names[i & 1], 0); }, "kvp", 4, 100000},
    // The tagged-text kinds.
    {"tag map",
     [](int64_t i) { return text_message(tagged("map", demo_map_text(demo_start_room(), i & 1 ? '@' : 'A'))); },
     "text_block", 16, 100000},
    {"tag group", [](int64_t i) { return text_message(tagged("group", group_text(i))); }, "text_block", 16, 100000},
    {"tag divert + undivert",
     [](int64_t i) {
       return text_message(tagged("divert", "bench" + std::to_string(i % 4)) + "A note for the window.\r\n;tundivert;");
     },
     "text_block", 16, 100000},
    {"tag append + unappend",
     [](int64_t i) {
       return text_message(tagged("append", "bench" + std::to_string(i % 4)) + "One more line.\r\n;tunappend;");
     },
     "text_block", 16, 100000},
    {"tag unknown (;sfoo;...;efoo;)",
     [](int64_t i) { return text_message(tagged("foo", "data " + std::to_string(i))); }, "text_block", 64, 400000},
    {"single tag (;tbar;)", [](int64_t) { return text_message(";tbar;"); }, "text_block", 64, 400000},
    // The text classes, 4 KiB blocks (`ESC c`: 256 bytes, 128 resets).
    {"text plain", [](int64_t) { return text_message(plain_block()); }, "text_block", 16, 1024},
    {"text SGR-heavy", [](int64_t) { return text_message(sgr_block()); }, "text_block", 16, 1024},
    {"text tilde codes", [](int64_t) { return text_message(tilde_block()); }, "text_block", 16, 1024},
    {"text ESC c (256 B)", [](int64_t) { return text_message(reset_block()); }, "text_block", 2, 128},
    {"text stray semicolons", [](int64_t) { return text_message(semicolon_block()); }, "text_block", 16, 1024},
    {"text BEL", [](int64_t) { return text_message(bell_block()); }, "text_block", 16, 1024},
};
constexpr int kind_count = (int)(sizeof kinds / sizeof kinds[0]);

// ---- the hostile shapes: what a server may do to one loop pass or to memory

// The block shapes: one message of a pattern repeated to a size.
const std::string divert_pattern = ";sdivert;bench0;edivert;A note for the window.\r\n;tundivert;";
const std::string reset_pattern =
    "x\x1b"
    "c";
// A colour code before each letter, no line end: the display's line only grows.
const std::string tilde_pattern = "~Rx~Gy~Bz~Yw";
// A small map (a row of walls, no scroll letter, so none waits for an animation): 31
// bytes, 30,000 to the 930 kB block.
const std::string map_pattern = ";smap;@DDDDDDDDDDD\nDDDDD\n;emap;";
// A group of one and a group of two in turn, so that every list changes the display's
// height.
const std::string group_pattern =
    ";sgroup;412 500 130 300 240 240 Tester\n;egroup;"
    ";sgroup;412 500 130 300 240 240 Tester\n280 350 90 90 200 220 Aldric\n;egroup;";

// A divert block goes into the pop-up named (one of the four, a fresh one each step).
message_ptr block_message(const std::string &kind, const std::string &name, int64_t bytes) {
  if (kind == "channel") {
    auto m = std::make_unique<krel_client_rpc::channel_send_data>();
    m->set_channel_name(name);
    m->set_sent_message(repeat_to(tilde_pattern, (size_t)bytes));
    return m;
  }
  if (kind == "map") return text_message(repeat_to(map_pattern, (size_t)bytes));
  if (kind == "group") return text_message(repeat_to(group_pattern, (size_t)bytes));
  if (kind != "divert") return text_message(repeat_to(reset_pattern, (size_t)bytes));
  std::string pattern = divert_pattern;
  if (!name.empty()) pattern.replace(pattern.find("bench0"), 6, name);
  return text_message(repeat_to(pattern, (size_t)bytes));
}

// The stream's tiny messages, in turn: a "dirs", a line of text, a channel message and
// a "uuid"; the text a message shows, for the memory figure.
message_ptr stream_message(int64_t i, const char **service, int64_t *text_bytes) {
  static const std::string line = "You hear footsteps.\r\n";
  static const std::string said = "~GBob gossips '~Yhi~G'";
  *text_bytes = 0;
  switch (i % 4) {
    case 0:
      *service = "kvp";
      return kv("dirs", nullptr, (int32_t)(i & 0x3ff));
    case 1:
      *service = "text_block";
      *text_bytes = (int64_t)line.size();
      return text_message(line);
    case 2: {
      *service = "channelsend";
      *text_bytes = (int64_t)said.size();
      auto m = std::make_unique<krel_client_rpc::channel_send_data>();
      m->set_channel_name("gossip");
      m->set_sent_message(said);
      return m;
    }
    default:
      *service = "kvp";
      return kv("uuid", "0f6a2c1e-77d4-4b1a-9c1e-5d2f8a3b4c6d", 0);
  }
}

// The log-in stream's messages: log-ins alternating the two characters.
message_ptr login_stream_message(int64_t i, const char **service, int64_t *text_bytes) {
  *service = "kvp";
  *text_bytes = 0;
  return kv("login", names[i & 1], 0);
}

// ---- the server, in a process of its own

// The server's own pings while a stream runs: one a second, each timed from its queuing
// to the client's answer; each answer is written to the report pipe as "P <ms>" (a ping
// that failed, its transaction timed out or the connection gone, as "F <ms>"), the
// stream's end as "S <messages> <bytes of text> <ms the ping in flight has waited>",
// and the typed line "typed" as "L <monotonic ms at its arrival>".
struct ping_probe {
  int report_fd = -1;
  bool running = false;
  bool waiting = false;
  int64_t sent_ms = 0;
};
ping_probe probe;

int64_t monotonic_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now().time_since_epoch()).count();
}

void report_line(const std::string &line) {
  if (probe.report_fd >= 0 && write(probe.report_fd, line.data(), line.size()) != (ssize_t)line.size()) {
    probe.report_fd = -1;
  }
}

void probe_answered(krel_rpc_keepalive_transaction *transaction, krel_rpc_channel_interface *) {
  probe.waiting = false;
  const bool failed = !transaction || transaction->failure.is_failure();
  report_line((failed ? "F " : "P ") + std::to_string(monotonic_ms() - probe.sent_ms) + "\n");
}

void send_probe(test_server_connection *connection) {
  if (!probe.running || probe.waiting || monotonic_ms() - probe.sent_ms < 1000) return;
  auto *ping =
      new krel_rpc_keepalive_transaction(rpc_channel_keepalive_service::service, new krel_server_rpc::keepalive_info(),
                                         new krel_server_rpc::keepalive_info());
  ping->set_completion(&connection->interface, probe_answered);
  probe.waiting = true;
  probe.sent_ms = monotonic_ms();
  connection->interface.tx_own_and_send_transaction(ping);
}

// Plays the benchmark's commands: "setup" (the pop-up windows and the music channel),
// "fill BYTES" (coloured game text), "run KIND COUNT", the shapes "block KIND BYTES
// [CHANNEL]", "logins COUNT" and "stream MILLISECONDS [logins]" (tiny messages, or
// log-ins alternating two names); each ends with the marker. The line "typed" is only
// reported.
class cost_session final : public test_server_session {
 public:
  void authenticated(client_link *l) override { link = l; }
  void line_received(const std::string &line) override {
    long long a = 0, b = 0;
    char word[32] = {}, name[64] = {};
    if (sscanf(line.c_str(), "block %31s %lld %63s", word, &a, name) >= 2) {
      const std::string kind = word;
      link->send(kind == "channel" ? "channelsend" : "text_block", *block_message(kind, name, a));
      job = {-1, 0, 0};
    } else if (sscanf(line.c_str(), "logins %lld", &a) == 1) {
      for (long long i = 0; i < a; i++) link->send("kvp", *kv("login", names[(i + 1) & 1], 0));
      job = {-1, 0, 0};
    } else if (line == "typed") {
      report_line("L " + std::to_string(monotonic_ms()) + "\n");
      return;
    } else if (sscanf(line.c_str(), "stream %lld %31s", &a, word) >= 1) {
      stream_of = strcmp(word, "logins") == 0 ? login_stream_message : stream_message;
      stream_until_ms = monotonic_ms() + a;
      stream_messages = stream_text = 0;
      connection->pace_to_reader(true);
      probe.running = true;
      job = {-1, 0, 0};
    } else if (line == "setup") {
      for (int i = 0; i < 4; i++) link->send("popup_window_create", *popup(i));
      krel_soundpack_rpc::music_playout_data create;
      create.set_channel_name("bgm");
      create.set_op(krel_soundpack_rpc::CHANNEL_CREATE);
      link->send("music", create);
      // A map and a group, so that the layout that follows places the automap and the
      // group display.
      link->send("text_block", *text_message(tagged("map", demo_map_text(demo_start_room(), '@'))));
      link->send("text_block", *text_message(tagged("group", group_text(0))));
      job = {-1, 0, 0};
    } else if (sscanf(line.c_str(), "fill %lld", &a) == 1) {
      job = {-1, a / 4096, 0};
    } else if (sscanf(line.c_str(), "run %lld %lld", &a, &b) == 2 && a >= 0 && a < kind_count) {
      job = {(int)a, b, 0};
    } else {
      return;
    }
    active = true;
  }
  void version_received(const krel_client_rpc::version_info &) override {}
  void closed() override {
    link = nullptr;
    gone = true;
  }

  // Queues the stream's messages while little waits unsent (the connection's send
  // buffer held small meanwhile) -> true while the stream runs.
  bool pump_stream() {
    if (stream_until_ms == 0) return false;
    if (monotonic_ms() >= stream_until_ms) {
      stream_until_ms = 0;
      connection->pace_to_reader(false);
      report_line("S " + std::to_string(stream_messages) + " " + std::to_string(stream_text) + " " +
                  std::to_string(probe.waiting ? monotonic_ms() - probe.sent_ms : 0) + "\n");
      return false;
    }
    while (link->unsent_bytes() < scenario_stream_mark_bytes) {
      const char *service = nullptr;
      int64_t text = 0;
      const message_ptr message = stream_of(stream_messages, &service, &text);
      link->send(service, *message);
      stream_messages++;
      stream_text += text;
    }
    return true;
  }

  // Queues what the connection takes now; true while more is to come.
  bool pump() {
    if (connection && link) send_probe(connection);
    if (!active || !link) return false;
    if (pump_stream()) return true;
    // The connection counts a queued message's payload until its pump frames it: the
    // frame headers of many small messages are counted here meanwhile.
    int64_t headers = 0;
    while (job.sent < job.count && link->unsent_bytes() + headers < unsent_mark) {
      headers += frame_header_bytes;
      if (job.kind < 0) {
        krel_client_rpc::text_block block;
        block.set_text(flood_text_blocks()[job.sent % 8]);
        link->send("text_block", block);
      } else {
        const message_kind &kind = kinds[job.kind];
        link->send(kind.service, *kind.make(job.sent));
      }
      job.sent++;
    }
    if (job.sent < job.count) return true;
    krel_client_rpc::version_info marker;
    marker.set_client_version("done");
    link->send(marker_service, marker);
    active = false;
    return false;
  }

  struct {
    int kind;
    int64_t count;
    int64_t sent;
  } job = {-1, 0, 0};
  client_link *link = nullptr;
  test_server_connection *connection = nullptr;
  bool active = false;
  bool gone = false;
  message_ptr (*stream_of)(int64_t i, const char **service, int64_t *text_bytes) = stream_message;
  int64_t stream_until_ms = 0;
  int64_t stream_messages = 0;
  int64_t stream_text = 0;
};

int quiet_report(const char *, uint32_t, int32_t) {
  return 0;
}

krk *server_key = nullptr;
cost_session *session = nullptr;

krel_server_socket_writeable *accept_client(void *) {
  if (session->link || session->gone) return nullptr;
  session->connection = new test_server_connection(server_key, session, nullptr);
  return session->connection;
}

// The server's process: listens, writes its port to port_pipe, plays to one client and
// ends when the client goes (or the benchmark does).
[[noreturn]] void run_server(const std::string &keys, int port_pipe, int report_pipe) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  probe.report_fd = report_pipe;
  // The server's log (a line per connection event and per command) stays out of the table.
  int null_fd = open("/dev/null", O_WRONLY);
  if (null_fd >= 0) dup2(null_fd, STDOUT_FILENO);
  krel_set_notify_hook(quiet_report);
  krel_debug_level = 0;
  setenv(krel_key_directory_variable, keys.c_str(), 1);
  krel_string_buffer reason;
  server_key = krel_key_directory_load(krel_key_file_server, krel_key_file_server_pass, 1, &reason);
  krel_ssl_add_certificate_file((keys + "/" + krel_key_file_tls_certificate).c_str());
  krel_ssl_add_private_key_file((keys + "/" + krel_key_file_tls_certificate_key).c_str());
  int32_t port = 0;
  krel_listening_socket *listener = nullptr;
  if (server_key && krel_builtin_verification_key() && init_ssl()) {
    krel_update_time();
    krel_last_second = krel_loop_seconds;
    session = new cost_session;
    listener = new krel_listening_socket(accept_client, nullptr);
    if (listener->open("127.0.0.1", 0) == 1) port = listener->bound_port();
  }
  if (write(port_pipe, &port, sizeof port) != sizeof port || port == 0) _exit(1);
  close(port_pipe);
  while (!session->gone) {
    krel_main_loop_iteration();
    if (!session->pump()) {
      poll(nullptr, 0, 1);
    } else if (session->stream_until_ms != 0 && session->connection && session->connection->socket.fd != -1) {
      // A stream waits for the client to read: for room in the socket, not the clock.
      struct pollfd writable = {session->connection->socket.fd, POLLOUT, 0};
      poll(&writable, 1, 1);
    }
  }
  _exit(0);
}

// ---- the client: the program itself, booted in this process

krel_mw *frame = nullptr;
wxGUIEventLoop *event_loop = nullptr;
// The client's HOME with its configuration and log, removed at the end.
std::string scratch_home;
int64_t markers = 0;

class marker_handler final : public krel_rpc_channel_packet_handler<krel_client_rpc::version_info> {
 public:
  marker_handler() : krel_rpc_channel_packet_handler(marker_service) {
    set_proto_type_name("krel_client_rpc.version_info");
  }
  void do_packet_handler(krel_rpc_channel_interface *, const krel_rpc::krel_proto_framer_frameinfo *,
                         krel_client_rpc::version_info *) override {
    markers++;
  }
};

double thread_cpu_seconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

struct pass_totals {
  int64_t passes = 0;
  double wall = 0;
  double cpu = 0;
  double longest = 0;
};

bool connected() {
  rpc_socket *socket = frame->connection()->socket;
  return socket && socket->channel.state == krel_rpc_auth_authenticated;
}

// One pass of the toolkit's loop when something is due (the frame's tick with its read
// pass, the application tick, a paint, an X event) -> false when nothing was.
bool one_pass(pass_totals *totals) {
  if (!event_loop->Pending()) return false;
  const auto started = clock_type::now();
  const double cpu_started = thread_cpu_seconds();
  event_loop->Dispatch();
  const double cpu = thread_cpu_seconds() - cpu_started;
  const double wall = std::chrono::duration<double>(clock_type::now() - started).count();
  totals->passes++;
  totals->wall += wall;
  totals->cpu += cpu;
  totals->longest = std::max(totals->longest, wall);
  return true;
}

void idle_wait() {
  poll(nullptr, 0, 0);
  std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// Sends the line and runs passes until its marker came -> false on a lost connection or
// after ten minutes.
bool command(const std::string &line, pass_totals *totals) {
  const int64_t target = markers + 1;
  frame->send_line(line.c_str());
  const auto deadline = clock_type::now() + std::chrono::minutes(10);
  while (markers < target) {
    if (!connected() || clock_type::now() > deadline) {
      fprintf(stderr, "server_message_cost_bench: \"%s\" %s\n", line.c_str(),
              connected() ? "took more than ten minutes" : "lost the connection");
      return false;
    }
    if (!one_pass(totals)) idle_wait();
  }
  return true;
}

// Runs the loop for a while outside the measurement (paints and timers that were due).
void settle() {
  pass_totals ignored;
  const auto until = clock_type::now() + std::chrono::milliseconds(100);
  while (clock_type::now() < until) {
    if (!one_pass(&ignored)) idle_wait();
  }
}

struct row_figures {
  int64_t messages = 0;
  int64_t bytes = 0;
  double wall = 0;
  double cpu = 0;
  double longest = 0;
  int64_t passes = 0;
};

int64_t payload_bytes(const message_kind &kind, int64_t count) {
  int64_t bytes = 0;
  for (int64_t i = 0; i < count; i++) bytes += (int64_t)kind.make(i)->ByteSizeLong();
  return bytes;
}

// Clears the scroll-back as the player's "//clear" does; the clear's own time goes to
// stderr, so that what it costs is told apart from what the passes after it cost.
void clear_scroll_back() {
  const auto started = clock_type::now();
  const double cpu_started = thread_cpu_seconds();
  frame->process_player_command("//clear", 0);
  fprintf(stderr, "    clear: %.1f ms (CPU %.1f ms)\n",
          std::chrono::duration<double>(clock_type::now() - started).count() * 1e3,
          (thread_cpu_seconds() - cpu_started) * 1e3);
  settle();
}

// The row of one kind; with an empty scroll-back each batch starts on a cleared one.
bool measure_row(int index, bool full, row_figures *out) {
  const message_kind &kind = kinds[index];
  double longest = 0;
  for (int64_t count = kind.first_batch;; count = std::min(count * 4, kind.most)) {
    if (!full) clear_scroll_back();
    pass_totals totals;
    if (!command("run " + std::to_string(index) + " " + std::to_string(count), &totals)) return false;
    longest = std::max(longest, totals.longest);
    // Every batch, the first after a clear among them, apart from the last one the table keeps.
    fprintf(stderr, "    %s %s batch: %lld messages, %.1f ms (CPU %.1f ms), %lld passes, longest %.1f ms\n",
            full ? "full" : "empty", kind.name, (long long)count, totals.wall * 1e3, totals.cpu * 1e3,
            (long long)totals.passes, totals.longest * 1e3);
    *out = {count, payload_bytes(kind, count), totals.wall, totals.cpu, longest, totals.passes};
    settle();
    if (totals.wall >= 0.25 || count >= kind.most) return true;
  }
}

bool fill_scroll_back(int64_t bytes, double *seconds) {
  pass_totals totals;
  if (!command("fill " + std::to_string(bytes), &totals)) return false;
  settle();
  *seconds = totals.wall;
  return true;
}

// Boots the client program in this process as its main() does (hooks, application
// object, the whole boot with the main frame and its first connection), on a scratch
// HOME, then runs its loop until it is connected, shows every panel and logs in.
bool boot_client(char *argv0, const std::string &keys, int32_t port) {
  const char *display = getenv("DISPLAY");
  if (!display || !*display) return false;
  char home[] = "/tmp/server-message-cost-bench-XXXXXX";
  if (!mkdtemp(home) || chdir(home) != 0) return false;
  scratch_home = home;
  setenv("HOME", home, 1);
  setenv("GDK_BACKEND", "x11", 0);
  setenv("VELLMORA_KEY_DIR", keys.c_str(), 1);
  setenv("VELLMORA_AUDIO_OUTPUT", "file:/dev/null", 1);
  setenv(krel_game_host_variable, "localhost", 1);
  setenv(krel_game_port_variable, std::to_string(port).c_str(), 1);
  // The client logs at its default level, into a file.
  krel_logfile_open((std::string(home) + "/client.log").c_str());
  krel_client_install_hooks();
  wxApp::SetInitializerFunction(create_krel_wx);
  int toolkit_argc = 1;
  char *toolkit_argv[] = {argv0, nullptr};
  if (!wxEntryStart(toolkit_argc, toolkit_argv) || !wxTheApp->CallOnInit()) return false;
  frame = krel_mw_frame();
  if (!frame) return false;
  event_loop = new wxGUIEventLoop;
  wxEventLoopBase::SetActive(event_loop);
  const auto deadline = clock_type::now() + std::chrono::seconds(60);
  while (!connected() || !frame->IsShownOnScreen()) {
    if (clock_type::now() > deadline) return false;
    pass_totals ignored;
    if (!one_pass(&ignored)) idle_wait();
  }
  frame->connection()->socket->register_packet_handler(new marker_handler);
  frame->process_rx_kv_pair("login", "Bench", 0);
  DConfig::SetCurrentLayout(1);
  bench_switch_on_every_panel();
  frame->relayout();
  settle();
  pass_totals ignored;
  if (!command("setup", &ignored)) return false;
  frame->relayout();
  settle();
  return true;
}

struct options {
  int rounds = 2;
  int64_t fill_bytes = 80ll * 1000 * 1000;
  std::string only = ".";
  // The hostile shapes instead of the table (names joined by commas), with their bounds.
  std::string shapes;
  bool rounds_given = false;
  double deadline_seconds = 5;
  double stream_seconds = 30;
  double drain_seconds = 60;
  int64_t logins = 200;
  // A block shape of this one size alone (0: the steps up to the full size).
  int64_t block_bytes = 0;
};

struct case_figures {
  row_figures rows[kind_count];
  bool measured[kind_count] = {};
};

// One case of one round: every row, the scroll-back empty (cleared before each row)
// or full (filled once, then kept).
bool run_case(bool full, const options &opt, case_figures *out, double *fill_seconds) {
  clear_scroll_back();
  if (full && !fill_scroll_back(opt.fill_bytes, fill_seconds)) return false;
  const std::regex only(opt.only);
  for (int i = 0; i < kind_count; i++) {
    if (!std::regex_search(kinds[i].name, only)) continue;
    if (!measure_row(i, full, &out->rows[i])) return false;
    out->measured[i] = true;
    fprintf(stderr, "  %s %s: %lld messages, %.1f ms\n", full ? "full" : "empty", kinds[i].name,
            (long long)out->rows[i].messages, out->rows[i].wall * 1e3);
  }
  return true;
}

double per_message_us(const row_figures &r) {
  return r.messages ? r.wall * 1e6 / (double)r.messages : 0;
}
double per_kb_us(const row_figures &r) {
  return r.bytes ? r.wall * 1e6 * 1000.0 / (double)r.bytes : 0;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double per_message_cpu_us(const row_figures &r) {
  return r.messages ? r.cpu * 1e6 / (double)r.messages : 0;
}

// One row's figures over a set of rounds of one case: medians, and the longest pass.
struct row_summary {
  double message_us = 0, message_cpu_us = 0, kb_us = 0, longest = 0;
  int64_t messages = 0, bytes = 0;
  bool measured = false;
};

row_summary summarise(const std::vector<case_figures> &cases, int row) {
  std::vector<double> wall, cpu, kb;
  row_summary out;
  for (const case_figures &c : cases) {
    if (!c.measured[row]) continue;
    const row_figures &r = c.rows[row];
    wall.push_back(per_message_us(r));
    cpu.push_back(per_message_cpu_us(r));
    kb.push_back(per_kb_us(r));
    out.longest = std::max(out.longest, r.longest);
    out.messages = r.messages;
    out.bytes = r.bytes;
    out.measured = true;
  }
  out.message_us = median(wall);
  out.message_cpu_us = median(cpu);
  out.kb_us = median(kb);
  return out;
}

// The table of a set of rounds: medians per row over them; the longest pass, the
// longest of them.
void print_table(const char *title, const std::vector<case_figures> &empty, const std::vector<case_figures> &full,
                 double *worst_ratio, double *worst_pass) {
  printf("\n%s\n", title);
  printf(
      "| kind | bytes a message | empty: us a message (CPU) | empty: us a KB | full: us a message (CPU) | full: us a "
      "KB "
      "| full / empty | longest pass empty / full (ms) | messages in the last batch (empty / full) |\n");
  printf("|---|---|---|---|---|---|---|---|---|\n");
  for (int i = 0; i < kind_count; i++) {
    const row_summary e = summarise(empty, i), f = summarise(full, i);
    if (!e.measured && !f.measured) continue;
    const row_summary &any = e.measured ? e : f;
    const double ratio = e.message_us > 0 ? f.message_us / e.message_us : 0;
    *worst_ratio = std::max(*worst_ratio, ratio);
    *worst_pass = std::max(*worst_pass, std::max(e.longest, f.longest));
    printf("| %s | %.0f | %.1f (%.1f) | %.1f | %.1f (%.1f) | %.1f | %.2f | %.1f / %.1f | %lld / %lld |\n",
           kinds[i].name, any.messages ? (double)any.bytes / (double)any.messages : 0.0, e.message_us, e.message_cpu_us,
           e.kb_us, f.message_us, f.message_cpu_us, f.kb_us, ratio, e.longest * 1e3, f.longest * 1e3,
           (long long)e.messages, (long long)f.messages);
  }
}

// The whole table -> the worst ratio and the longest pass, or false when the run failed.
bool run_table(const options &opt, double *worst_ratio, double *worst_pass) {
  std::vector<case_figures> empty(opt.rounds), full(opt.rounds);
  for (int round = 0; round < opt.rounds; round++) {
    double fill_seconds = 0;
    const bool full_first = round % 2 == 1;
    for (int k = 0; k < 2; k++) {
      const bool is_full = full_first ? k == 0 : k == 1;
      fprintf(stderr, "round %d, %s scroll-back\n", round + 1, is_full ? "80 MB" : "empty");
      if (!run_case(is_full, opt, is_full ? &full[round] : &empty[round], &fill_seconds)) return false;
    }
    fprintf(stderr, "round %d: the 80 MB fill took %.2f s of main-thread passes\n", round + 1, fill_seconds);
  }
  double ratio = 0, pass = 0;
  print_table("First round (a fresh process)", {empty[0]}, {full[0]}, &ratio, &pass);
  *worst_ratio = ratio;
  *worst_pass = pass;
  if (opt.rounds > 1) {
    ratio = pass = 0;
    print_table("Warm rounds (medians; the longest pass of all)",
                std::vector<case_figures>(empty.begin() + 1, empty.end()),
                std::vector<case_figures>(full.begin() + 1, full.end()), &ratio, &pass);
    *worst_ratio = ratio;
    *worst_pass = std::max(*worst_pass, pass);
  }
  fflush(stdout);
  return true;
}

// ---- the hostile shapes, measured on the client

// The server's reports of its pings and of the stream's end (see ping_probe).
struct probe_reading {
  std::vector<std::pair<double, int64_t>> answers;  // seconds after the start, round trip in ms
  int64_t failed = 0;                               // pings that got no answer before their time-out
  bool ended = false;
  int64_t messages = 0;
  int64_t text_bytes = 0;
  int64_t waiting_ms = 0;  // how long the ping in flight at the stream's end had waited
  int64_t typed_ms = 0;    // when the typed line reached the server (monotonic ms), 0 before
};
int report_read_fd = -1;
std::string report_buffer;

void read_reports(clock_type::time_point start, probe_reading *out) {
  char chunk[4096];
  ssize_t n = 0;
  while ((n = read(report_read_fd, chunk, sizeof chunk)) > 0) report_buffer.append(chunk, (size_t)n);
  for (size_t end = report_buffer.find('\n'); end != std::string::npos; end = report_buffer.find('\n')) {
    const std::string line = report_buffer.substr(0, end);
    report_buffer.erase(0, end + 1);
    long long a = 0, b = 0, c = 0;
    if (sscanf(line.c_str(), "P %lld", &a) == 1) {
      out->answers.push_back({std::chrono::duration<double>(clock_type::now() - start).count(), a});
    } else if (sscanf(line.c_str(), "F %lld", &a) == 1) {
      out->failed++;
    } else if (sscanf(line.c_str(), "L %lld", &a) == 1) {
      out->typed_ms = a;
    } else if (sscanf(line.c_str(), "S %lld %lld %lld", &a, &b, &c) == 3) {
      out->ended = true;
      out->messages = a;
      out->text_bytes = b;
      out->waiting_ms = c;
    }
  }
}

// The three load averages of /proc/loadavg.
std::string load_average() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

int64_t resident() {
  return bench_memory_field(getpid(), "VmRSS:");
}
int64_t peak_resident() {
  return bench_memory_field(getpid(), "VmHWM:");
}
// The peak (VmHWM) starts again from the resident figure of now.
void reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

int64_t rewraps_in(wxWindow *window) {
  int64_t count = 0;
  if (const auto *view = dynamic_cast<const krel_textctrl *>(window)) count += view->rewrap_count;
  for (wxWindow *child : window->GetChildren()) count += rewraps_in(child);
  return count;
}

// One measured step of a shape: the passes from the command to its marker, and the
// resident memory before it, at its peak and after it.
struct shape_step {
  shape_step(std::string shape, int round, std::string input)
      : shape(std::move(shape)), round(round), input(std::move(input)) {}
  std::string shape;
  int round = 0;
  std::string input;
  int64_t text_bytes = 0;
  pass_totals totals;
  int64_t before = 0, peak = 0, after = 0;
  std::string notes;
};

void print_step_header() {
  printf(
      "| shape | round | input | longest pass (ms) | passes | wall s (CPU s) | resident before / peak / after (MB) | "
      "after - before, bytes a byte of text | notes |\n");
  printf("|---|---|---|---|---|---|---|---|---|\n");
  fflush(stdout);
}

void print_step(const shape_step &s) {
  const double per_byte = s.text_bytes > 0 ? (double)(s.after - s.before) / (double)s.text_bytes : 0;
  printf("| %s | %s | %s | %.1f | %lld | %.2f (%.2f) | %.1f / %.1f / %.1f | %.2f | %s |\n", s.shape.c_str(),
         s.round == 1 ? "1 (fresh process)" : std::to_string(s.round).c_str(), s.input.c_str(), s.totals.longest * 1e3,
         (long long)s.totals.passes, s.totals.wall, s.totals.cpu, (double)s.before / 1e6, (double)s.peak / 1e6,
         (double)s.after / 1e6, per_byte, s.notes.c_str());
  fflush(stdout);
}

// Runs the command with the memory read around it.
bool measured_command(const std::string &line, shape_step *step) {
  settle();
  step->before = resident();
  reset_peak();
  if (!command(line, &step->totals)) return false;
  settle();
  step->after = resident();
  step->peak = peak_resident();
  return true;
}

int64_t channels_made = 0;

// One message of a pattern repeated to a size, in steps growing fourfold from a 64th of
// the full size, each on a cleared scroll-back (a channel message: on a new channel).
// A step whose longest pass, extrapolated from the steps before it, would pass the
// deadline is not run: its projection is printed instead.
bool run_block_shape(const char *shape, const char *kind, const std::string &pattern, int64_t full, int round,
                     const options &opt) {
  double last_pass = 0;
  int64_t last_bytes = 0;
  double exponent = 1;
  int step_index = 0;
  const int64_t first = opt.block_bytes > 0 ? opt.block_bytes : full / 64;
  if (opt.block_bytes > 0) full = opt.block_bytes;
  for (int64_t bytes = first; bytes <= full; bytes *= 4, step_index++) {
    const int64_t whole = bytes / (int64_t)pattern.size() * (int64_t)pattern.size();
    if (last_bytes > 0) {
      const double projected = last_pass * std::pow((double)whole / (double)last_bytes, exponent);
      if (projected > opt.deadline_seconds) {
        printf("| %s | %d | %lld bytes | not run: %.1f s projected (growth as size^%.2f) | | | | | |\n", shape, round,
               (long long)whole, projected, exponent);
        const double at_full = last_pass * std::pow((double)full / (double)last_bytes, exponent);
        if (whole < full) {
          printf("| %s | %d | %lld bytes (full) | not run: %.1f s projected | | | | | |\n", shape, round,
                 (long long)full, at_full);
        }
        fflush(stdout);
        return true;
      }
    }
    if (std::string(kind) != "channel") clear_scroll_back();
    shape_step step(shape, round, std::to_string(whole) + " bytes");
    step.text_bytes = whole;
    std::string line = "block " + std::string(kind) + " " + std::to_string(whole);
    if (std::string(kind) == "channel") line += " fresh" + std::to_string(++channels_made);
    if (std::string(kind) == "divert") line += " bench" + std::to_string(step_index % 4);
    if (!measured_command(line, &step)) return false;
    print_step(step);
    // The growth with size, once two passes are long enough to tell it from noise.
    if (last_pass > 0.02 && step.totals.longest > 0.02) {
      exponent =
          std::max(1.0, std::log(step.totals.longest / last_pass) / std::log((double)whole / (double)last_bytes));
    }
    last_pass = step.totals.longest;
    last_bytes = whole;
  }
  return true;
}

// The filled scroll-back and two characters whose records hold different font sizes
// -> the two sizes, as "A and B pt", or empty when the fill failed.
std::string two_font_characters(const options &opt) {
  double fill_seconds = 0;
  clear_scroll_back();
  if (!fill_scroll_back(opt.fill_bytes, &fill_seconds)) return "";
  frame->process_rx_kv_pair("login", names[0], 0);
  DConfig::instance()->current_config->font_size = 12;
  frame->process_rx_kv_pair("login", names[1], 0);
  DConfig::instance()->current_config->font_size = 9;
  frame->process_rx_kv_pair("login", names[0], 0);
  settle();
  const int first_size = get_display_font_size();
  frame->process_rx_kv_pair("login", names[1], 0);
  settle();
  const int second_size = get_display_font_size();
  return std::to_string(first_size) + " and " + std::to_string(second_size) + " pt";
}

// Two characters whose records hold different font sizes, then log-ins alternating them
// over the filled scroll-back.
bool run_logins_shape(int round, const options &opt) {
  const std::string sizes = two_font_characters(opt);
  if (sizes.empty()) return false;
  const int64_t rewraps = rewraps_in(frame);
  shape_step step("logins", round,
                  std::to_string(opt.logins) + " log-ins over " + std::to_string(opt.fill_bytes / 1000000) + " MB");
  if (!measured_command("logins " + std::to_string(opt.logins), &step)) return false;
  step.notes = std::to_string(rewraps_in(frame) - rewraps) + " re-wraps (all views); fonts " + sizes;
  print_step(step);
  return true;
}

// The frame's X window.
std::string frame_window() {
  GdkWindow *window = frame->GTKGetDrawingWindow();
  return window ? std::to_string(gdk_x11_window_get_xid(gdk_window_get_toplevel(window))) : "";
}

// The line "typed" and Return as key events through the X server to the frame's
// window, given the keyboard focus, behind whatever the X server holds for the client
// -> when the typing began (monotonic ms), 0 when it could not be sent.
int64_t type_line_into_frame() {
  const std::string window = frame_window();
  if (window.empty()) return 0;
  if (run_program({"xdotool", "windowfocus", "--sync", window}).status != 0) return 0;
  const int64_t began = monotonic_ms();
  if (run_program({"xdotool", "type", "typed"}).status != 0) return 0;
  if (run_program({"xdotool", "key", "Return"}).status != 0) return 0;
  return began;
}

// The messages of a stream shape: tiny ones in turn, or log-ins alternating two names
// (on an empty scroll-back, or over the filled one with characters whose fonts differ).
enum class stream_kind { tiny, logins, logins_fonts };

// Messages at the client's pace for a time, with the server's pings and, a third of the
// way in, a line typed into the frame; then the backlog the client holds, until the
// marker or the drain's deadline.
bool run_stream_shape(const char *shape, stream_kind kind, int round, const options &opt) {
  std::string sizes;
  if (kind == stream_kind::logins_fonts) {
    sizes = two_font_characters(opt);
    if (sizes.empty()) return false;
  } else {
    clear_scroll_back();
  }
  const int64_t rewraps = rewraps_in(frame);
  probe_reading reading;
  const auto start = clock_type::now();
  read_reports(start, &reading);
  reading = probe_reading();
  shape_step step(shape, round, "");
  step.before = resident();
  reset_peak();
  const int64_t target = markers + 1;
  frame->send_line(
      ("stream " + std::to_string((int64_t)(opt.stream_seconds * 1000)) + (kind == stream_kind::tiny ? "" : " logins"))
          .c_str());
  const auto stream_end = start + std::chrono::duration<double>(opt.stream_seconds);
  const auto typing_at = start + std::chrono::duration<double>(opt.stream_seconds / 3);
  int64_t typed_at = 0;
  std::string growth;
  auto next_sample = start + std::chrono::seconds(5);
  while (clock_type::now() < stream_end || !reading.ended) {
    if (typed_at == 0 && clock_type::now() >= typing_at) typed_at = type_line_into_frame();
    if (!connected() || clock_type::now() > stream_end + std::chrono::seconds(30)) {
      fprintf(stderr, "server_message_cost_bench: the stream %s\n",
              connected() ? "did not end" : "lost the connection");
      return false;
    }
    if (!one_pass(&step.totals)) idle_wait();
    read_reports(start, &reading);
    if (clock_type::now() >= next_sample) {
      growth += (growth.empty() ? "" : ", ") + std::to_string((resident() - step.before) / 1000000);
      next_sample += std::chrono::seconds(5);
    }
  }
  const int64_t at_end = resident();
  step.after = at_end;
  step.peak = peak_resident();
  step.text_bytes = reading.text_bytes;
  step.input = std::to_string(reading.messages) + " messages in " + std::to_string((int)opt.stream_seconds) + " s";
  int64_t longest_ping = 0, answered = 0;
  double last_answer = 0;
  for (const auto &[at, ms] : reading.answers) {
    answered++;
    longest_ping = std::max(longest_ping, ms);
    last_answer = at;
  }
  char notes[768];
  snprintf(notes, sizeof notes,
           "+MB every 5 s: %s; server pings (one a second while none is in flight) answered %lld, unanswered at "
           "their time-out %lld, longest round trip %lld ms, last answer at %.1f s, the one in flight at the end "
           "waiting %lld ms",
           growth.c_str(), (long long)answered, (long long)reading.failed, (long long)longest_ping, last_answer,
           (long long)reading.waiting_ms);
  step.notes = notes;
  if (!sizes.empty()) {
    step.notes += "; fonts " + sizes + ", " + std::to_string(rewraps_in(frame) - rewraps) + " re-wraps (all views)";
  }
  if (typed_at == 0) {
    step.notes += "; the typed line could not be typed";
  } else if (reading.typed_ms == 0) {
    step.notes += "; the line typed at " + std::to_string((int)(opt.stream_seconds / 3)) + " s not received by the end";
  } else {
    step.notes += "; the line typed at " + std::to_string((int)(opt.stream_seconds / 3)) + " s received after " +
                  std::to_string(reading.typed_ms - typed_at) + " ms";
  }
  print_step(step);
  // What the client still holds of the stream: read until the marker, or the deadline.
  shape_step backlog("stream backlog", round, "the rest of the stream, up to the marker");
  backlog.before = at_end;
  const auto drain_end = clock_type::now() + std::chrono::duration<double>(opt.drain_seconds);
  while (markers < target && connected() && clock_type::now() < drain_end) {
    if (!one_pass(&backlog.totals)) idle_wait();
    read_reports(start, &reading);
  }
  const double drained = std::chrono::duration<double>(clock_type::now() - stream_end).count();
  settle();
  backlog.after = resident();
  backlog.peak = peak_resident();
  const int64_t failed_in_stream = reading.failed;
  longest_ping = answered = 0;
  read_reports(start, &reading);
  for (const auto &[at, ms] : reading.answers) {
    if (at <= opt.stream_seconds) continue;
    answered++;
    longest_ping = std::max(longest_ping, ms);
  }
  snprintf(notes, sizeof notes,
           "%s after %.1f s; server pings meanwhile answered %lld, unanswered at their time-out %lld, longest round "
           "trip %lld ms",
           markers >= target ? "taken in" : "NOT taken in", drained, (long long)answered,
           (long long)(reading.failed - failed_in_stream), (long long)longest_ping);
  backlog.notes = notes;
  if (typed_at != 0 && reading.typed_ms != 0) {
    backlog.notes += "; the typed line received after " + std::to_string(reading.typed_ms - typed_at) + " ms";
  }
  print_step(backlog);
  return markers >= target;
}

struct shape_entry {
  const char *name;
  std::function<bool(int round, const options &opt)> run;
};

const shape_entry shape_table[] = {
    {"stream", [](int round, const options &opt) { return run_stream_shape("stream", stream_kind::tiny, round, opt); }},
    {"login stream",
     [](int round, const options &opt) { return run_stream_shape("login stream", stream_kind::logins, round, opt); }},
    {"login stream fonts",
     [](int round, const options &opt) {
       return run_stream_shape("login stream fonts", stream_kind::logins_fonts, round, opt);
     }},
    {"divert",
     [](int round, const options &opt) {
       return run_block_shape("divert", "divert", divert_pattern, 1000000, round, opt);
     }},
    {"reset", [](int round,
                 const options &opt) { return run_block_shape("reset", "reset", reset_pattern, 1200000, round, opt); }},
    {"channel",
     [](int round, const options &opt) {
       return run_block_shape("channel", "channel", tilde_pattern, 240000, round, opt);
     }},
    {"logins", run_logins_shape},
    {"maps",
     [](int round, const options &opt) { return run_block_shape("maps", "map", map_pattern, 930000, round, opt); }},
    {"groups",
     [](int round, const options &opt) {
       return run_block_shape("groups", "group", group_pattern, 1000000, round, opt);
     }},
};

// Whether the comma-separated list names the shape.
bool names_shape(const std::string &list, const std::string &name) {
  size_t start = 0;
  for (size_t comma = list.find(',');; comma = list.find(',', start)) {
    if (list.substr(start, comma == std::string::npos ? std::string::npos : comma - start) == name) return true;
    if (comma == std::string::npos) return false;
    start = comma + 1;
  }
}

// Each named shape, round after round (the first in a fresh process).
bool run_shapes(const options &opt) {
  printf("\nHostile shapes (load average at the start: %s)\n", load_average().c_str());
  print_step_header();
  const int rounds = opt.rounds_given ? opt.rounds : 1;
  for (int round = 1; round <= rounds; round++) {
    for (const shape_entry &shape : shape_table) {
      if (opt.shapes != "all" && !names_shape(opt.shapes, shape.name)) continue;
      fprintf(stderr, "round %d, shape %s\n", round, shape.name);
      if (!shape.run(round, opt)) return false;
    }
  }
  printf("(load average at the end: %s)\n", load_average().c_str());
  return true;
}

options bench_options;

void BM_server_message_cost_table(benchmark::State &state) {
  double worst_ratio = 0, worst_pass = 0;
  for (auto _ : state) {
    if (!run_table(bench_options, &worst_ratio, &worst_pass)) return state.SkipWithError("the run failed");
  }
  state.counters["worst_ratio_80MB_to_empty"] = worst_ratio;
  state.counters["longest_pass_ms"] = worst_pass * 1e3;
}
BENCHMARK(BM_server_message_cost_table)->Iterations(1)->Repetitions(1)->Unit(benchmark::kSecond);

// Takes this program's own options out of argv.
void take_options(int *argc, char **argv, options *opt) {
  int out = 1;
  for (int i = 1; i < *argc; i++) {
    if (strcmp(argv[i], "--rounds") == 0 && i + 1 < *argc) {
      opt->rounds = std::max(1, atoi(argv[++i]));
      opt->rounds_given = true;
    } else if (strcmp(argv[i], "--fill-mb") == 0 && i + 1 < *argc) {
      opt->fill_bytes = atoll(argv[++i]) * 1000 * 1000;
    } else if (strcmp(argv[i], "--only") == 0 && i + 1 < *argc) {
      opt->only = argv[++i];
    } else if (strcmp(argv[i], "--shape") == 0 && i + 1 < *argc) {
      opt->shapes = argv[++i];
    } else if (strcmp(argv[i], "--deadline") == 0 && i + 1 < *argc) {
      opt->deadline_seconds = atof(argv[++i]);
    } else if (strcmp(argv[i], "--stream-seconds") == 0 && i + 1 < *argc) {
      opt->stream_seconds = std::max(1.0, atof(argv[++i]));
    } else if (strcmp(argv[i], "--drain-seconds") == 0 && i + 1 < *argc) {
      opt->drain_seconds = atof(argv[++i]);
    } else if (strcmp(argv[i], "--block-bytes") == 0 && i + 1 < *argc) {
      opt->block_bytes = std::max(1ll, atoll(argv[++i]));
    } else if (strcmp(argv[i], "--logins") == 0 && i + 1 < *argc) {
      opt->logins = std::max(2ll, atoll(argv[++i]));
    } else {
      argv[out++] = argv[i];
    }
  }
  *argc = out;
}

}  // namespace

int main(int argc, char **argv) {
  bench_run_under_xvfb_when_needed("server_message_cost_bench", argc, argv);
  take_options(&argc, argv, &bench_options);
  benchmark::Initialize(&argc, argv);
  signal(SIGPIPE, SIG_IGN);
  const std::string keys = shared_key_set();
  if (keys.empty()) {
    fprintf(stderr, "server_message_cost_bench: no key set (the key tool is missing or failed)\n");
    return 1;
  }
  int port_pipe[2], report_pipe[2];
  if (pipe(port_pipe) != 0 || pipe2(report_pipe, O_NONBLOCK) != 0) return 1;
  pid_t server = fork();
  if (server == 0) {
    close(port_pipe[0]);
    close(report_pipe[0]);
    run_server(keys, port_pipe[1], report_pipe[1]);
  }
  close(port_pipe[1]);
  close(report_pipe[1]);
  report_read_fd = report_pipe[0];
  int32_t port = 0;
  if (read(port_pipe[0], &port, sizeof port) != sizeof port || port == 0) {
    fprintf(stderr, "server_message_cost_bench: the server did not start\n");
    return 1;
  }
  if (!boot_client(argv[0], keys, port)) {
    fprintf(stderr, "server_message_cost_bench: the frame did not connect\n");
    kill(server, SIGKILL);
    if (!scratch_home.empty()) run_program({"rm", "-rf", scratch_home});
    return 1;
  }
  int status = 0;
  if (bench_options.shapes.empty()) {
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  } else if (!run_shapes(bench_options)) {
    status = 1;
  }
  kill(server, SIGKILL);
  waitpid(server, nullptr, 0);
  run_program({"rm", "-rf", scratch_home});
  // The frame's own exit path ends the process; the benchmark only leaves.
  _exit(status);
}
