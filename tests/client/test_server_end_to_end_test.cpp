// The client core against the local test server program: the program plays a
// scenario (or its demonstration world) over TLS on 127.0.0.1, and the client
// connects to it through the connection holder, with the recording main frame and the
// main loop on the test clock. Shown here: statuses 2 then 4, the version report as
// the server received it, one message on each of the fourteen channels reaching the
// frame with its fields, typed lines with their newline (a long one cut), disconnect
// and reconnect, keep-alive misses with the lag warning and the time-out while the
// program leaves pings unanswered, a flood of text blocks arriving whole, and the
// refusals: a server with a foreign certificate, one whose RPC keys come from another
// key set (it refuses our client key first, so the client sees only the close), and
// one that accepts us but signs with a key we do not trust (the client refuses it
// itself and shows the failed connection), and one silent after TLS, which the client
// gives up on after 30 seconds of its clock.

#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "client/connection_holder.h"
#include "client/connection_life.h"
#include "client/krel_soundpack_rpc.pb.h"
#include "client/main_frame_services.h"
#include "client/receive_channels.h"
#include "client/rpc_socket.h"
#include "client/wendle_rpc_messages.pb.h"
#include "krel_mud/client_interface/kci_rpc_base.pb.h"
#include "message_frame.h"
#include "net/dns_cache.h"
#include "net/main_loop.h"
#include "net/server_socket.h"
#include "recorded_calls.h"
#include "runtime/clock.h"
#include "runtime/key_directory.h"
#include "runtime/loop_clock.h"
#include "runtime/report.h"
#include "runtime/string_buffer.h"
#include "runtime/test_clock.h"
#include "runtime/verification_key.h"
#include "support/channel_message_cases.h"
#include "support/held_client_key.h"
#include "support/log_capture.h"
#include "support/loopback.h"
#include "support/main_loop_steps.h"
#include "support/peer_program.h"
#include "support/recording_services.h"
#include "support/run_program.h"
#include "support/scratch_directory.h"
#include "support/test_server_program.h"

namespace {

std::string key_set;

class end_to_end_environment : public testing::Environment {
 public:
  void SetUp() override {
    use_shared_key_set(&key_set);
    ASSERT_NE(hold_client_key(), nullptr);
  }
  void TearDown() override {
    rpc_key_forget();
    krel_builtin_verification_key_free();
  }
};
const testing::Environment *const environment = testing::AddGlobalTestEnvironment(new end_to_end_environment);

// What the frame gets of a channel's message: the text of a text block, the triple of
// a key-value event, the bytes of every other message.
std::string frame_record(const channel_case &c) {
  const std::string bytes = c.expected();
  if (std::string(c.service) == "text_block") {
    krel_client_rpc::text_block text;
    EXPECT_TRUE(text.ParseFromString(bytes));
    return text.text();
  }
  if (std::string(c.service) == "kvp") {
    krel_client_rpc::generic_kv_event event;
    EXPECT_TRUE(event.ParseFromString(bytes));
    return event.key() + "|" + event.kvalue() + "|" + std::to_string(event.ivalue());
  }
  return bytes;
}

constexpr int64_t start_useconds = 1700000000LL * 1000000;
constexpr char closed_text[] = "Connection to server closed.\n";
constexpr char lag_text[] = "Warning - network lag, unable contact server.  Retrying.";

std::string display(const char *text) {
  return std::string("write_main_display(") + text + ")";
}

// A key directory of links to the shared set's files, except those named in
// replaced, which the caller puts in.
void link_key_set(const std::string &from, const std::string &to, const std::vector<std::string> &replaced) {
  DIR *directory = opendir(from.c_str());
  ASSERT_NE(directory, nullptr) << from;
  while (struct dirent *entry = readdir(directory)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool skip = false;
    for (const std::string &r : replaced) skip |= r == name;
    if (skip) continue;
    ASSERT_EQ(symlink((from + "/" + name).c_str(), (to + "/" + name).c_str()), 0) << name;
  }
  closedir(directory);
}

class test_server_end_to_end : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(key_set.empty());
    ASSERT_EQ(krel_socket_list, nullptr);
    start_test_clock(start_useconds);
    setenv(krel_game_host_variable, "localhost", 1);
    previous_frame = krel_install_main_frame(&frame);
    // Known to the DNS cache, as after the client's first look-up: the socket starts as
    // the connect returns.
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
  }

  // Starts the program with the key directory keys, the further options and the
  // scenario text (none: the demonstration world) -> whether it came up listening.
  bool start(const std::string &keys, const char *scenario_text, const std::vector<std::string> &options = {}) {
    return start_test_server(&server, scratch, keys, scenario_text, options);
  }

  // Main-loop iterations until done() holds; the limit is real time, generous for a
  // loaded machine.
  bool run_until(const std::function<bool()> &done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    return ::run_until(done, limit);
  }

  bool authenticated() const { return count_call("command_line.switch_history(connected)") > 0; }

  size_t count_call(const std::string &line) const { return ::count_call(services, line); }
  std::string all_calls() const { return ::all_calls(services); }

  scratch_directory scratch;
  peer_program server{"PORT ", std::chrono::seconds(120)};
  recording_services services;
  message_frame frame{services.main_frame()};
  krel_main_frame_services *previous_frame = nullptr;
  connection_holder holder;
};

TEST_F(test_server_end_to_end, connects_with_2_then_4_reports_its_version_and_takes_every_channel) {
  report_state_guard report_state;
  krel_debug_level = 2;
  log_capture log;
  std::string scenario =
      "timeout 60\nexpect version client_version=1.105-g64-rc1 client_uuid=" + std::string(services.uuid()) +
      " client_protocol=Wendle\n";
  for (const channel_case &c : channel_cases()) scenario += std::string(c.line) + "\n";
  scenario += "close\n";
  ASSERT_TRUE(start(key_set, scenario.c_str())) << server.output();

  krel_mw_connect(&holder, server.port());
  ASSERT_NE(holder.socket, nullptr) << all_calls();
  // The scenario closes the connection after its last message.
  ASSERT_TRUE(run_until([&] { return frame.messages.size() >= channel_cases().size() && holder.socket == nullptr; }))
      << all_calls() << server.output();
  EXPECT_EQ(server.wait(), 0) << server.output();

  std::string written = log.text();
  size_t two = written.find("got status 2.");
  size_t four = written.find("got status 4.");
  ASSERT_NE(two, std::string::npos) << written;
  ASSERT_NE(four, std::string::npos) << written;
  EXPECT_LT(two, four);
  EXPECT_EQ(written.find("got status 1."), std::string::npos) << written;
  EXPECT_EQ(written.find("got status 3."), std::string::npos) << written;

  const std::string &out = server.output();
  EXPECT_NE(out.find("RECV version client_version=\"1.105-g64-rc1\" client_uuid=\"" + std::string(services.uuid()) +
                     "\" client_protocol=\"Wendle\""),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("DONE"), std::string::npos) << out;

  ASSERT_EQ(channel_cases().size(), (size_t)wendle_rpc_receive_channel_count);
  ASSERT_EQ(frame.messages.size(), channel_cases().size());
  for (size_t i = 0; i < channel_cases().size(); i++) {
    SCOPED_TRACE(channel_cases()[i].service);
    EXPECT_EQ(frame.messages[i].first, channel_cases()[i].service);
    EXPECT_EQ(frame.messages[i].second, frame_record(channel_cases()[i]));
  }
  // The server's close reaches the player as the default disconnect text.
  EXPECT_EQ(count_call(display(closed_text)), 1u) << all_calls();
}

TEST_F(test_server_end_to_end, typed_lines_arrive_with_their_newline_and_a_long_line_is_cut) {
  struct line_case {
    std::string typed;
    std::string expectation;  // the scenario's expectation of the line, line end removed
    std::string logged;       // what the server logs of it
  };
  const std::string long_line = "l" + std::string(19999, 'x');
  const std::vector<line_case> cases = {
      {"look", "expect line look", "RECV line \"look\\n\""},
      {"say caf\xc3\xa9 au lait", "expect line \"say caf\\xc3\\xa9 au lait\"",
       "RECV line \"say caf\\xc3\\xa9 au lait\\n\""},
      {"", "expect line \"\"", "RECV line \"\\n\""},
      // Cut to the longest line that still keeps its newline: 5998 bytes and "\n".
      {long_line, "expect line", "RECV line \"l" + std::string(4095, 'x') + "\"... (5999 bytes)"},
      // Nothing of the long line spills over into the next one.
      {"north", "expect line north", "RECV line \"north\\n\""},
  };
  std::string scenario = "timeout 60\nexpect version\n";
  for (const line_case &c : cases) scenario += c.expectation + "\n";
  ASSERT_TRUE(start(key_set, scenario.c_str())) << server.output();

  krel_mw_connect(&holder, server.port());
  ASSERT_TRUE(run_until([&] { return authenticated(); })) << all_calls() << server.output();
  for (const line_case &c : cases) krel_mw_send_line(&holder, c.typed.c_str());
  ASSERT_TRUE(run_until([&] { return holder.socket == nullptr; })) << all_calls() << server.output();
  EXPECT_EQ(server.wait(), 0) << server.output();
  for (const line_case &c : cases) {
    SCOPED_TRACE(c.expectation);
    EXPECT_NE(server.output().find(c.logged), std::string::npos) << server.output();
  }
}

TEST_F(test_server_end_to_end, a_disconnect_closes_the_connection_and_a_reconnect_plays_again) {
  // The demonstration world serves one client after another.
  ASSERT_TRUE(start(key_set, nullptr)) << server.output();
  auto has_text = [&](const std::string &part) {
    for (const auto &[channel, bytes] : frame.messages) {
      if (channel == "text_block" && bytes.find(part) != std::string::npos) return true;
    }
    return false;
  };
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    services.clear();
    frame.messages.clear();
    krel_mw_connect(&holder, server.port());
    ASSERT_NE(holder.socket, nullptr) << all_calls();
    ASSERT_TRUE(run_until([&] { return authenticated() && has_text("name do you wish"); }))
        << all_calls() << server.output();
    krel_mw_send_line(&holder, round == 0 ? "tester" : "again");
    ASSERT_TRUE(run_until([&] { return has_text("Password"); })) << all_calls() << server.output();

    krel_mw_disconnect(&holder, "Bye.");
    EXPECT_EQ(holder.socket, nullptr);
    EXPECT_EQ(count_call(display(closed_text)), 1u) << all_calls();
    EXPECT_EQ(count_call("command_line.switch_history(disconnected)"), 1u) << all_calls();
    EXPECT_FALSE(krel_mw_is_connected(&holder));
    // The delayed close runs to its end before the next round.
    ASSERT_TRUE(run_until([] { return krel_socket_list == nullptr; })) << all_calls();
  }
  server.stop();
  const std::string &out = server.output();
  EXPECT_NE(out.find("RECV line \"tester\\n\""), std::string::npos) << out;
  EXPECT_NE(out.find("RECV line \"again\\n\""), std::string::npos) << out;
  size_t connected = 0;
  for (size_t at = out.find("CONNECTED "); at != std::string::npos; at = out.find("CONNECTED ", at + 1)) connected++;
  EXPECT_EQ(connected, 2u) << out;
}

// The program stops answering pings, answers them again, and stops for good; the
// client's clock runs on the test clock, so its pings and their time-outs come without
// sleeping. The scenario confirms each change with a text, for which the client waits.
TEST_F(test_server_end_to_end, unanswered_pings_warn_twice_and_the_third_miss_in_a_row_times_the_connection_out) {
  ASSERT_TRUE(start(key_set,
                    "timeout 120\n"
                    "expect version\n"
                    "pings off\n"
                    "text \"pings off\\r\\n\"\n"
                    "expect line lagging\n"
                    "pings on\n"
                    "text \"pings on\\r\\n\"\n"
                    "expect line again\n"
                    "pings off\n"
                    "text \"pings off again\\r\\n\"\n"
                    "expect close\n"))
      << server.output();
  auto has_text = [&](const std::string &text) {
    for (const auto &[channel, bytes] : frame.messages) {
      if (channel == "text_block" && bytes == text) return true;
    }
    return false;
  };
  const std::string warning = std::string("show_client_message(") + lag_text + ")";
  std::vector<int32_t> misses;  // the socket's count of misses in a row, at each change
  int seconds = 0;
  // One second of the client's clock. A ping that the server answers is answered
  // 250 ms later on that clock: the tick queues it, the next iteration sends it.
  auto tick = [&](bool answered) {
    krel_test_clock_advance(1000000);
    seconds++;
    krel_main_loop_iteration();
    if (answered && holder.socket && holder.socket->interface.pending_transactions) {
      krel_test_clock_advance(250000);
      ASSERT_TRUE(run_until([&] { return !holder.socket || !holder.socket->interface.pending_transactions; }))
          << all_calls() << server.output();
    }
    for (int i = 0; i < 5; i++) krel_main_loop_iteration();
    if (holder.socket && (misses.empty() || misses.back() != holder.socket->keepalive_misses)) {
      misses.push_back(holder.socket->keepalive_misses);
    }
  };

  krel_mw_connect(&holder, server.port());
  ASSERT_TRUE(run_until([&] { return has_text("pings off\r\n"); })) << all_calls() << server.output();
  // The first ping leaves on the 30th second and times out 15 seconds later.
  while (count_call(warning) == 0 && seconds < 100) tick(false);
  EXPECT_EQ(seconds, 45) << all_calls();
  EXPECT_EQ(count_call(warning), 1u) << all_calls();

  krel_mw_send_line(&holder, "lagging");
  ASSERT_TRUE(run_until([&] { return has_text("pings on\r\n"); })) << all_calls() << server.output();
  while (count_call("set_status_latency(250)") == 0 && seconds < 200) {
    tick(true);
    if (HasFatalFailure()) return;
  }
  EXPECT_EQ(count_call("set_status_latency(250)"), 1u) << all_calls();

  krel_mw_send_line(&holder, "again");
  ASSERT_TRUE(run_until([&] { return has_text("pings off again\r\n"); })) << all_calls() << server.output();
  while (holder.socket && seconds < 400) tick(false);
  EXPECT_EQ(holder.socket, nullptr) << all_calls();
  // A success between the misses starts the count again: 1, then 0, then 1 and 2;
  // the third miss in a row closes the connection.
  EXPECT_EQ(misses, (std::vector<int32_t>{0, 1, 0, 1, 2})) << all_calls();
  EXPECT_EQ(count_call(warning), 3u) << all_calls();
  EXPECT_EQ(count_call(display("Network connection timed out.")), 1u) << all_calls();
  EXPECT_EQ(count_call(display(closed_text)), 0u) << all_calls();

  ASSERT_TRUE(run_until([] { return krel_socket_list == nullptr; })) << all_calls();
  EXPECT_EQ(server.wait(), 0) << server.output();
  const std::string &out = server.output();
  size_t dropped = 0;
  for (size_t at = out.find("DROP ping"); at != std::string::npos; at = out.find("DROP ping", at + 1)) dropped++;
  EXPECT_EQ(dropped, 4u) << out;
  EXPECT_NE(out.find("DONE"), std::string::npos) << out;
}

// The program completes TLS and then answers nothing, not even the negotiation line.
// On the client's clock the attempt ends at 30 seconds as a refused one, without a lag
// warning; the program sees the client close, which its scenario expects.
TEST_F(test_server_end_to_end, a_server_silent_after_tls_fails_the_attempt_at_30_seconds_without_a_lag_warning) {
  report_state_guard report_state;
  krel_debug_level = 2;
  log_capture log;
  ASSERT_TRUE(start(key_set, "silent\nexpect close within 600\n")) << server.output();
  krel_mw_connect(&holder, server.port());
  ASSERT_NE(holder.socket, nullptr) << all_calls();
  ASSERT_TRUE(run_until([&] { return log.text().find("got status 2.") != std::string::npos; }))
      << all_calls() << server.output();
  int seconds = 0;
  while (holder.socket && seconds < 200) {
    one_second();
    seconds++;
  }
  EXPECT_EQ(seconds, 30) << all_calls();
  EXPECT_EQ(count_call(display("Unable to connect to remote server.\n")), 1u) << all_calls();
  EXPECT_EQ(count_call(display("Please check your network connection.\n")), 1u) << all_calls();
  EXPECT_EQ(count_call(display(closed_text)), 1u) << all_calls();
  EXPECT_EQ(count_call(std::string("show_client_message(") + lag_text + ")"), 0u) << all_calls();
  EXPECT_EQ(count_call(display("Network connection timed out.")), 0u) << all_calls();
  EXPECT_FALSE(authenticated()) << all_calls();
  std::string written = log.text();
  EXPECT_EQ(written.find("got status 4."), std::string::npos) << written;
  EXPECT_LT(written.find("got status 2."), written.find("got status 1.")) << written;

  ASSERT_TRUE(run_until([] { return krel_socket_list == nullptr; })) << all_calls();
  EXPECT_EQ(server.wait(), 0) << server.output();
  const std::string &out = server.output();
  EXPECT_NE(out.find("SILENT after TLS"), std::string::npos) << out;
  EXPECT_NE(out.find("ACCEPTED TLS, nothing more is answered"), std::string::npos) << out;
  // The client's negotiation line came and went unanswered.
  EXPECT_NE(out.find("DROP "), std::string::npos) << out;
  EXPECT_EQ(out.find("CONNECTED"), std::string::npos) << out;
  EXPECT_NE(out.find("DONE"), std::string::npos) << out;
}

// The steps of a log-in at which a silent host can hold it, and the host that holds it
// there: a listener whose accept queue is full (the kernel drops the connect's SYN, so
// TCP never completes), one that takes the connection into its backlog and never reads
// (TLS never completes), and the program's silent scenario (TLS done, the negotiation
// never answered).
enum class held_step { tcp, tls, negotiation };

// A loopback listener that never accepts; full: its accept queue already holds a
// connection, so no further one completes.
struct held_listener {
  int fd = -1;
  int filler = -1;
  int port = 0;
  bool open(bool full) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, (sockaddr *)&address, sizeof address) != 0 || listen(fd, full ? 0 : 8) != 0) return false;
    if (getsockname(fd, (sockaddr *)&address, &length) != 0) return false;
    port = ntohs(address.sin_port);
    // A backlog of 0 holds one connection: this one.
    if (full) filler = connect_loopback(port);
    return !full || filler >= 0;
  }
  ~held_listener() {
    if (filler >= 0) close(filler);
    if (fd >= 0) close(fd);
  }
};

bool in_socket_list(const void *socket) {
  for (krel_server_socket *s = krel_socket_list; s; s = s->next) {
    if (s == socket) return true;
  }
  return false;
}

// What ends the held attempt: the player's "//disconnect", or the wall clock stepped an
// hour back or forward two seconds after the host took the connection.
enum class held_end { disconnect, wall_back, wall_forward };

struct held_row {
  held_step step;
  held_end end;
  // Seconds of the clock from the connect to the attempt's own end: 10 for the connect,
  // 10 for the TLS handshake once TCP is up, 30 for the negotiation once TLS is up (on
  // loopback each step before the held one completes at once).
  int bound;
  // The disconnect block's text: the attempt's own while TCP or TLS runs, the closed
  // connection's once TLS is up.
  const char *disconnect_text;
};

constexpr int64_t hour_useconds = 3600LL * 1000000;

// A log-in held by a silent host at each step ends at once on "//disconnect" and
// within its bound whatever the wall clock does (a step back would hold it for the
// step, a step forward would fail it at once); the window shows the disconnected state
// once, nothing of the dropped attempt reaches it later, and the next connect logs in.
TEST_F(test_server_end_to_end, a_held_log_in_ends_on_disconnect_and_at_its_bound_whatever_the_wall_clock_does) {
  ASSERT_TRUE(start(key_set, nullptr)) << server.output();
  const held_row rows[] = {
      {held_step::tcp, held_end::disconnect, 10, "Disconnecting."},
      {held_step::tcp, held_end::wall_back, 10, closed_text},
      {held_step::tcp, held_end::wall_forward, 10, closed_text},
      {held_step::tls, held_end::disconnect, 10, "Disconnecting."},
      {held_step::tls, held_end::wall_back, 10, closed_text},
      {held_step::tls, held_end::wall_forward, 10, closed_text},
      {held_step::negotiation, held_end::disconnect, 30, closed_text},
      {held_step::negotiation, held_end::wall_back, 30, closed_text},
      {held_step::negotiation, held_end::wall_forward, 30, closed_text},
  };
  const std::string failed = display("Unable to connect to remote server.\n");
  const std::string reset = "hint_buttons.show_disconnected_buttons()";
  for (const held_row &row : rows) {
    SCOPED_TRACE("step " + std::to_string((int)row.step) + " end " + std::to_string((int)row.end));
    services.clear();
    held_listener listener;
    peer_program silent{"PORT ", std::chrono::seconds(120)};
    int port = 0;
    if (row.step == held_step::negotiation) {
      ASSERT_TRUE(start_test_server(&silent, scratch, key_set, "silent\nexpect close within 600\n")) << silent.output();
      port = silent.port();
    } else {
      ASSERT_TRUE(listener.open(row.step == held_step::tcp));
      port = listener.port;
    }
    krel_mw_connect(&holder, port);
    rpc_socket *attempt = holder.socket;
    ASSERT_NE(attempt, nullptr) << all_calls();
    const int32_t held_state = row.step == held_step::tcp   ? KREL_SOCKET_CONNECTING
                               : row.step == held_step::tls ? KREL_SOCKET_SSL_CONNECTING
                                                            : KREL_SOCKET_CONNECTED;
    ASSERT_TRUE(run_until([&] { return holder.socket && holder.socket->get_connection_state() == held_state; }))
        << all_calls();
    // The host holds it there.
    ::run_until([] { return false; }, std::chrono::milliseconds(100));
    ASSERT_EQ(holder.socket, attempt);
    ASSERT_EQ(attempt->get_connection_state(), held_state);
    int seconds = 0;
    for (; seconds < 2; seconds++) one_second();

    if (row.end == held_end::disconnect) {
      krel_mw_disconnect(&holder, "Disconnecting.");
      EXPECT_EQ(holder.socket, nullptr) << all_calls();
      // Gone within the loop passes of the same second.
      EXPECT_TRUE(run_until([&] { return !in_socket_list(attempt); }, std::chrono::seconds(10))) << all_calls();
      for (; seconds < row.bound + 5; seconds++) one_second();
      EXPECT_EQ(count_call(failed), 0u) << all_calls();
    } else {
      krel_test_clock_step_wall(row.end == held_end::wall_back ? -hour_useconds : hour_useconds);
      one_second();
      seconds++;
      while (holder.socket && seconds < row.bound + 20) {
        one_second();
        seconds++;
      }
      EXPECT_EQ(seconds, row.bound) << all_calls();
      EXPECT_EQ(count_call(failed), 1u) << all_calls();
    }
    EXPECT_EQ(count_call(display(row.disconnect_text)), 1u) << all_calls();
    EXPECT_EQ(count_call(reset), 1u) << all_calls();
    if (rpc_socket *left = holder.socket) {
      holder.socket = nullptr;
      left->holder = nullptr;
      left->transport_failed("left by the test");
    }
    ASSERT_TRUE(run_until([&] { return !in_socket_list(attempt); })) << all_calls();
    if (row.step == held_step::negotiation) {
      EXPECT_EQ(silent.wait(), 0) << silent.output();
      EXPECT_NE(silent.output().find("ACCEPTED TLS, nothing more is answered"), std::string::npos) << silent.output();
    }

    // A later connect logs in, and nothing of the held attempt follows it.
    krel_mw_connect(&holder, server.port());
    ASSERT_NE(holder.socket, nullptr) << all_calls();
    ASSERT_TRUE(run_until([&] { return authenticated(); })) << all_calls() << server.output();
    EXPECT_EQ(count_call(failed), row.end == held_end::disconnect ? 0u : 1u) << all_calls();
    EXPECT_EQ(count_call(reset), 1u) << all_calls();
    krel_mw_disconnect(&holder, nullptr);
    ASSERT_TRUE(run_until([] { return krel_socket_list == nullptr; })) << all_calls();
  }
}

// The scenario's repeats and repeated fields through the program: log-ins alternating
// two names in a block, a one-line repeat of resets, a name of 3 MiB, which is larger
// than the connection's output ceiling and still arrives whole, and a long repeat of
// the smallest messages.
TEST_F(test_server_end_to_end, repeats_and_repeated_fields_reach_the_frame_in_order) {
  ASSERT_TRUE(start(key_set,
                    "timeout 60\n"
                    "expect version\n"
                    "repeat 1500\n"
                    "send kvp key=login kvalue=Alice\n"
                    "send kvp key=login kvalue=Bob\n"
                    "end\n"
                    "repeat 3 text \"\\ec\"\n"
                    "send kvp key=login kvalue*3145728=x\n"
                    "repeat 60000 send hpbar hp=1\n"
                    "text after\n"))
      << server.output();
  krel_mw_connect(&holder, server.port());
  ASSERT_TRUE(run_until([&] { return holder.socket == nullptr; })) << all_calls() << server.output();
  ASSERT_TRUE(run_until([] { return krel_socket_list == nullptr; })) << all_calls();
  EXPECT_EQ(server.wait(), 0) << server.output();

  ASSERT_EQ(frame.messages.size(), 3000u + 3 + 1 + 60000 + 1) << server.output();
  for (size_t i = 0; i < 3000; i++) {
    ASSERT_EQ(frame.messages[i], (std::pair<std::string, std::string>{"kvp", i % 2 ? "login|Bob|0" : "login|Alice|0"}))
        << i;
  }
  for (size_t i = 3000; i < 3003; i++) {
    EXPECT_EQ(frame.messages[i], (std::pair<std::string, std::string>{"text_block",
                                                                      "\x1b"
                                                                      "c"}));
  }
  EXPECT_EQ(frame.messages[3003],
            (std::pair<std::string, std::string>{"kvp", "login|" + std::string(3145728, 'x') + "|0"}));
  // Messages of a few bytes, whose frames are mostly header: paced by what waits
  // framed, they never reach the connection's output ceiling.
  size_t bars = 0;
  for (size_t i = 3004; i < 3004 + 60000; i++) bars += frame.messages[i].first == "hpbar";
  EXPECT_EQ(bars, 60000u);
  EXPECT_EQ(frame.messages.back(), (std::pair<std::string, std::string>{"text_block", "after"}));
  // Each repeated action is logged once, under its repeat.
  const std::string &out = server.output();
  EXPECT_NE(
      out.find("REPEAT 1500 times 2 actions\nSEND kvp\nSEND kvp\nREPEAT 3 times 1 action\nSEND text_block\nSEND kvp\n"),
      std::string::npos)
      << out;
}

// More text than the program lets wait unsent: it arrives whole, in 4096-byte blocks,
// before what the scenario sends after it.
TEST_F(test_server_end_to_end, a_flood_of_text_blocks_reaches_the_frame_whole_and_in_order) {
  const int64_t total = (3 << 20) + 100;
  ASSERT_TRUE(start(key_set, ("timeout 60\nexpect version\nflood " + std::to_string(total) + "\ntext after\n").c_str()))
      << server.output();
  krel_mw_connect(&holder, server.port());
  ASSERT_TRUE(run_until([&] { return holder.socket == nullptr; })) << all_calls() << server.output();
  ASSERT_TRUE(run_until([] { return krel_socket_list == nullptr; })) << all_calls();
  EXPECT_EQ(server.wait(), 0) << server.output();

  ASSERT_FALSE(frame.messages.empty());
  EXPECT_EQ(frame.messages.back(), (std::pair<std::string, std::string>{"text_block", "after"}));
  int64_t bytes = 0;
  size_t blocks = 0;
  for (size_t i = 0; i + 1 < frame.messages.size(); i++) {
    const auto &[channel, text] = frame.messages[i];
    ASSERT_EQ(channel, "text_block");
    ASSERT_EQ(text.size(), i + 2 < frame.messages.size() ? 4096u : 100u) << i;
    bytes += (int64_t)text.size();
    blocks++;
  }
  EXPECT_EQ(bytes, total);
  EXPECT_EQ(blocks, (size_t)(total + 4095) / 4096);
  EXPECT_NE(frame.messages.front().second.find("\x1b["), std::string::npos);
  EXPECT_NE(server.output().find("SEND text_block flood of " + std::to_string(total) + " bytes in " +
                                 std::to_string(blocks) + " blocks"),
            std::string::npos)
      << server.output();
}

// The server's last words, more than both ends' socket buffers hold, and its close
// behind them, while the frame's work on each message makes the client hold frames
// back and read nothing meanwhile. The client's first ping falls due right after the
// server has closed, and every pass from then on ticks a second: a byte of the
// client's written in any of them would reach a server that no longer reads, whose
// kernel answers with a reset and drops what it had not yet sent. Every word reaches
// the frame, in order, before the player is told of the close.
TEST_F(test_server_end_to_end, every_last_word_of_a_server_that_closes_while_reading_is_held_back_is_shown) {
  const int64_t flood_bytes = 8 << 20;  // the scenario's flood
  ASSERT_TRUE(server.start(test_server_arguments(key_set, fixture_path("fuzz/scenario/last_words_then_close"))))
      << server.output();
  krel_mw_connect(&holder, server.port());
  ASSERT_TRUE(run_until([&] { return authenticated(); })) << all_calls() << server.output();
  // The first ping falls due at the 30th tick after authentication: one tick away.
  for (int second = 1; second < 30; second++) one_second();
  ASSERT_NE(holder.socket, nullptr) << all_calls();
  ASSERT_EQ(holder.socket->interface.ticks_to_next_ping, 1);

  // Each message costs the frame 300 us of the client's clock: a pass hands on 20 of
  // the flood's blocks and holds the rest of its read back. The flood costs less than
  // the second left before the ping.
  constexpr int64_t message_cost_us = 300;
  size_t after_close = 0;
  frame.on_message = [&](const std::string &) {
    krel_test_clock_advance(message_cost_us);
    after_close += count_call(display(closed_text));
  };
  krel_mw_send_line(&holder, "ready");
  // The server has queued its last words and closed: it reads nothing more.
  ASSERT_TRUE(run_until([&] { return server.has_written("CLOSED"); })) << all_calls() << server.output();
  int held_back_ticks = 0;
  ASSERT_TRUE(run_until([&] {
    if (!holder.socket) return true;
    krel_test_clock_advance(1000000);
    krel_main_loop_iteration();
    held_back_ticks += holder.socket && holder.socket->reading_held_back();
    return holder.socket == nullptr;
  })) << all_calls()
      << server.output();
  EXPECT_GT(held_back_ticks, 0);

  int64_t bytes = 0;
  for (size_t i = 0; i + 1 < frame.messages.size(); i++) bytes += (int64_t)frame.messages[i].second.size();
  EXPECT_EQ(bytes, flood_bytes);
  ASSERT_FALSE(frame.messages.empty());
  EXPECT_EQ(frame.messages.back(), (std::pair<std::string, std::string>{"text_block", "Farewell.\r\n"}));
  EXPECT_EQ(after_close, 0u);
  EXPECT_EQ(count_call(display(closed_text)), 1u) << all_calls();
  ASSERT_TRUE(run_until([] { return krel_socket_list == nullptr; })) << all_calls();
  EXPECT_EQ(server.wait(), 0) << server.output();
}

// A server that cannot prove itself, or that refuses us: the client gives up before
// any status 4, the player is told, and the holder is free again.
TEST_F(test_server_end_to_end, a_refused_handshake_shows_the_failure_texts_and_frees_the_holder) {
  // Another set from the key tool, made once: its RPC keys carry another verification
  // key's signature.
  std::string other = scratch.file("other_set");
  auto make_other_set = [&] {
    if (access(other.c_str(), F_OK) == 0) return;
    program_result made = run_program({VELLMORA_KEY_TOOL, other});
    ASSERT_EQ(made.status, 0) << made.output;
  };
  struct refusal_case {
    const char *name;
    // Fills the directory given as --keys.
    std::function<void(const std::string &directory)> make_keys;
    bool foreign_server_key;       // --server-keys with the other set
    bool tls_up;                   // status 2: the refusal came after TLS
    size_t connect_failure_texts;  // "Unable to connect ..." and its second line
    const char *client_reason;     // why the client's own handshake failed, or null
    const char *server_log;        // what the server logs of the refusal
    std::string cause;             // the line after the failure texts, or empty
  };
  const refusal_case cases[] = {
      {"a self-signed certificate",
       [&](const std::string &directory) {
         link_key_set(key_set, directory, {krel_key_file_tls_certificate, krel_key_file_tls_certificate_key});
         program_result made =
             run_program({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                          "-keyout", directory + "/" + krel_key_file_tls_certificate_key, "-out",
                          directory + "/" + krel_key_file_tls_certificate, "-subj", "/CN=localhost", "-days", "30",
                          "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"});
         ASSERT_EQ(made.status, 0) << made.output;
       },
       false, false, 1, nullptr, "CLOSED (no reason)",
       "Cause: the server's certificate is not trusted: " +
           std::string(X509_verify_cert_error_string(X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT)) +
           ". The client trusts the system's authorities and the key directory's ca.pem.\n"},
      // Each end checks the other's RPC key against its own verification key; the
      // server checks first and drops the client, which sees the connection close
      // before any status 4.
      {"a server whose verification key did not sign our key",
       [&](const std::string &directory) {
         make_other_set();
         // Only the TLS certificate is the trusted set's.
         link_key_set(other, directory, {krel_key_file_tls_certificate, krel_key_file_tls_certificate_key});
         for (const char *name : {krel_key_file_tls_certificate, krel_key_file_tls_certificate_key}) {
           ASSERT_EQ(symlink((key_set + "/" + name).c_str(), (directory + "/" + name).c_str()), 0) << name;
         }
       },
       false, true, 0, nullptr, "REFUSED Bad Client Public Key", ""},
      // The server accepts our key and then signs with a key that our verification key
      // never signed: the client's own handshake refuses it, and the player gets the
      // refusal as a failed connection (status 1; status 3 is never reported).
      {"a server key our verification key did not sign",
       [&](const std::string &directory) {
         make_other_set();
         link_key_set(key_set, directory, {});
       },
       true, true, 1, "Bad Server Public Key", "CLOSED ssl close on read",
       "Cause: the server's key was refused: it is not signed by this client's verification key.\n"},
  };
  report_state_guard report_state;
  krel_debug_level = 2;
  for (const refusal_case &c : cases) {
    SCOPED_TRACE(c.name);
    services.clear();
    log_capture log;
    std::string directory = scratch.file(std::string("keys_") + std::to_string(&c - cases));
    ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
    c.make_keys(directory);
    if (HasFatalFailure()) return;
    std::vector<std::string> extra;
    if (c.foreign_server_key) extra = {"--server-keys", other};
    ASSERT_TRUE(start(directory, "timeout 60\nexpect version\n", extra)) << server.output();
    krel_mw_connect(&holder, server.port());
    ASSERT_NE(holder.socket, nullptr) << all_calls();
    ASSERT_TRUE(run_until([&] { return holder.socket == nullptr; })) << all_calls() << server.output();
    EXPECT_EQ(count_call(display("Unable to connect to remote server.\n")), c.connect_failure_texts) << all_calls();
    EXPECT_EQ(count_call(display("Please check your network connection.\n")), c.connect_failure_texts) << all_calls();
    EXPECT_EQ(count_call(display("Sorry, remote server appears to be broken.\n")), 0u) << all_calls();
    size_t causes = 0;
    for (const std::string &call : services.calls()) causes += call.rfind("write_main_display(Cause: ", 0) == 0;
    EXPECT_EQ(causes, c.cause.empty() ? 0u : 1u) << all_calls();
    if (!c.cause.empty()) {
      EXPECT_EQ(count_call(display(c.cause.c_str())), 1u) << all_calls();
    }
    EXPECT_EQ(count_call(display(closed_text)), 1u) << all_calls();
    EXPECT_FALSE(authenticated()) << all_calls();
    EXPECT_TRUE(frame.messages.empty());
    std::string written = log.text();
    EXPECT_EQ(written.find("got status 2.") != std::string::npos, c.tls_up) << written;
    EXPECT_EQ(written.find("got status 3."), std::string::npos) << written;
    EXPECT_EQ(written.find("got status 4."), std::string::npos) << written;
    if (c.client_reason) {
      EXPECT_NE(written.find(std::string("rpc_channel_connected_callback reported connect fail, reason '") +
                             c.client_reason + "'"),
                std::string::npos)
          << written;
      // Status 1 comes after 2, from the client's own refusal.
      EXPECT_LT(written.find("got status 2."), written.find("got status 1.")) << written;
    }
    // The client's socket goes (and with it the connection) before the server is
    // asked what it saw.
    ASSERT_TRUE(run_until([] { return krel_socket_list == nullptr; })) << all_calls();
    EXPECT_TRUE(server.wait_for_output(c.server_log)) << server.output();
    server.stop();
    EXPECT_NE(server.output().find(c.server_log), std::string::npos) << server.output();
    EXPECT_EQ(server.output().find("CONNECTED"), std::string::npos) << server.output();
    if (c.client_reason) {
      EXPECT_EQ(server.output().find("REFUSED"), std::string::npos) << server.output();
    }
  }
}

}  // namespace
