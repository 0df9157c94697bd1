// The game connection end to end: the holder connects through the DNS cache to a
// server-role RPC socket of ours over TLS on 127.0.0.1, authenticates, sends the
// version report and typed lines, and hands what the server sends on the fourteen
// channels to a recording main frame. The main loop runs on the test clock, so the
// keep-alive misses come without sleeping. Failures show the player's texts: a
// refused authentication, a server certificate that our authority never signed, a
// missing key set, a start that fails at once; a late failure of an old socket
// leaves the newer connection alone.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "client/connection_holder.h"
#include "client/connection_life.h"
#include "client/receive_channels.h"
#include "client/rpc_socket.h"
#include "krel_rpc/rpc_socket.h"
#include "message_frame.h"
#include "net/dns_cache.h"
#include "net/dns_resolve.h"
#include "net/dns_wait.h"
#include "net/listening_socket.h"
#include "net/main_loop.h"
#include "net/server_socket.h"
#include "net/ssl_context.h"
#include "recorded_calls.h"
#include "runtime/key_directory.h"
#include "runtime/loop_clock.h"
#include "runtime/rsa_key.h"
#include "runtime/string_buffer.h"
#include "runtime/test_clock.h"
#include "runtime/verification_key.h"
#include "support/counted_threads.h"
#include "support/fake_resolver.h"
#include "support/held_client_key.h"
#include "support/key_material.h"
#include "support/log_capture.h"
#include "support/main_loop_steps.h"
#include "support/recording_services.h"
#include "support/report_recorder.h"
#include "support/run_program.h"
#include "support/scratch_directory.h"
#include "support/shared_key_set.h"
#include "support/tls_test_server.h"
#include "window_reset_calls.h"

namespace {

struct key_set {
  std::string directory;
  krk *server = nullptr;
  std::unique_ptr<krk> rogue;  // a sound key that the verification key never signed
};
key_set *keys = nullptr;

class connection_environment : public testing::Environment {
 public:
  void SetUp() override {
    keys = new key_set;
    keys->directory = shared_key_set();
    ASSERT_FALSE(keys->directory.empty());
    setenv(krel_key_directory_variable, keys->directory.c_str(), 1);
    krel_builtin_verification_key_free();
    krel_string_buffer reason;
    keys->server = krel_key_directory_load(krel_key_file_server, krel_key_file_server_pass, 1, &reason);
    ASSERT_NE(keys->server, nullptr) << reason.text();
    keys->rogue = fresh_key("rogue", "rogue_fingerprint");
    krel_ssl_add_certificate_file((keys->directory + "/" + krel_key_file_tls_certificate).c_str());
    krel_ssl_add_private_key_file((keys->directory + "/" + krel_key_file_tls_certificate_key).c_str());
    ASSERT_EQ(init_ssl(), 1);
    ASSERT_NE(hold_client_key(), nullptr);
  }
  void TearDown() override {
    rpc_key_forget();
    delete keys->server;
    delete keys;
    keys = nullptr;
    krel_builtin_verification_key_free();
  }
};
const testing::Environment *const environment = testing::AddGlobalTestEnvironment(new connection_environment);

// What the server end of one connection received.
struct server_log {
  std::vector<krel_client_rpc::version_info> versions;
  std::vector<std::string> lines;
  bool authenticated = false;
  bool closed = false;
  bool destroyed = false;
  bool mute = false;  // stops handling frames: pings go unanswered
  bool hold = false;  // reads nothing: the client's negotiation line waits in the kernel
};

class version_handler : public krel_rpc_channel_packet_handler<krel_client_rpc::version_info> {
 public:
  explicit version_handler(server_log *log) : krel_rpc_channel_packet_handler("versioninfo"), log(log) {
    set_proto_type_name("krel_client_rpc.version_info");
  }
  void do_packet_handler(krel_rpc_channel_interface *, const krel_rpc::krel_proto_framer_frameinfo *,
                         krel_client_rpc::version_info *message) override {
    log->versions.push_back(*message);
  }
  server_log *log;
};

class line_handler : public krel_rpc_channel_packet_handler<krel_client_rpc::text_block> {
 public:
  explicit line_handler(server_log *log) : krel_rpc_channel_packet_handler("text_block"), log(log) {
    set_proto_type_name("krel_client_rpc.text_block");
  }
  void do_packet_handler(krel_rpc_channel_interface *, const krel_rpc::krel_proto_framer_frameinfo *,
                         krel_client_rpc::text_block *message) override {
    log->lines.push_back(message->text());
  }
  server_log *log;
};

class game_server_end : public krel_server_rpc_socket {
 public:
  game_server_end(std::shared_ptr<server_log> log, krk *key)
      : krel_server_rpc_socket(0, key, krel_rpc_role_server, record_status), log(log) {
    register_packet_handler(new version_handler(log.get()));
    register_packet_handler(new line_handler(log.get()));
  }
  ~game_server_end() override { log->destroyed = true; }
  static void record_status(krel_server_rpc_socket *socket, const char *, const char *failure) {
    game_server_end *self = static_cast<game_server_end *>(socket);
    if (!failure) {
      self->log->authenticated = true;
    } else {
      self->transport_failed(failure);
    }
  }
  void process_input() override {
    if (!log->mute) krel_server_rpc_socket::process_input();
  }
  void read_data() override {
    if (!log->hold) krel_server_rpc_socket::read_data();
  }
  // A mute server cannot see the answers to its own pings; it stays up so that the
  // client is the one that gives up.
  void keepalive_result(int32_t, int32_t, int32_t, int32_t, int32_t) override {}
  void do_transport_failed_close(const char *reason) override {
    log->closed = true;
    krel_server_rpc_socket::do_transport_failed_close(reason);
  }
  void do_delayed_close(const char *reason) override {
    log->closed = true;
    krel_server_rpc_socket::do_delayed_close(reason);
  }
  std::shared_ptr<server_log> log;
};

// A TCP socket bound to a free loopback port (listening when listens) in *fd; the
// port, or 0.
int loopback_port(int *fd, bool listens) {
  *fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (*fd < 0) return 0;
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(*fd, (sockaddr *)&address, sizeof address) != 0) return 0;
  if (listens && listen(*fd, 4) != 0) return 0;
  if (getsockname(*fd, (sockaddr *)&address, &length) != 0) return 0;
  return ntohs(address.sin_port);
}

constexpr int64_t start_useconds = 1700000000LL * 1000000;
constexpr char closed_text[] = "Connection to server closed.\n";
constexpr char lag_text[] = "Warning - network lag, unable contact server.  Retrying.";

std::string display(const char *text) {
  return std::string("write_main_display(") + text + ")";
}

class game_connection : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(keys, nullptr);
    ASSERT_EQ(krel_socket_list, nullptr);
    start_test_clock(start_useconds);
    listener = new krel_listening_socket(accept_connection, this);
    ASSERT_EQ(listener->open("127.0.0.1", 0), 1);
    setenv(krel_game_host_variable, "localhost", 1);
    use_port(listener->bound_port());
    previous_frame = krel_install_main_frame(&frame);
    // Known to the DNS cache, as after the client's first look-up: the tests below
    // that do not wait for a look-up find the socket started as the connect returns.
    struct sockaddr_in address;
    ASSERT_EQ(krel_dns_lookup_blocking("localhost", &address), krel_dns_found);
  }
  void TearDown() override {
    krel_install_main_frame(previous_frame);
    holder.socket = nullptr;
    close_all_sockets();
    krel_server_socket::run_destruct_chain();
    krel_test_clock_uninstall();
    unsetenv(krel_game_host_variable);
    unsetenv(krel_game_port_variable);
  }

  void use_port(int port) { setenv(krel_game_port_variable, std::to_string(port).c_str(), 1); }

  static krel_server_socket_writeable *accept_connection(void *user) {
    game_connection *self = static_cast<game_connection *>(user);
    self->server_logs.push_back(std::make_shared<server_log>());
    self->server = new game_server_end(self->server_logs.back(), self->server_key);
    return self->server;
  }

  // Connects with the frame's own operation and runs until both ends are
  // authenticated and the server has the version report.
  void connect_and_wait() {
    size_t before = server_logs.size();
    krel_mw_connect(&holder, 0);
    // At once when the key is held; a key that loads first starts it from a later pass.
    ASSERT_TRUE(run_until([&] { return holder.socket != nullptr; })) << all_calls();
    ASSERT_TRUE(run_until([&] {
      return server_logs.size() > before && server_logs.back()->authenticated && !server_logs.back()->versions.empty();
    })) << all_calls();
  }

  size_t count_call(const std::string &line) const { return ::count_call(services, line); }

  // The failure's status lines, then the one line of its cause, then the close.
  void expect_cause_after_status(const std::string &cause) {
    const std::vector<std::string> calls = services.calls();
    const auto at = [&](const std::string &call) {
      return std::find(calls.begin(), calls.end(), call) - calls.begin();
    };
    const auto status = at(display("Please check your network connection.\n"));
    const auto line = at(display(cause.c_str()));
    ASSERT_LT(line, (long)calls.size()) << all_calls();
    EXPECT_EQ(line, status + 1) << all_calls();
    EXPECT_LT(line, at(display(closed_text))) << all_calls();
    EXPECT_EQ(count_call(display(cause.c_str())), 1u);
  }
  std::string all_calls() const { return ::all_calls(services); }

  recording_services services;
  message_frame frame{services.main_frame()};
  krel_main_frame_services *previous_frame = nullptr;
  connection_holder holder;
  krel_listening_socket *listener = nullptr;
  krk *server_key = keys ? keys->server : nullptr;
  game_server_end *server = nullptr;
  std::vector<std::shared_ptr<server_log>> server_logs;
  report_recorder reports;
};

TEST_F(game_connection, connects_reports_2_then_4_sends_the_version_and_takes_every_channel) {
  log_capture log;
  connect_and_wait();
  std::string written = log.text();
  size_t two = written.find("got status 2.");
  size_t four = written.find("got status 4.");
  ASSERT_NE(two, std::string::npos) << written;
  ASSERT_NE(four, std::string::npos) << written;
  EXPECT_LT(two, four);
  EXPECT_EQ(written.find("got status 1."), std::string::npos) << written;
  EXPECT_EQ(count_call("reset_text_parser()"), 2u);
  EXPECT_EQ(count_call("command_line.switch_history(connected)"), 1u);
  EXPECT_TRUE(krel_mw_is_connected(&holder));

  const krel_client_rpc::version_info &version = server_logs.back()->versions.front();
  EXPECT_EQ(server_logs.back()->versions.size(), 1u);
  EXPECT_EQ(version.client_version(), "1.105-g64-rc1");
  EXPECT_EQ(version.client_uuid(), services.uuid());
  EXPECT_EQ(version.client_protocol(), "Wendle");

  // One message on each channel, with its fields.
  krel_client_rpc::text_block text;
  text.set_text(std::string("You see a \x1b[1mlamp\x1b[0m.\r\n\xff\xf9", 26));
  krel_client_rpc::generic_kv_event kv;
  kv.set_key("areaname");
  kv.set_kvalue("Old Harbour");
  kv.set_ivalue(-7);
  wendle_rpc::sky_and_time sky;
  sky.set_outdoors(1);
  sky.set_time_of_day(17);
  sky.set_printed_time_of_day_string("dusk");
  wendle_rpc::popup_window popup;
  popup.set_name("who");
  popup.set_display_name("Who is here");
  popup.set_columns(80);
  popup.set_rows(24);
  popup.set_command("who");
  wendle_rpc::button_configuration hint;
  hint.set_button_number(2);
  hint.set_display_string("Look");
  hint.set_action_string("look");
  hint.set_tt_string("Look around");
  wendle_rpc::button_configuration fkey;
  fkey.set_button_number(11);
  fkey.set_action_string("flee");
  wendle_rpc::hpbar_data hp;
  hp.set_hp(10);
  hp.set_hp_max(20);
  hp.set_mana(3);
  hp.set_mana_max(40);
  hp.set_move(50);
  hp.set_move_max(60);
  wendle_rpc::exp_to_level xp;
  for (uint32_t v : {90u, 10u, 55u, 4000000000u}) xp.add_progress(v);
  wendle_rpc::enemy_hp_data enemy;
  enemy.set_enemy_name("a rat");
  enemy.set_health_percent(42);
  wendle_rpc::icon_bar_data icons;
  icons.set_icon1(1);
  icons.set_icon6(6);
  krel_client_rpc::audio_playout_data sound;
  sound.set_short_clip_filename("door.ogg");
  krel_soundpack_rpc::music_playout_data music;
  music.set_channel_name("ambient");
  music.set_op(krel_soundpack_rpc::SOFT_START_PLAYOUT);
  music.set_fadein(500);
  music.set_filename("sea.ogg");
  krel_client_rpc::channel_send_data chat;
  chat.set_channel_name("gossip");
  chat.set_sent_message("~Rhello~n");
  wendle_rpc::room_terrain_metadata terrain;
  terrain.add_base_colors(0xff0000);
  terrain.add_shade_colors(7);
  terrain.add_highlight_colors(0xffffffffu);

  const std::vector<std::pair<const char *, const google::protobuf::MessageLite *>> sent = {
      {"text_block", &text},  {"kvp", &kv},
      {"skystate", &sky},     {"popup_window_create", &popup},
      {"hint", &hint},        {"fkey", &fkey},
      {"hpbar", &hp},         {"xp2l", &xp},
      {"enemyhp", &enemy},    {"iconbar", &icons},
      {"sound", &sound},      {"music", &music},
      {"channelsend", &chat}, {"room_terrain_metadata", &terrain}};
  ASSERT_EQ(sent.size(), (size_t)wendle_rpc_receive_channel_count);
  for (const auto &[service, message] : sent) ASSERT_EQ(server->interface.tx_send_packet(service, message), 1);
  ASSERT_TRUE(run_until([&] { return frame.messages.size() >= sent.size(); }));

  const std::vector<std::pair<std::string, std::string>> expected = {
      {"text_block", text.text()},
      {"kvp", "areaname|Old Harbour|-7"},
      {"skystate", sky.SerializeAsString()},
      {"popup_window_create", popup.SerializeAsString()},
      {"hint", hint.SerializeAsString()},
      {"fkey", fkey.SerializeAsString()},
      {"hpbar", hp.SerializeAsString()},
      {"xp2l", xp.SerializeAsString()},
      {"enemyhp", enemy.SerializeAsString()},
      {"iconbar", icons.SerializeAsString()},
      {"sound", sound.SerializeAsString()},
      {"music", music.SerializeAsString()},
      {"channelsend", chat.SerializeAsString()},
      {"room_terrain_metadata", terrain.SerializeAsString()},
  };
  EXPECT_EQ(frame.messages, expected);
}

TEST_F(game_connection, typed_lines_arrive_with_their_newline_and_a_long_line_is_cut_to_keep_it) {
  connect_and_wait();
  struct line_case {
    size_t length;
    size_t sent_length;  // without the newline
    size_t overflow_reports;
  };
  const line_case cases[] = {{4, 4, 0}, {5997, 5997, 0}, {5998, 5998, 1}, {5999, 5998, 1}, {20000, 5998, 1}};
  std::vector<std::string> expected;
  for (const line_case &c : cases) {
    SCOPED_TRACE(c.length);
    reports.clear();
    std::string line(c.length, 'x');
    line[0] = 'l';
    krel_mw_send_line(&holder, line.c_str());
    expected.push_back(line.substr(0, c.sent_length) + "\n");
    EXPECT_EQ(reports.count_containing("String Buffer overflow"), c.overflow_reports);
  }
  ASSERT_TRUE(run_until([&] { return server_logs.back()->lines.size() >= expected.size(); }));
  EXPECT_EQ(server_logs.back()->lines, expected);
}

TEST_F(game_connection, the_third_missed_keepalive_in_a_row_ends_the_connection_as_timed_out) {
  connect_and_wait();
  krel_mw_show_latency_report(&holder);
  EXPECT_EQ(count_call(display("Sorry, connection latency data not yet available.\n")), 1u);
  // The first ping leaves on the 30th tick; its answer comes 250 ms later on the test
  // clock, and the latency reaches the status bar and the report.
  server_logs.back()->mute = true;
  int seconds = 0;
  for (; seconds < 30; seconds++) one_second();
  krel_test_clock_advance(250000);
  server_logs.back()->mute = false;
  ASSERT_TRUE(run_until([&] { return count_call("set_status_latency(250)") == 1; })) << all_calls();
  krel_mw_show_latency_report(&holder);
  EXPECT_EQ(count_call(display("Observed latency:     250 ms     Recent average:     250 ms\n")), 1u) << all_calls();

  services.clear();
  server_logs.back()->mute = true;
  std::string warning = std::string("show_client_message(") + lag_text + ")";
  while (holder.socket && seconds < 400) {
    one_second();
    seconds++;
    if (count_call(warning) == 1 && holder.socket) {
      EXPECT_EQ(holder.socket->keepalive_misses, 1);
    }
  }
  EXPECT_EQ(holder.socket, nullptr) << all_calls();
  EXPECT_EQ(count_call(warning), 2u) << all_calls();
  EXPECT_EQ(count_call(display("Network connection timed out.")), 1u) << all_calls();
  EXPECT_EQ(count_call(display(closed_text)), 0u);
  EXPECT_EQ(count_call("hint_buttons.show_disconnected_buttons()"), 1u);
  krel_mw_show_latency_report(&holder);
  EXPECT_EQ(count_call(display("Sorry, you're not connected to any server.\n")), 1u);
}

// A server that completes TLS and then says nothing: the negotiation and the handshake
// have 30 seconds of the loop clock, then the attempt fails as a refused one. No ping
// goes out before authentication, so no lag warning comes meanwhile.
TEST_F(game_connection, a_server_silent_after_tls_fails_the_attempt_at_30_seconds_without_a_lag_warning) {
  report_state_guard report_state;
  krel_debug_level = 2;
  log_capture log;
  krel_mw_connect(&holder, 0);
  ASSERT_TRUE(run_until([&] { return !server_logs.empty(); })) << all_calls();
  server_logs.back()->hold = true;
  ASSERT_TRUE(run_until([&] { return log.text().find("got status 2.") != std::string::npos; })) << all_calls();
  const std::string warning = std::string("show_client_message(") + lag_text + ")";
  int seconds = 0;
  for (; seconds < rpc_socket::handshake_seconds - 1; seconds++) one_second();
  EXPECT_NE(holder.socket, nullptr) << all_calls();
  EXPECT_EQ(count_call(display("Unable to connect to remote server.\n")), 0u) << all_calls();
  one_second();
  seconds++;
  EXPECT_EQ(holder.socket, nullptr) << all_calls();
  EXPECT_EQ(seconds, 30);
  EXPECT_EQ(count_call(display("Unable to connect to remote server.\n")), 1u) << all_calls();
  EXPECT_EQ(count_call(display("Please check your network connection.\n")), 1u) << all_calls();
  EXPECT_EQ(count_call(display(closed_text)), 1u) << all_calls();
  EXPECT_EQ(count_call(display("Network connection timed out.")), 0u) << all_calls();
  EXPECT_EQ(count_call("command_line.switch_history(connected)"), 0u);
  // Long after the attempt ended, no warning of a ping queued before it.
  for (int i = 0; i < 60; i++) one_second();
  EXPECT_EQ(count_call(warning), 0u) << all_calls();
  std::string written = log.text();
  EXPECT_NE(written.find("got status 1."), std::string::npos) << written;
  EXPECT_NE(written.find("reported connect fail, reason 'negotiation and authentication timed out'"), std::string::npos)
      << written;
  EXPECT_FALSE(server_logs.back()->authenticated);
}

// A server that answers the negotiation line only after 29 seconds still logs the
// player in, and the deadline does not follow the connection into its session: two
// minutes later it is still up, its pings answered, without a warning.
TEST_F(game_connection, a_slow_handshake_within_30_seconds_logs_in_and_the_session_outlives_the_deadline) {
  krel_mw_connect(&holder, 0);
  ASSERT_TRUE(run_until([&] { return !server_logs.empty(); })) << all_calls();
  server_logs.back()->hold = true;
  for (int i = 0; i < rpc_socket::handshake_seconds - 1; i++) one_second();
  ASSERT_NE(holder.socket, nullptr) << all_calls();
  server_logs.back()->hold = false;
  ASSERT_TRUE(run_until([&] { return !server_logs.back()->versions.empty(); })) << all_calls();
  EXPECT_EQ(count_call("command_line.switch_history(connected)"), 1u) << all_calls();

  const std::string warning = std::string("show_client_message(") + lag_text + ")";
  for (int i = 0; i < 120; i++) one_second();
  EXPECT_TRUE(krel_mw_is_connected(&holder)) << all_calls();
  EXPECT_EQ(count_call(warning), 0u) << all_calls();
  EXPECT_EQ(count_call(display("Unable to connect to remote server.\n")), 0u) << all_calls();
  EXPECT_EQ(count_call(display(closed_text)), 0u) << all_calls();
  EXPECT_EQ(holder.socket->keepalive_misses, 0);
}

// Until its handshake has finished the socket asks the server nothing: no ping is
// queued, so none can time out and be shown as lag, however long the start takes.
TEST_F(game_connection, no_ping_is_queued_or_missed_before_the_connection_is_authenticated) {
  rpc_socket *socket = new rpc_socket(&frame, &holder, nullptr);
  holder.socket = socket;
  for (int second = 0; second < 100; second++) socket->tick_second();
  EXPECT_EQ(socket->interface.pending_transactions, nullptr);
  EXPECT_EQ(socket->keepalive_misses, 0);
  EXPECT_EQ(count_call(std::string("show_client_message(") + lag_text + ")"), 0u) << all_calls();
  EXPECT_EQ(holder.socket, socket);
}

TEST_F(game_connection, keepalive_misses_count_only_in_a_row) {
  rpc_socket *socket = new rpc_socket(&frame, &holder, nullptr);
  holder.socket = socket;
  // miss, success, miss, miss: the connection stays; one more miss ends it.
  const int32_t results[] = {1, 0, 1, 1};
  for (int32_t failed : results) socket->keepalive_result(failed, 25, 30, 40, 45);
  EXPECT_EQ(socket->keepalive_misses, 2);
  EXPECT_EQ(holder.socket, socket);
  EXPECT_EQ(count_call(std::string("show_client_message(") + lag_text + ")"), 3u);
  EXPECT_EQ(count_call("set_status_latency(25)"), 1u);
  socket->keepalive_result(1, 0, 0, 0, 0);
  EXPECT_EQ(holder.socket, nullptr);
  EXPECT_EQ(count_call(display("Network connection timed out.")), 1u);
  EXPECT_EQ(socket->disconnect_reason, nullptr);
}

TEST_F(game_connection, a_refused_authentication_shows_the_failure_and_the_disconnect) {
  server_key = keys->rogue.get();
  krel_mw_connect(&holder, 0);
  ASSERT_TRUE(run_until([&] { return holder.socket == nullptr; })) << all_calls();
  const std::vector<std::string> tail = {display("Unable to connect to remote server.\n"),
                                         display("Please check your network connection.\n")};
  EXPECT_EQ(count_call(tail[0]), 1u) << all_calls();
  EXPECT_EQ(count_call(tail[1]), 1u);
  EXPECT_EQ(count_call(display(closed_text)), 1u) << all_calls();
  EXPECT_EQ(count_call("command_line.switch_history(connected)"), 0u);
  EXPECT_FALSE(server_logs.empty() && server_logs.back()->authenticated);
  expect_cause_after_status(
      "Cause: the server's key was refused: it is not signed by this client's verification key.\n");
}

TEST_F(game_connection, a_server_certificate_from_another_authority_is_refused) {
  scratch_directory scratch;
  program_result made =
      run_program({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                   "-keyout", scratch.file("key.pem"), "-out", scratch.file("cert.pem"), "-subj", "/CN=localhost",
                   "-days", "30", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"});
  ASSERT_EQ(made.status, 0) << made.output;
  tls_test_server other;
  ASSERT_TRUE(other.start(scratch.file("cert.pem"), scratch.file("key.pem"))) << other.output();
  use_port(other.port());
  krel_mw_connect(&holder, 0);
  ASSERT_TRUE(run_until([&] { return holder.socket == nullptr; })) << all_calls();
  EXPECT_EQ(count_call(display("Unable to connect to remote server.\n")), 1u) << all_calls();
  EXPECT_EQ(count_call(display(closed_text)), 1u) << all_calls();
  EXPECT_EQ(count_call("command_line.switch_history(connected)"), 0u);
  // The verification's own words, as OpenSSL gives them.
  expect_cause_after_status("Cause: the server's certificate is not trusted: " +
                            std::string(X509_verify_cert_error_string(X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT)) +
                            ". The client trusts the system's authorities and the key directory's ca.pem.\n");
}

TEST_F(game_connection, a_closed_port_is_named_as_the_cause) {
  // A port that was just free: nothing listens there.
  int probe = -1;
  const int port = loopback_port(&probe, false);
  ASSERT_GT(port, 0);
  close(probe);
  use_port(port);
  krel_mw_connect(&holder, 0);
  ASSERT_TRUE(run_until([&] { return holder.socket == nullptr; })) << all_calls();
  expect_cause_after_status("Cause: the connection was refused by 127.0.0.1:" + std::to_string(port) +
                            " (no game server listens on that port).\n");
  EXPECT_EQ(count_call(display(closed_text)), 1u) << all_calls();
}

TEST_F(game_connection, a_server_that_never_answers_the_handshake_is_a_time_out) {
  // The kernel takes the connection into the backlog; nobody ever answers it.
  int silent = -1;
  const int port = loopback_port(&silent, true);
  ASSERT_GT(port, 0);
  use_port(port);
  krel_mw_connect(&holder, 0);
  ASSERT_NE(holder.socket, nullptr) << all_calls();
  for (int i = 0; i < 12 && holder.socket != nullptr; i++) {
    run_until([] { return false; }, std::chrono::milliseconds(50));
    one_second();
  }
  ASSERT_TRUE(run_until([&] { return holder.socket == nullptr; })) << all_calls();
  close(silent);
  const std::string endpoint = "127.0.0.1:" + std::to_string(port);
  const std::string secure = "Cause: time-out: " + endpoint + " did not complete the secure handshake.\n";
  const std::string any = "Cause: time-out: " + endpoint + " did not answer in time.\n";
  EXPECT_EQ(count_call(display(secure.c_str())) + count_call(display(any.c_str())), 1u) << all_calls();
}

TEST_F(game_connection, a_socket_closing_after_its_holder_is_gone_leaves_it_alone) {
  auto *own = new connection_holder;
  size_t before = server_logs.size();
  krel_mw_connect(own, 0);
  rpc_socket *socket = own->socket;
  ASSERT_NE(socket, nullptr) << all_calls();
  ASSERT_TRUE(run_until([&] { return server_logs.size() > before && server_logs.back()->authenticated; }))
      << all_calls();
  // The holder asks for a delayed close; the socket stays until it has run.
  delete own;
  services.clear();
  socket->transport_failed("reset during the delayed close");
  EXPECT_EQ(count_call(display(closed_text)), 0u) << all_calls();
}

TEST_F(game_connection, disconnect_closes_with_the_default_text_and_a_reconnect_gets_its_own_channels) {
  connect_and_wait();
  rpc_socket *first = holder.socket;
  services.clear();
  krel_mw_disconnect(&holder, "Bye.");
  EXPECT_EQ(holder.socket, nullptr);
  EXPECT_EQ(count_call(display(closed_text)), 1u) << all_calls();
  EXPECT_EQ(count_call(display("Bye.")), 0u);
  const std::vector<std::string> &reset_steps = window_reset_calls();
  ASSERT_GE(services.calls().size(), reset_steps.size());
  EXPECT_EQ(std::vector<std::string>(services.calls().begin(), services.calls().begin() + reset_steps.size()),
            reset_steps);
  EXPECT_EQ(services.calls().back(), "relayout()");
  EXPECT_EQ(count_call("audio.disable_and_flush()"), 1u);
  ASSERT_TRUE(run_until([&] { return server_logs.back()->destroyed; }));

  // Not connected: the given message is shown.
  krel_mw_disconnect(&holder, "Not now.");
  EXPECT_EQ(count_call(display("Not now.")), 1u);

  frame.messages.clear();
  connect_and_wait();
  EXPECT_NE(holder.socket, nullptr);
  EXPECT_EQ(server_logs.size(), 2u);
  EXPECT_EQ(server_logs.back()->versions.size(), 1u);
  wendle_rpc::hpbar_data hp;
  hp.set_hp(5);
  ASSERT_EQ(server->interface.tx_send_packet("hpbar", &hp), 1);
  ASSERT_TRUE(run_until([&] { return !frame.messages.empty(); }));
  EXPECT_EQ(frame.messages.front().first, "hpbar");
  (void)first;
}

// A socket that already left the holder and then fails must not show the disconnect
// again, nor close the connection that the holder meanwhile refers to.
TEST_F(game_connection, a_late_failure_of_an_old_socket_leaves_the_new_connection_alone) {
  connect_and_wait();
  rpc_socket *old_socket = holder.socket;
  // Kept alive while the test still calls it.
  old_socket->reference_count++;
  krel_mw_disconnect(&holder, nullptr);
  krel_mw_connect(&holder, 0);
  rpc_socket *new_socket = holder.socket;
  ASSERT_NE(new_socket, nullptr);
  ASSERT_NE(new_socket, old_socket);
  old_socket->transport_failed("late failure");
  EXPECT_EQ(holder.socket, new_socket);
  EXPECT_EQ(count_call(display(closed_text)), 1u) << all_calls();
  ASSERT_TRUE(run_until([&] { return server_logs.size() == 2 && !server_logs.back()->versions.empty(); }))
      << all_calls();
  EXPECT_TRUE(krel_mw_is_connected(&holder));
  old_socket->decrement_reference_count();
}

// The server's last words, its log-off event and its close come in one burst, which
// the client reads in one pass: the words and the event reach the frame before the
// close is shown.
TEST_F(game_connection, the_last_words_before_a_close_reach_the_frame_before_the_close) {
  connect_and_wait();
  std::vector<std::string> order;
  frame.on_message = [&](const std::string &name) {
    order.push_back(name + (count_call(display(closed_text)) ? " after the close" : ""));
  };
  krel_client_rpc::text_block words;
  words.set_text("Farewell!\r\n");
  krel_client_rpc::generic_kv_event logoff;
  logoff.set_key("event");
  logoff.set_kvalue("logoff");
  ASSERT_EQ(server->interface.tx_send_packet("text_block", &words), 1);
  ASSERT_EQ(server->interface.tx_send_packet("kvp", &logoff), 1);
  server->close_delayed("quit");
  ASSERT_TRUE(run_until([&] { return holder.socket == nullptr; })) << all_calls();
  EXPECT_EQ(order, (std::vector<std::string>{"text_block", "kvp"}));
  EXPECT_EQ(count_call(display(closed_text)), 1u) << all_calls();
}

TEST_F(game_connection, a_start_that_fails_at_once_leaves_the_holder_free_for_the_next_connect) {
  krel_mw_connect(&holder, 70000);
  EXPECT_EQ(holder.socket, nullptr);
  EXPECT_EQ(count_call(display("Unable to look up address for game server.")), 1u) << all_calls();
  connect_and_wait();
  EXPECT_TRUE(krel_mw_is_connected(&holder));
}

TEST_F(game_connection, a_connect_while_one_is_under_way_is_refused_and_the_first_goes_on) {
  krel_mw_connect(&holder, 0);
  rpc_socket *first = holder.socket;
  ASSERT_NE(first, nullptr);
  services.clear();
  krel_mw_connect(&holder, 0);
  EXPECT_EQ(holder.socket, first);
  // One line says why, and the window keeps its connecting state.
  EXPECT_EQ(
      services.calls(),
      std::vector<std::string>{"show_client_message(A connection to the server is already being made; please wait.)"});
  ASSERT_TRUE(run_until([&] { return !server_logs.empty() && !server_logs.back()->versions.empty(); }));
  EXPECT_EQ(server_logs.size(), 1u);
  EXPECT_TRUE(krel_mw_is_connected(&holder));
  EXPECT_EQ(count_call("set_login_state(0)"), 0u) << all_calls();
}

// The game host's name looked up through a resolver of the test's, which answers only
// when the test lets it: a name server that went silent.
class game_connection_lookup : public game_connection {
 protected:
  void SetUp() override {
    game_connection::SetUp();
    previous_resolver = krel_dns_set_resolver(fake_resolver::resolve);
    resolver.hold(host);
    setenv(krel_game_host_variable, host.c_str(), 1);
  }
  void TearDown() override {
    resolver.release_all();
    threads.wait_all_ended();
    krel_dns_set_resolver(previous_resolver);
    game_connection::TearDown();
  }

  // Loop passes through a second of the test clock -> the longest pass, in real time.
  std::chrono::steady_clock::duration second_of_passes() {
    std::chrono::steady_clock::duration longest{};
    krel_test_clock_advance(1000000);
    for (int i = 0; i < 10; i++) {
      const auto before = std::chrono::steady_clock::now();
      krel_main_loop_iteration();
      longest = std::max(longest, std::chrono::steady_clock::now() - before);
      poll(nullptr, 0, 1);
    }
    return longest;
  }
  // The look-up's whole bound but its last second -> the longest pass.
  std::chrono::steady_clock::duration passes_within_the_bound() {
    std::chrono::steady_clock::duration longest{};
    for (int second = 1; second < krel_dns_wait_seconds; second++) longest = std::max(longest, second_of_passes());
    return longest;
  }

  const std::string host =
      std::string("game.") + testing::UnitTest::GetInstance()->current_test_info()->name() + ".test";
  const std::string failure = display("Unable to look up address for game server.");
  fake_resolver resolver;
  counted_threads threads;
  krel_dns_resolver_fn previous_resolver = nullptr;
};

// The look-up runs beside the loop: its passes stay short, a second "connect" is told
// to wait, and the attempt fails with the look-up's text once the bound has run out.
// The next "connect" waits for the look-up still running, within the same bound.
TEST_F(game_connection_lookup, a_silent_name_server_holds_neither_the_loop_nor_the_next_connect) {
  krel_mw_connect(&holder, 0);
  resolver.wait_until_held(host);
  EXPECT_NE(resolver.last_caller(host), std::this_thread::get_id());
  EXPECT_EQ(count_call(display("Connecting to server...\n")), 1u) << all_calls();
  EXPECT_EQ(holder.socket, nullptr);
  EXPECT_TRUE(krel_mw_is_connecting(&holder));
  EXPECT_FALSE(krel_main_loop_at_rest());

  services.clear();
  krel_mw_connect(&holder, 0);
  EXPECT_EQ(
      services.calls(),
      std::vector<std::string>{"show_client_message(A connection to the server is already being made; please wait.)"});

  for (int attempt = 1; attempt <= 2; attempt++) {
    services.clear();
    EXPECT_LT(passes_within_the_bound(), std::chrono::seconds(2)) << "attempt " << attempt;
    EXPECT_EQ(count_call(failure), 0u) << "attempt " << attempt << ": failed before its bound";
    second_of_passes();
    EXPECT_EQ(count_call(failure), 1u) << "attempt " << attempt << ": " << all_calls();
    EXPECT_EQ(count_call("set_login_state(0)"), 1u);
    EXPECT_FALSE(krel_mw_is_connecting(&holder));
    EXPECT_TRUE(krel_main_loop_at_rest());
    if (attempt == 1) krel_mw_connect(&holder, 0);
  }
  EXPECT_EQ(resolver.calls(host), 1) << "the look-up still running was waited for again";
  EXPECT_TRUE(server_logs.empty());
}

// A name server that answers late: the connection goes on from the pass that sees the
// answer, to the address it gave.
TEST_F(game_connection_lookup, a_late_answer_goes_on_to_connect) {
  resolver.answer(host, "127.0.0.1");
  krel_mw_connect(&holder, 0);
  resolver.wait_until_held(host);
  second_of_passes();
  EXPECT_TRUE(server_logs.empty());
  resolver.release(host);
  ASSERT_TRUE(run_until([&] { return !server_logs.empty(); })) << all_calls();
  EXPECT_EQ(count_call(failure), 0u) << all_calls();
}

// "//disconnect" (and File / Disconnect) while the name is looked up ends the attempt at
// once with its text; the answer that comes later starts nothing.
TEST_F(game_connection_lookup, a_disconnect_during_the_look_up_ends_the_attempt_and_the_answer_starts_nothing) {
  resolver.answer(host, "127.0.0.1");
  krel_mw_connect(&holder, 0);
  resolver.wait_until_held(host);
  services.clear();
  krel_mw_disconnect(&holder, "Disconnecting.");
  EXPECT_EQ(count_call(display("Disconnecting.")), 1u) << all_calls();
  EXPECT_FALSE(krel_mw_is_connecting(&holder));
  EXPECT_FALSE(krel_dns_waits_pending());
  resolver.release(host);
  threads.wait_all_ended();
  for (int i = 0; i < 20; i++) second_of_passes();
  EXPECT_EQ(holder.socket, nullptr);
  EXPECT_TRUE(server_logs.empty());
  EXPECT_EQ(count_call(failure), 0u) << all_calls();
}

// A name server that answers at once, with no address: the name does not resolve, or a
// DNS-level blocker answers 0.0.0.0, which as a destination is this machine, where the
// game server listens. Either attempt fails with the look-up's words and reaches no
// server.
TEST_F(game_connection_lookup, a_name_without_an_address_fails_the_attempt_and_reaches_no_server) {
  struct answer_case {
    const char *name;
    const char *answer;  // null: the name does not resolve
  };
  const answer_case cases[] = {{"unknown", nullptr}, {"blocked", "0.0.0.0"}};
  for (const answer_case &c : cases) {
    SCOPED_TRACE(c.name);
    // Names of their own: the DNS cache keeps what it learnt of a name.
    const std::string name = std::string(c.name) + "." + host;
    if (c.answer != nullptr) {
      resolver.answer(name, c.answer);
    } else {
      resolver.fail(name);
    }
    setenv(krel_game_host_variable, name.c_str(), 1);
    services.clear();
    krel_mw_connect(&holder, 0);
    ASSERT_TRUE(run_until([&] { return !krel_mw_is_connecting(&holder); })) << all_calls();
    EXPECT_EQ(count_call(failure), 1u) << all_calls();
    EXPECT_EQ(count_call("set_login_state(0)"), 1u) << all_calls();
    EXPECT_EQ(holder.socket, nullptr);
    EXPECT_EQ(resolver.calls(name), 1);
  }
  for (int i = 0; i < 20; i++) krel_main_loop_iteration();
  EXPECT_TRUE(server_logs.empty());
}

TEST_F(game_connection, without_a_key_set_the_player_is_told_and_nothing_connects) {
  scratch_directory empty;
  setenv(krel_key_directory_variable, empty.path().c_str(), 1);
  rpc_key_forget();
  krel_mw_connect(&holder, 0);
  // The key set is read on a thread of its own: the refusal comes from a later pass.
  ASSERT_TRUE(run_until([&] { return !krel_mw_is_connecting(&holder); })) << all_calls();
  setenv(krel_key_directory_variable, keys->directory.c_str(), 1);
  EXPECT_EQ(holder.socket, nullptr);
  bool told = false;
  for (const std::string &call : services.calls()) {
    told |= call.rfind("write_main_display(Unable to load the client key set: ", 0) == 0;
  }
  EXPECT_TRUE(told) << all_calls();
  for (int i = 0; i < 20; i++) krel_main_loop_iteration();
  EXPECT_TRUE(server_logs.empty());
  // With the key set back the next connect goes through.
  connect_and_wait();
}

TEST_F(game_connection, the_game_endpoint_comes_from_the_environment_or_the_defaults) {
  unsetenv(krel_game_host_variable);
  unsetenv(krel_game_port_variable);
  EXPECT_STREQ(krel_game_server_host(), "localhost");
  EXPECT_EQ(krel_game_server_port(), 3103);
  const std::pair<const char *, int32_t> ports[] = {
      {"4000", 4000}, {"0", 3103}, {"65536", 3103}, {"12x", 3103}, {"", 3103}};
  for (const auto &[text, port] : ports) {
    setenv(krel_game_port_variable, text, 1);
    EXPECT_EQ(krel_game_server_port(), port) << text;
  }
  setenv(krel_game_host_variable, "game.example", 1);
  EXPECT_STREQ(krel_game_server_host(), "game.example");
}

}  // namespace
