// The RPC socket end to end: our server-role socket, accepted by a listening socket,
// and our client-role socket, over TLS on 127.0.0.1, driven by the main-loop
// iteration with the test clock. They negotiate, authenticate in four frames, carry
// packets both ways and a transaction, and report through the connected callback.
// Failures reach the callback once with their reason: a refused connect, a wrong host
// name, a peer key that the verification key never signed, garbage after the
// negotiation line, a handshake not done in time; an unanswered keep-alive closes the
// connection.

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "krel_rpc/krel_proto_framer_frameinfo.pb.h"
#include "krel_rpc/krel_rpc_keepalive.pb.h"
#include "krel_rpc/line_framer_basic.h"
#include "krel_rpc/proto_framer.h"
#include "krel_rpc/rpc_socket.h"
#include "net/listening_socket.h"
#include "net/main_loop.h"
#include "net/ssl_context.h"
#include "runtime/key_directory.h"
#include "runtime/loop_clock.h"
#include "runtime/rsa_key.h"
#include "runtime/string_buffer.h"
#include "runtime/test_clock.h"
#include "support/main_loop_steps.h"
#include "support/report_recorder.h"
#include "support/rpc_key_set.h"
#include "tests/krel_rpc/channel_frames.h"

namespace {

using krel_rpc::krel_proto_framer_frameinfo;
using krel_server_rpc::keepalive_info;

rpc_key_set *keys = nullptr;

// The key tool's set serves both ends: its RPC keys, its authority (trusted through
// the key directory) and its "localhost" certificate, which our accepted sockets
// present. The TLS context is built once per process.
class rpc_socket_environment : public rpc_key_environment {
 public:
  rpc_socket_environment() : rpc_key_environment(&keys) {}
  void SetUp() override {
    rpc_key_environment::SetUp();
    if (testing::Test::HasFatalFailure()) return;
    const std::string &set = keys->directory;
    krel_ssl_add_certificate_file((set + "/" + krel_key_file_tls_certificate).c_str());
    krel_ssl_add_private_key_file((set + "/" + krel_key_file_tls_certificate_key).c_str());
    ASSERT_EQ(init_ssl(), 1);
  }
};
const testing::Environment *const environment = testing::AddGlobalTestEnvironment(new rpc_socket_environment);

// What happened to one socket, in order; it outlives the socket.
struct rpc_log {
  std::vector<std::string> events;
  std::string sent;  // every byte the channel gave for sending, before TLS
  bool destroyed = false;
  // The socket stops pumping frames: it neither delivers nor answers anything.
  bool mute = false;
  // The socket stops reading: its kernel buffers fill, and then the peer's.
  bool deaf = false;

  int count_prefix(const std::string &prefix) const {
    int n = 0;
    for (const std::string &e : events) n += e.compare(0, prefix.size(), prefix) == 0;
    return n;
  }
  bool has(const std::string &event) const {
    for (const std::string &e : events) {
      if (e == event) return true;
    }
    return false;
  }
  std::string all() const {
    std::string text;
    for (const std::string &e : events) text += e + "\n";
    return text;
  }
};

std::string text_or(const char *text, const char *otherwise) {
  return text ? text : otherwise;
}

class test_rpc_socket : public krel_server_rpc_socket {
 public:
  test_rpc_socket(std::shared_ptr<rpc_log> log, krk *key, int32_t role, bool with_callback = true)
      : krel_server_rpc_socket(0, key, role, with_callback ? record_status : nullptr), log(log) {}
  ~test_rpc_socket() override { log->destroyed = true; }

  static void record_status(krel_server_rpc_socket *socket, const char *peer, const char *failure) {
    static_cast<test_rpc_socket *>(socket)->log->events.push_back("status " + text_or(failure, "authenticated") +
                                                                  " peer " + text_or(peer, "(none)"));
  }
  void process_input() override {
    if (!log->mute) krel_server_rpc_socket::process_input();
  }
  void read_data() override {
    if (!log->deaf) krel_server_rpc_socket::read_data();
  }
  void do_delayed_close(const char *reason) override {
    log->events.push_back("delayed close " + text_or(reason, "(null)"));
    krel_server_rpc_socket::do_delayed_close(reason);
  }
  void do_transport_failed_close(const char *reason) override {
    log->events.push_back("closed " + text_or(reason, "(null)"));
    krel_server_rpc_socket::do_transport_failed_close(reason);
  }
  void keepalive_result(int32_t failed, int32_t a, int32_t b, int32_t c, int32_t d) override {
    log->events.push_back(failed ? "ping failed" : "ping ok");
    krel_server_rpc_socket::keepalive_result(failed, a, b, c, d);
  }
  krel_socket_buffer *get_next_outgoing_frame() override {
    krel_socket_buffer *buffer = krel_server_rpc_socket::get_next_outgoing_frame();
    if (buffer) log->sent.append(buffer->data, (size_t)buffer->length);
    return buffer;
  }

  std::shared_ptr<rpc_log> log;
};

// A bare TLS stream of the test's own on the other end: it sends what the test
// scripts, at once or once a whole line has come in, and keeps what it reads.
class scripted_peer : public krel_server_socket_writeable {
 public:
  scripted_peer(std::shared_ptr<rpc_log> log, std::string script, bool after_line)
      : krel_server_socket_writeable(0, 1), log(log), script(std::move(script)), after_line(after_line) {}
  ~scripted_peer() override { log->destroyed = true; }

  const char *get_name() override { return "scripted peer"; }
  const char *get_type_name() override { return "test"; }
  void process_input() override {
    if (script.empty() || (after_line && received.find('\n') == std::string::npos)) return;
    queue_output(script.data(), (int32_t)script.size());
    script.clear();
  }
  void tick_second() override {}
  int write(const char *) override { return 0; }
  void do_delayed_close(const char *reason) override { krel_server_socket_writeable::do_delayed_close(reason); }
  void do_transport_failed_close(const char *reason) override {
    log->events.push_back("closed " + text_or(reason, "(null)"));
    krel_server_socket_writeable::do_transport_failed_close(reason);
  }
  void start_connection_success() override {}
  void start_connection_failed(const char *reason) override {
    log->events.push_back("start failed " + text_or(reason, "(null)"));
  }
  const char *get_failure_text() override { return nullptr; }
  krel_socket_buffer *get_next_outgoing_frame() override { return output_queue.take(); }
  void read_data() override {
    char chunk[16384];
    int32_t n = read_fd_raw(chunk, sizeof chunk);
    if (n > 0) received.append(chunk, (size_t)n);
  }

  std::shared_ptr<rpc_log> log;
  std::string script;
  bool after_line;
  std::string received;
};

// Records the packets of one service.
class note_handler : public krel_rpc_channel_packet_handler<keepalive_info> {
 public:
  explicit note_handler(std::vector<int> *got) : krel_rpc_channel_packet_handler("note"), got(got) {
    set_proto_type_name("krel_server_rpc.keepalive_info");
  }
  void do_packet_handler(krel_rpc_channel_interface *, const krel_proto_framer_frameinfo *,
                         keepalive_info *message) override {
    got->push_back(message->rtt_ms());
  }
  std::vector<int> *got;
};

// Records a packet and, at the first one, does what the test gives it to the
// connection it came on.
class closing_handler : public note_handler {
 public:
  closing_handler(std::vector<int> *got, std::function<void()> act) : note_handler(got), act(std::move(act)) {}
  void do_packet_handler(krel_rpc_channel_interface *interface, const krel_proto_framer_frameinfo *header,
                         keepalive_info *message) override {
    note_handler::do_packet_handler(interface, header, message);
    if (got->size() == 1 && act) act();
  }
  std::function<void()> act;
};

// Answers with the request's number doubled.
class double_handler : public krel_rpc_channel_transaction_handler<keepalive_info, keepalive_info> {
 public:
  double_handler() : krel_rpc_channel_transaction_handler("double") {
    set_proto_type_name("krel_server_rpc.keepalive_info");
  }
  void do_transaction_handler(krel_rpc_channel_interface *, const krel_proto_framer_frameinfo *,
                              keepalive_info *request, keepalive_info *response, int32_t *,
                              krel_string_buffer *) override {
    response->set_rtt_ms(request->rtt_ms() * 2);
  }
};

struct answer {
  bool done = false;
  int32_t failure_code = -1;
  int32_t value = 0;
};
typedef krel_rpc_channel_transaction_cb_1arg<keepalive_info, keepalive_info, answer> double_transaction;

void take_answer(double_transaction *transaction, answer *into) {
  into->done = true;
  into->failure_code = transaction->failure.failure_code;
  into->value = transaction->response->rtt_ms();
}

keepalive_info numbered(int value) {
  keepalive_info message;
  message.set_rtt_ms(value);
  return message;
}

// The frames in what one end sent after its negotiation line: how many were the
// handshake's own, and how many carried data.
struct frame_count {
  int auth = 0;
  int data = 0;
};

frame_count count_frames(const std::string &sent) {
  frame_count count;
  for (const sent_frame &frame : frames_after_negotiation(sent)) {
    (frame.header.owner() == krel_rpc::OWNER_AUTH ? count.auth : count.data)++;
  }
  return count;
}

constexpr int64_t start_useconds = 1700000000LL * 1000000;

class rpc_socket : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(keys, nullptr);
    ASSERT_EQ(krel_socket_list, nullptr);
    start_test_clock(start_useconds);
    listener = new krel_listening_socket(accept_connection, this);
    ASSERT_EQ(listener->open("127.0.0.1", 0), 1);
  }
  void TearDown() override {
    close_all_sockets();
    krel_server_socket::run_destruct_chain();
    krel_test_clock_uninstall();
  }

  // What the listening socket makes for each connection.
  static krel_server_socket_writeable *accept_connection(void *user) {
    rpc_socket *self = static_cast<rpc_socket *>(user);
    self->server_log = std::make_shared<rpc_log>();
    if (!self->server_script.empty()) return new scripted_peer(self->server_log, self->server_script, true);
    self->server =
        new test_rpc_socket(self->server_log, self->server_key, krel_rpc_role_server, self->server_has_callback);
    self->server->register_packet_handler(new note_handler(&self->server_notes));
    self->server->register_transaction_handler(new double_handler());
    return self->server;
  }

  test_rpc_socket *connect_client(const char *verify_host = "localhost", int32_t port = 0) {
    client_log = std::make_shared<rpc_log>();
    test_rpc_socket *socket = new test_rpc_socket(client_log, keys->client, krel_rpc_role_client);
    socket->register_packet_handler(new note_handler(&client_notes));
    socket->set_verify_host(verify_host);
    socket->start_connection("127.0.0.1", port ? port : listener->bound_port());
    return socket;
  }

  bool authenticated(const std::shared_ptr<rpc_log> &log) { return log && log->count_prefix("status ") > 0; }

  krel_listening_socket *listener = nullptr;
  krk *server_key = keys ? keys->server : nullptr;
  bool server_has_callback = true;
  std::string server_script;  // non-empty: the accepted end is a scripted peer
  test_rpc_socket *server = nullptr;
  std::shared_ptr<rpc_log> server_log;
  std::shared_ptr<rpc_log> client_log;
  std::vector<int> server_notes;
  std::vector<int> client_notes;
  report_recorder reports;
};

TEST_F(rpc_socket, two_of_ours_authenticate_and_carry_packets_and_a_transaction_both_ways) {
  client_log = std::make_shared<rpc_log>();
  test_rpc_socket *client = new test_rpc_socket(client_log, keys->client, krel_rpc_role_client);
  client->register_packet_handler(new note_handler(&client_notes));
  EXPECT_STREQ(client->get_type_name(), "rpc");
  EXPECT_EQ(client->get_name(), nullptr);
  // Queued before the connection exists: it waits for the handshake.
  keepalive_info early = numbered(7);
  ASSERT_EQ(client->interface.tx_send_packet("note", &early), 1);
  client->set_verify_host("localhost");
  ASSERT_EQ(client->start_connection("127.0.0.1", listener->bound_port()), 1);

  ASSERT_TRUE(run_until([&] { return authenticated(client_log) && authenticated(server_log); }))
      << client_log->all() << (server_log ? server_log->all() : "");
  EXPECT_EQ(client_log->events,
            (std::vector<std::string>{std::string("status authenticated peer ") + keys->server->name}));
  EXPECT_EQ(server_log->events,
            (std::vector<std::string>{std::string("status authenticated peer ") + keys->client->name}));
  EXPECT_STREQ(client->get_name(), keys->server->name);
  EXPECT_STREQ(server->get_name(), keys->client->name);
  EXPECT_EQ(client->channel.state, krel_rpc_auth_authenticated);
  EXPECT_EQ(client_log->sent.rfind("REQUEST krel_proto_rpc_1.0\n", 0), 0u);
  EXPECT_EQ(server_log->sent.rfind("ACK krel_proto_rpc_1.0\n", 0), 0u);
  EXPECT_EQ(count_frames(client_log->sent).auth + count_frames(server_log->sent).auth, 4);
  EXPECT_EQ(count_frames(client_log->sent).auth, 2);

  ASSERT_TRUE(run_until([&] { return !server_notes.empty(); }));
  keepalive_info reply = numbered(9);
  ASSERT_EQ(server->interface.tx_send_packet("note", &reply), 1);
  answer doubled;
  double_transaction *transaction =
      new double_transaction("double", new keepalive_info(numbered(21)), new keepalive_info());
  transaction->set_completion(&doubled, take_answer);
  ASSERT_EQ(client->interface.tx_own_and_send_transaction(transaction), 1);
  ASSERT_TRUE(run_until([&] { return !client_notes.empty() && doubled.done; }));
  EXPECT_EQ(server_notes, std::vector<int>{7});
  EXPECT_EQ(client_notes, std::vector<int>{9});
  EXPECT_EQ(doubled.failure_code, 0);
  EXPECT_EQ(doubled.value, 42);
  EXPECT_EQ(count_frames(client_log->sent).data, 2);

  // A text write is refused: this socket sends frames only.
  EXPECT_EQ(client->write("look"), 0);
  EXPECT_EQ(reports.count_text("Error in krel_server_rpc_socket, write() should never be called.  String 'look'."), 1u);

  // Pings go out from the 30th tick on and are answered; nothing closes.
  for (int second = 0; second < 34; second++) one_second();
  EXPECT_GE(client_log->count_prefix("ping ok"), 1) << client_log->all();
  EXPECT_EQ(client_log->count_prefix("ping failed"), 0);
  EXPECT_EQ(client_log->count_prefix("closed"), 0) << client_log->all();
  EXPECT_FALSE(server_log->destroyed);

  // A delayed close fails what is pending at once, sends what was queued before it and
  // ends the session with close_notify, which the other end reads as the close.
  answer pending;
  transaction = new double_transaction("double", new keepalive_info(numbered(1)), new keepalive_info());
  transaction->set_completion(&pending, take_answer);
  ASSERT_EQ(client->interface.tx_own_and_send_transaction(transaction), 1);
  client->close_delayed("leaving");
  EXPECT_TRUE(pending.done);
  EXPECT_EQ(pending.failure_code, 30);
  ASSERT_TRUE(run_until([&] { return client_log->destroyed && server_log->destroyed; })) << client_log->all();
  EXPECT_EQ(client_log->events.back(), "delayed close leaving") << client_log->all();
  EXPECT_TRUE(server_log->has("closed ssl close on read")) << server_log->all();
}

struct failure_case {
  const char *name;
  const char *verify_host;
  bool rogue_server_key;
  bool refused;
  const char *client_status;  // the one status the client reports
};

const failure_case failure_cases[] = {
    {"wrong host name", "wrong.example", false, false, "status ssl certificate refused, hostname mismatch peer (none)"},
    {"server key not signed", "localhost", true, false, "status Bad Server Public Key peer (none)"},
    {"connect refused", "localhost", false, true, "status connection refused peer (none)"},
};

TEST_F(rpc_socket, a_failed_attempt_reaches_the_callback_once_with_its_reason_and_both_ends_close) {
  for (const failure_case &c : failure_cases) {
    SCOPED_TRACE(c.name);
    server_key = c.rogue_server_key ? keys->rogue.get() : keys->server;
    int32_t port = 0;
    if (c.refused) {
      krel_listening_socket *closed = new krel_listening_socket(nullptr, nullptr);
      ASSERT_EQ(closed->open("127.0.0.1", 0), 1);
      port = closed->bound_port();
      closed->socket.close();
    }
    test_rpc_socket *client = connect_client(c.verify_host, port);
    ASSERT_TRUE(run_until([&] { return client_log->count_prefix("status") > 0; })) << client_log->all();
    // The owner of the failed attempt closes it, as the game connection does.
    client->transport_failed("attempt failed");
    ASSERT_TRUE(run_until([&] { return client_log->destroyed && (!server_log || server_log->destroyed); }))
        << client_log->all() << (server_log ? server_log->all() : "");
    EXPECT_EQ(client_log->count_prefix("status"), 1) << client_log->all();
    EXPECT_EQ(client_log->events.front(), c.client_status) << client_log->all();
    // A second report of the same attempt goes no further than the log.
    EXPECT_EQ(reports.count_containing("reentry of status callback"), 0u);
    server_log.reset();
  }
}

TEST_F(rpc_socket, a_second_status_report_of_one_attempt_is_only_logged_until_the_next_start) {
  client_log = std::make_shared<rpc_log>();
  test_rpc_socket *client = new test_rpc_socket(client_log, keys->client, krel_rpc_role_client);
  krel_server_rpc_socket::status_changed(&client->channel, client, "first");
  krel_server_rpc_socket::status_changed(&client->channel, client, "second");
  EXPECT_EQ(client_log->events, std::vector<std::string>{"status first peer (none)"});
  EXPECT_EQ(reports.count_text("Error in krel_server_rpc_socket, reentry of status callback, fail string 'second', "
                               "last fail string 'first', peer '(null)'."),
            1u);
  // The first failure text stays, and the writer fails the transport with it.
  EXPECT_STREQ(client->get_failure_text(), "first");

  client->start_connection("127.0.0.1", 0);
  EXPECT_EQ(client_log->count_prefix("status"), 2) << client_log->all();
}

// The socket closes itself gracefully: the handshake's last frame still reaches the
// client, which then reads the close.
TEST_F(rpc_socket, without_a_connected_callback_an_authenticated_server_socket_closes_itself) {
  server_has_callback = false;
  connect_client();
  ASSERT_TRUE(run_until([&] { return client_log->destroyed && server_log && server_log->destroyed; }))
      << client_log->all() << (server_log ? server_log->all() : "");
  EXPECT_EQ(server_log->events, std::vector<std::string>{"delayed close no handler specified"});
  EXPECT_EQ(reports.count_text(std::string("Warning in krel_server_rpc_socket, connect success, peer '") +
                               keys->client->name + "', but no handler specified so closing socket."),
            1u);
  EXPECT_EQ(client_log->events,
            (std::vector<std::string>{std::string("status authenticated peer ") + keys->server->name,
                                      "closed ssl close on read", "closed channel closed"}));
}

TEST_F(rpc_socket, a_keepalive_that_is_not_answered_closes_the_connection) {
  connect_client();
  ASSERT_TRUE(run_until([&] { return authenticated(client_log) && authenticated(server_log); }));
  server_log->mute = true;
  int seconds = 0;
  while (!client_log->has("ping failed") && seconds < 60) {
    one_second();
    seconds++;
  }
  // The first ping leaves on the 30th tick and times out on the 15th after it.
  EXPECT_EQ(seconds, 30 + 15) << client_log->all();
  EXPECT_EQ(client_log->events,
            (std::vector<std::string>{std::string("status authenticated peer ") + keys->server->name, "ping failed",
                                      "closed rpc keepalive timeout", "closed channel closed"}));
  ASSERT_TRUE(run_until([&] { return client_log->destroyed && server_log->destroyed; })) << server_log->all();
}

// A peer that completes TLS and then reads nothing: the attempt has 30 seconds of the
// loop clock from TLS up, to the millisecond, wherever in its second TLS came up; then
// the callback learns of the time-out and the socket closes, also when the callback
// only takes note.
TEST_F(rpc_socket, a_handshake_not_done_within_30_seconds_reaches_the_callback_and_closes) {
  // TLS comes up 600 ms into a second of the loop clock.
  krel_test_clock_advance(600 * 1000);
  test_rpc_socket *client = connect_client();
  ASSERT_TRUE(run_until([&] { return server_log != nullptr; }));
  server_log->deaf = true;
  ASSERT_TRUE(run_until([&] { return client->connection_state == KREL_SOCKET_CONNECTED; }));
  int64_t since_tls_ms = 0;
  auto run_to = [&](int64_t ms) {
    for (; since_tls_ms < ms; since_tls_ms += 100) {
      krel_test_clock_advance(100 * 1000);
      krel_main_loop_iteration();
      krel_main_loop_iteration();
    }
  };
  run_to(29900);
  EXPECT_EQ(client_log->count_prefix("status"), 0) << client_log->all();
  run_to(30100);
  ASSERT_GE(client_log->events.size(), 2u) << client_log->all();
  EXPECT_EQ(std::vector<std::string>(client_log->events.begin(), client_log->events.begin() + 2),
            (std::vector<std::string>{"status negotiation and authentication timed out peer (none)",
                                      "closed negotiation and authentication timed out"}));
  EXPECT_EQ(reports.count_text(
                "Warning in krel_server_rpc_socket, negotiation and authentication not done in time, closing."),
            1u);
  ASSERT_TRUE(run_until([&] { return client_log->destroyed; })) << client_log->all();
  EXPECT_EQ(client_log->count_prefix("status"), 1) << client_log->all();
}

// The lag figure is the time from writing the ping to reading its answer: a ping made
// by the per-second tick leaves in that pass, and the pass then leaves the loop at rest
// (a host may sleep until the answer is readable, instead of waking for a write).
TEST_F(rpc_socket, the_latency_counts_from_the_ping_written_to_its_answer_read) {
  test_rpc_socket *client = connect_client();
  ASSERT_TRUE(run_until([&] { return authenticated(client_log) && authenticated(server_log); }));
  for (int second = 1; second < 30; second++) one_second();
  ASSERT_FALSE(client_log->has("ping ok"));
  krel_test_clock_advance(1000000);
  krel_main_loop_iteration();
  EXPECT_EQ(client->interface.ping_awaiting_write, 0);
  EXPECT_EQ(krel_main_loop_at_rest(), 1);
  // Each later pass comes 5 ms after the one before: the server reads the ping in the
  // first, and the client reads the answer in the second.
  constexpr int32_t pass_ms = 5;
  for (int pass = 0; pass < 10 && !client_log->has("ping ok"); pass++) {
    poll(nullptr, 0, 2);
    krel_test_clock_advance(pass_ms * 1000);
    krel_main_loop_iteration();
  }
  ASSERT_TRUE(client_log->has("ping ok")) << client_log->all();
  int32_t last = 0;
  client->get_latency_stats(&last, nullptr, nullptr, nullptr);
  EXPECT_EQ(last, 2 * pass_ms);
}

struct close_in_pass_case {
  const char *name;
  // What the client's handler does to its connection at the first packet.
  void (*act)(test_rpc_socket *client);
  // The server closes gracefully right behind its packets, and the client reads them
  // and the close in one pass.
  bool server_closes;
  std::vector<int> delivered;
  const char *client_close;  // the client's first close event
};

const close_in_pass_case close_in_pass_cases[] = {
    // The handler tore the session down: what came behind is not handed up.
    {"a handler fails the connection",
     [](test_rpc_socket *c) { c->transport_failed("bad note"); },
     false,
     {1},
     "closed bad note"},
    // A graceful close still hands on what already arrived.
    {"a handler closes gracefully",
     [](test_rpc_socket *c) { c->close_delayed("enough"); },
     false,
     {1, 2, 3},
     "delayed close enough"},
    // The peer's close is read before the frames are handed up; they came before it.
    {"the peer closes behind its packets", nullptr, true, {1, 2, 3}, "closed ssl close on read"},
    // The frames go up before the peer's close is reported, so what a handler asks for
    // then is not lost inside that close.
    {"a handler closes gracefully as the peer closes",
     [](test_rpc_socket *c) { c->close_delayed("enough"); },
     true,
     {1, 2, 3},
     "delayed close enough"},
    {"a handler fails the connection as the peer closes",
     [](test_rpc_socket *c) { c->transport_failed("bad note"); },
     true,
     {1},
     "closed bad note"},
};

std::string first_close(const rpc_log &log) {
  for (const std::string &e : log.events) {
    if (e.rfind("closed ", 0) == 0 || e.rfind("delayed close ", 0) == 0) return e;
  }
  return "";
}

TEST_F(rpc_socket, frames_behind_a_close_in_the_same_pass_reach_handlers_unless_the_transport_was_torn_down) {
  for (const close_in_pass_case &c : close_in_pass_cases) {
    SCOPED_TRACE(c.name);
    client_notes.clear();
    client_log = std::make_shared<rpc_log>();
    test_rpc_socket *client = new test_rpc_socket(client_log, keys->client, krel_rpc_role_client);
    client->register_packet_handler(new closing_handler(&client_notes, [&c, client] {
      if (c.act) c.act(client);
    }));
    client->set_verify_host("localhost");
    ASSERT_EQ(client->start_connection("127.0.0.1", listener->bound_port()), 1);
    ASSERT_TRUE(run_until([&] { return authenticated(client_log) && authenticated(server_log); }));

    for (int value : {1, 2, 3}) {
      keepalive_info note = numbered(value);
      ASSERT_EQ(server->interface.tx_send_packet("note", &note), 1);
    }
    if (c.server_closes) {
      // The client reads nothing until the server has sent everything and gone, then
      // reads the packets and the close in one pass and hands them up after it.
      client_log->deaf = true;
      server->close_delayed("done");
      ASSERT_TRUE(run_until([&] { return server_log->destroyed; })) << server_log->all();
      client_log->deaf = false;
      ASSERT_TRUE(run_until([&] { return !first_close(*client_log).empty(); })) << client_log->all();
    } else {
      // The client takes in all three packets without handing any up, then hands them
      // up in one input step.
      client_log->mute = true;
      ASSERT_TRUE(run_until(
          [&] { return count_frames(server_log->sent).data == 3 && client->bytes_read == server->bytes_written; }));
      client_log->mute = false;
      krel_main_loop_iteration();
    }
    EXPECT_EQ(client_notes, c.delivered) << client_log->all();
    EXPECT_EQ(first_close(*client_log), c.client_close) << client_log->all();
    ASSERT_TRUE(run_until([&] { return client_log->destroyed && server_log->destroyed; }))
        << client_log->all() << server_log->all();
    server_log.reset();
  }
}

struct own_failure_case {
  const char *name;
  // Fails the connection the way the socket itself does, not through a read.
  void (*fail)(test_rpc_socket *client);
  const char *client_close;
};

const own_failure_case own_failure_cases[] = {
    {"unanswered ping", [](test_rpc_socket *c) { c->keepalive_result(1, 0, 0, 0, 0); }, "closed rpc keepalive timeout"},
    {"output ceiling",
     [](test_rpc_socket *c) {
       keepalive_info note = numbered(0);
       c->interface.tx_send_packet("note", &note);
       c->output_waiting = krel_server_rpc_socket::output_ceiling + 1;
       c->send_queued_frames();
     },
     "closed output queue full"},
};

// The input step of a pass hands on what was read before the tick or the writer can
// fail the connection; a close itself never runs a handler, where a close the handler
// asked for would be lost as a nested one.
TEST_F(rpc_socket, a_failure_of_our_own_runs_no_handler_inside_its_close) {
  for (const own_failure_case &c : own_failure_cases) {
    SCOPED_TRACE(c.name);
    client_notes.clear();
    client_log = std::make_shared<rpc_log>();
    test_rpc_socket *client = new test_rpc_socket(client_log, keys->client, krel_rpc_role_client);
    client->register_packet_handler(new closing_handler(&client_notes, [client] { client->close_delayed("enough"); }));
    client->set_verify_host("localhost");
    ASSERT_EQ(client->start_connection("127.0.0.1", listener->bound_port()), 1);
    ASSERT_TRUE(run_until([&] { return authenticated(client_log) && authenticated(server_log); }));

    client_log->mute = true;
    for (int value : {1, 2}) {
      keepalive_info note = numbered(value);
      ASSERT_EQ(server->interface.tx_send_packet("note", &note), 1);
    }
    ASSERT_TRUE(run_until(
        [&] { return count_frames(server_log->sent).data == 2 && client->bytes_read == server->bytes_written; }));
    c.fail(client);
    EXPECT_EQ(client_notes, std::vector<int>{}) << client_log->all();
    EXPECT_EQ(first_close(*client_log), c.client_close) << client_log->all();
    ASSERT_TRUE(run_until([&] { return client_log->destroyed && server_log->destroyed; }))
        << client_log->all() << server_log->all();
    server_log.reset();
  }
}

// Records a packet and spends cost_us of the test clock on it, as a handler that draws
// something spends real time.
class costly_handler : public note_handler {
 public:
  costly_handler(std::vector<int> *got, int64_t cost_us) : note_handler(got), cost_us(cost_us) {}
  void do_packet_handler(krel_rpc_channel_interface *interface, const krel_proto_framer_frameinfo *header,
                         keepalive_info *message) override {
    note_handler::do_packet_handler(interface, header, message);
    krel_test_clock_advance(cost_us);
    if (got->size() == 1 && close_at_first) close_at_first();
  }
  int64_t cost_us;
  std::function<void()> close_at_first;
};

// A client whose note handler spends cost_us of the test clock on each note and whose
// passes hand notes on for budget_us, connecting to the listener.
test_rpc_socket *start_costly_client(const std::shared_ptr<rpc_log> &log, std::vector<int> *notes, int64_t budget_us,
                                     int64_t cost_us, int32_t port, costly_handler **handler_out = nullptr) {
  test_rpc_socket *client = new test_rpc_socket(log, keys->client, krel_rpc_role_client);
  costly_handler *handler = new costly_handler(notes, cost_us);
  client->register_packet_handler(handler);
  if (handler_out) *handler_out = handler;
  client->delivery_budget_us = budget_us;
  client->set_verify_host("localhost");
  EXPECT_EQ(client->start_connection("127.0.0.1", port), 1);
  return client;
}

struct budget_case {
  const char *name;
  int64_t budget_us;
  int64_t cost_us;
  // Packets handed on after each pass, until all ten are.
  std::vector<size_t> after_pass;
  // The first packet's handler closes the connection gracefully.
  bool close_at_first = false;
};

const budget_case budget_cases[] = {
    {"no budget: everything read goes in one pass", 0, 1000, {10}},
    {"three packets' worth a pass", 3000, 1000, {3, 6, 9, 10}},
    {"a packet costlier than the budget still goes, one a pass", 500, 1000, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    {"packets that cost nothing all go in one pass", 3000, 0, {10}},
    // A closing socket may not see another pass: what it read goes on at once.
    {"a graceful close lifts the budget", 500, 1000, {10}, true},
};

// An iteration hands received packets to their handlers until their work has taken the
// socket's budget; the rest stays in the channel and goes, in order and complete, in
// the next iterations, with input_waiting set while any is left.
TEST_F(rpc_socket, a_pass_hands_on_packets_until_its_time_budget_and_the_rest_in_order_in_the_next) {
  for (const budget_case &c : budget_cases) {
    SCOPED_TRACE(c.name);
    client_notes.clear();
    client_log = std::make_shared<rpc_log>();
    costly_handler *handler = nullptr;
    test_rpc_socket *client =
        start_costly_client(client_log, &client_notes, c.budget_us, c.cost_us, listener->bound_port(), &handler);
    if (c.close_at_first) handler->close_at_first = [client] { client->close_delayed("enough"); };
    ASSERT_TRUE(run_until([&] { return authenticated(client_log) && authenticated(server_log); }));

    // The client reads all ten packets before it hands any up.
    client_log->mute = true;
    for (int value = 1; value <= 10; value++) {
      keepalive_info note = numbered(value);
      ASSERT_EQ(server->interface.tx_send_packet("note", &note), 1);
    }
    ASSERT_TRUE(run_until(
        [&] { return count_frames(server_log->sent).data == 10 && client->bytes_read == server->bytes_written; }));
    client_log->mute = false;

    std::vector<size_t> handed_on;
    std::vector<int> waiting;
    for (size_t pass = 0; pass < c.after_pass.size(); pass++) {
      krel_main_loop_iteration();
      handed_on.push_back(client_notes.size());
      waiting.push_back(client->input_waiting());
    }
    EXPECT_EQ(handed_on, c.after_pass);
    std::vector<int> expected_waiting(c.after_pass.size(), 1);
    expected_waiting.back() = 0;
    EXPECT_EQ(waiting, expected_waiting);
    EXPECT_EQ(client_notes, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(client->deliveries_cut, (int64_t)c.after_pass.size() - 1);

    if (!c.close_at_first) client->close_delayed("done");
    ASSERT_TRUE(run_until([&] { return client_log->destroyed && server_log->destroyed; }))
        << client_log->all() << server_log->all();
    server_log.reset();
  }
}

// A note of about size bytes: value, and an unknown field (number 15) of filler.
keepalive_info padded_note(int value, size_t size) {
  std::string filler(size, 'x');
  std::string field("\x7a", 1);
  for (size_t n = size;; n >>= 7) {
    if (n < 0x80) {
      field += (char)n;
      break;
    }
    field += (char)(0x80 | (n & 0x7f));
  }
  keepalive_info message;
  EXPECT_TRUE(message.ParseFromString(field + filler));
  message.set_rtt_ms(value);
  return message;
}

// The bytes on the wire of each data frame one end sent, in order.
std::vector<int64_t> data_frame_sizes(const std::string &sent) {
  std::vector<int64_t> sizes;
  for (const sent_frame &frame : frames_after_negotiation(sent)) {
    if (frame.header.owner() == krel_rpc::OWNER_AUTH) continue;
    sizes.push_back(2 * (int64_t)krel_line_framer_basic::header_size + (int64_t)frame.header.ByteSizeLong() +
                    (int64_t)frame.payload.size());
  }
  return sizes;
}

// Notes that each cost more than the budget go one a pass. Reading waits while they
// do, so the server's stream backs up into the kernels rather than into the client:
// what the client has read and not yet handed on never exceeds one read pass (and the
// rest of a note begun before it).
TEST_F(rpc_socket, while_a_budget_holds_frames_back_no_more_than_one_read_pass_is_read_ahead) {
  client_log = std::make_shared<rpc_log>();
  test_rpc_socket *client = start_costly_client(client_log, &client_notes, 500, 1000, listener->bound_port());
  ASSERT_TRUE(run_until([&] { return authenticated(client_log) && authenticated(server_log); }));
  const int64_t read_before = client->bytes_read;

  // Four read passes' worth of notes of 4 KB.
  constexpr int notes = 256;
  for (int value = 1; value <= notes; value++) {
    keepalive_info note = padded_note(value, 4000);
    ASSERT_EQ(server->interface.tx_send_packet("note", &note), 1);
  }
  // Bytes read and notes handed on after each pass.
  std::vector<std::pair<int64_t, size_t>> passes;
  ASSERT_TRUE(run_until([&] {
    passes.emplace_back(client->bytes_read - read_before, client_notes.size());
    return client_notes.size() == (size_t)notes;
  })) << client_notes.size();
  std::vector<int> expected(notes);
  for (int i = 0; i < notes; i++) expected[i] = i + 1;
  EXPECT_EQ(client_notes, expected);

  std::vector<int64_t> sizes = data_frame_sizes(server_log->sent);
  ASSERT_EQ(sizes.size(), (size_t)notes);
  std::vector<int64_t> handed_on_bytes(1, 0);
  for (int64_t size : sizes) handed_on_bytes.push_back(handed_on_bytes.back() + size);
  int64_t most_held = 0;
  for (const auto &[read, handed_on] : passes) most_held = std::max(most_held, read - handed_on_bytes[handed_on]);
  EXPECT_GT(most_held, 0);
  EXPECT_LE(most_held, krel_server_rpc_socket::read_chunk + sizes[0]);
}

// A ping of the server's read behind notes that the budget holds back is answered in
// the pass that read it, and the answer to the client's own ping, queued behind the
// same notes, is measured then too; the notes still go in order, one a pass. More
// pings than that are a flood, which waits its turn behind the notes.
TEST_F(rpc_socket, pings_read_behind_held_back_frames_are_answered_and_measured_in_the_same_pass) {
  client_log = std::make_shared<rpc_log>();
  test_rpc_socket *client = start_costly_client(client_log, &client_notes, 500, 1000, listener->bound_port());
  ASSERT_TRUE(run_until([&] { return authenticated(client_log) && authenticated(server_log); }));

  // The client reads everything before it hands anything on: 40 notes, the answer to
  // its ping, then 20 pings of the server's, all within one read pass.
  client_log->mute = true;
  constexpr int notes = 40;
  constexpr int server_pings = 20;
  for (int value = 1; value <= notes; value++) {
    keepalive_info note = padded_note(value, 4000);
    ASSERT_EQ(server->interface.tx_send_packet("note", &note), 1);
  }
  client->interface.ticks_to_next_ping = 1;
  client->interface.keepalive_tick();
  client->send_queued_frames();
  ASSERT_TRUE(run_until([&] { return count_frames(server_log->sent).data == notes + 1; }));
  for (int ping = 0; ping < server_pings; ping++) {
    server->interface.ticks_to_next_ping = 1;
    server->interface.keepalive_tick();
  }
  ASSERT_TRUE(run_until([&] {
    return count_frames(server_log->sent).data == notes + 1 + server_pings &&
           client->bytes_read == server->bytes_written;
  }));
  client_log->mute = false;

  // In its first pass the client measures its ping and writes one answer, to the
  // server's first ping; then it stands still while the server reads that answer.
  const int sent_before = count_frames(client_log->sent).data;
  krel_main_loop_iteration();
  EXPECT_TRUE(client_log->has("ping ok")) << client_log->all();
  EXPECT_EQ(count_frames(client_log->sent).data, sent_before + 1);
  EXPECT_EQ(client_notes.size(), 1u);
  client_log->mute = true;
  ASSERT_TRUE(run_until([&] { return server_log->has("ping ok"); })) << server_log->all();
  EXPECT_EQ(server_log->count_prefix("ping"), 1) << server_log->all();
  client_log->mute = false;
  ASSERT_TRUE(run_until([&] { return server_log->count_prefix("ping") == server_pings; })) << server_log->all();
  std::vector<int> expected(notes);
  for (int i = 0; i < notes; i++) expected[i] = i + 1;
  EXPECT_EQ(client_notes, expected);
  EXPECT_EQ(client_log->events.back(), "ping ok") << client_log->all();
  EXPECT_EQ(client_log->count_prefix("ping"), 1) << client_log->all();
  EXPECT_EQ(server_log->count_prefix("ping ok"), server_pings) << server_log->all();
}

// A ping of the client's that falls due while the budget holds frames back waits: the
// peer's bytes show that the link lives, and a peer that has closed behind them would
// answer a byte of ours with a reset. It goes at the first tick that finds the frames
// handed on, and a peer that has gone silent still times it out 15 ticks later.
TEST_F(rpc_socket, a_ping_due_while_frames_are_held_back_waits_for_them_and_still_times_out) {
  client_log = std::make_shared<rpc_log>();
  test_rpc_socket *client = start_costly_client(client_log, &client_notes, 500, 1000, listener->bound_port());
  ASSERT_TRUE(run_until([&] { return authenticated(client_log) && authenticated(server_log); }));
  client_log->mute = true;
  constexpr int notes = 10;
  for (int value = 1; value <= notes; value++) {
    keepalive_info note = padded_note(value, 4000);
    ASSERT_EQ(server->interface.tx_send_packet("note", &note), 1);
  }
  ASSERT_TRUE(run_until(
      [&] { return count_frames(server_log->sent).data == notes && client->bytes_read == server->bytes_written; }));
  // From now on the server answers nothing; the client's ping is due at its next tick.
  server_log->mute = true;
  client_log->mute = false;
  client->interface.ticks_to_next_ping = 1;

  // Every pass ticks a second and hands on one note.
  int pass = 0;
  int held_back_ticks = 0;
  int sent_at = 0;
  while (!client_log->has("ping failed") && pass < 100) {
    krel_test_clock_advance(1000000);
    krel_main_loop_iteration();
    pass++;
    if (client->reading_held_back()) {
      held_back_ticks++;
      EXPECT_EQ(client->interface.pending_transactions, nullptr) << pass;
    } else if (!sent_at && client->interface.pending_transactions) {
      sent_at = pass;
    }
  }
  EXPECT_EQ(held_back_ticks, notes - 1);
  EXPECT_EQ(sent_at, notes);
  EXPECT_EQ(pass, notes + 15) << client_log->all();
  std::vector<int> expected(notes);
  for (int i = 0; i < notes; i++) expected[i] = i + 1;
  EXPECT_EQ(client_notes, expected);
  ASSERT_TRUE(run_until([&] { return client_log->destroyed && server_log->destroyed; }))
      << client_log->all() << server_log->all();
  EXPECT_EQ(client_log->events,
            (std::vector<std::string>{std::string("status authenticated peer ") + keys->server->name, "ping failed",
                                      "closed rpc keepalive timeout", "closed channel closed"}));
}

TEST_F(rpc_socket, a_peer_that_stops_reading_fails_the_connection_at_the_output_ceiling) {
  test_rpc_socket *client = connect_client();
  ASSERT_TRUE(run_until([&] { return authenticated(client_log) && authenticated(server_log); }));
  server_log->deaf = true;
  keepalive_info bulk;
  // A large unknown field (number 15, length-delimited) makes a 60 KB packet.
  ASSERT_TRUE(bulk.ParseFromString(std::string("\x7a\xe0\xd4\x03", 4) + std::string(60000, 'x')));
  int sent = 0;
  // Far more than the kernel buffers of both ends and the ceiling together.
  while (!client_log->has("closed output queue full") && sent < 2000) {
    client->interface.tx_send_packet("note", &bulk);
    sent++;
    krel_main_loop_iteration();
    EXPECT_LE(client->output_waiting, krel_server_rpc_socket::output_ceiling + 70000);
  }
  EXPECT_TRUE(client_log->has("closed output queue full")) << client_log->all();
  EXPECT_LT(sent, 2000);
}

struct garbage_case {
  const char *name;
  bool garbage_from_server;  // else from the client
  const char *failure;       // the failure text our end reports and closes with
};

const garbage_case garbage_cases[] = {
    {"client sends garbage", false, "receive data corruption"},
    {"server sends garbage", true, "receive data corruption"},
};

const char garbage[] =
    "\x01\xff\xfe this is not a framed block at all, not even close to one\n"
    "and it goes on and on for a while so that any header would be complete\n";

TEST_F(rpc_socket, a_peer_sending_garbage_after_the_negotiation_is_closed_with_the_failure_text) {
  for (const garbage_case &c : garbage_cases) {
    SCOPED_TRACE(c.name);
    reports.clear();
    std::shared_ptr<rpc_log> ours;
    std::shared_ptr<rpc_log> peer;
    if (c.garbage_from_server) {
      server_script = std::string("ACK krel_proto_rpc_1.0\n") + garbage;
      connect_client();
      ours = client_log;
      ASSERT_TRUE(run_until([&] { return server_log != nullptr; }));
      peer = server_log;
    } else {
      peer = std::make_shared<rpc_log>();
      scripted_peer *raw = new scripted_peer(peer, std::string("REQUEST krel_proto_rpc_1.0\n") + garbage, false);
      raw->set_verify_host("localhost");
      raw->start_connection("127.0.0.1", listener->bound_port());
      ASSERT_TRUE(run_until([&] { return server_log != nullptr; }));
      ours = server_log;
    }
    ASSERT_TRUE(run_until([&] { return ours->destroyed && peer->destroyed; })) << ours->all() << peer->all();
    std::string failure = c.failure;
    EXPECT_EQ(ours->events, (std::vector<std::string>{"status " + failure + " peer (none)", "closed " + failure}));
    EXPECT_EQ(reports.count_text("Warning in krel_server_rpc_socket, connect failed, reason '" + failure + "'."), 1u);
    server_script.clear();
    server_log.reset();
  }
}

}  // namespace
