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
// is printed apart from the warm ones.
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
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
#include "tools/test_server/session.h"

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

// ---- the server, in a process of its own

// Plays the benchmark's commands: "setup" (the pop-up windows and the music channel),
// "fill BYTES" (coloured game text), "run KIND COUNT"; each ends with the marker.
class cost_session final : public test_server_session {
 public:
  void authenticated(client_link *l) override { link = l; }
  void line_received(const std::string &line) override {
    long long a = 0, b = 0;
    if (line == "setup") {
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

  // Queues what the connection takes now; true while more is to come.
  bool pump() {
    if (!active || !link) return false;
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
  bool active = false;
  bool gone = false;
};

int quiet_report(const char *, uint32_t, int32_t) {
  return 0;
}

krk *server_key = nullptr;
cost_session *session = nullptr;

krel_server_socket_writeable *accept_client(void *) {
  if (session->link || session->gone) return nullptr;
  return new test_server_connection(server_key, session, nullptr);
}

// The server's process: listens, writes its port to port_pipe, plays to one client and
// ends when the client goes (or the benchmark does).
[[noreturn]] void run_server(const std::string &keys, int port_pipe) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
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
    if (!session->pump()) poll(nullptr, 0, 1);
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

void clear_scroll_back() {
  frame->process_player_command("//clear", 0);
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
    } else if (strcmp(argv[i], "--fill-mb") == 0 && i + 1 < *argc) {
      opt->fill_bytes = atoll(argv[++i]) * 1000 * 1000;
    } else if (strcmp(argv[i], "--only") == 0 && i + 1 < *argc) {
      opt->only = argv[++i];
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
  int port_pipe[2];
  if (pipe(port_pipe) != 0) return 1;
  pid_t server = fork();
  if (server == 0) {
    close(port_pipe[0]);
    run_server(keys, port_pipe[1]);
  }
  close(port_pipe[1]);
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
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  kill(server, SIGKILL);
  waitpid(server, nullptr, 0);
  run_program({"rm", "-rf", scratch_home});
  // The frame's own exit path ends the process; the benchmark only leaves.
  _exit(0);
}
