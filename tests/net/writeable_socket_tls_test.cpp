// The stream socket over TLS: the handshake against openssl s_server with the key
// set's certificate, data, the peer's close_notify and an abrupt close, refused
// certificates with their reasons, a failed TLS write, and a pair of our own sockets
// (one accepted) carrying a megabyte.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "net/ssl_context.h"
#include "runtime/key_directory.h"
#include "support/run_program.h"
#include "support/scratch_directory.h"
#include "support/shared_key_set.h"
#include "support/tls_test_server.h"
#include "tests/net/writeable_socket_fixture.h"

namespace {

// One key set and one TLS context for the whole program: the context is built once
// per process. It trusts the shared key set's authority and presents the key set's
// certificate, so that our own accepted sockets can serve. Beside it, a certificate
// that signs itself, which nobody trusts.
struct key_set {
  std::string dir;            // the shared key set
  scratch_directory scratch;  // the self-signed certificate and its key
  bool ready = false;
  std::string failure;

  key_set() {
    dir = shared_key_set();
    if (dir.empty()) {
      failure = "the key tool did not make the shared key set";
      return;
    }
    program_result self = make_self_signed(self_signed(), self_signed_key(), "DNS:localhost,IP:127.0.0.1");
    if (self.status != 0) {
      failure = "openssl req: " + self.output;
      return;
    }
    setenv("VELLMORA_KEY_DIR", dir.c_str(), 1);
    krel_ssl_add_certificate_file(certificate().c_str());
    krel_ssl_add_private_key_file(certificate_key().c_str());
    ready = init_ssl() == 1;
    if (!ready) failure = "init_ssl failed";
  }

  std::string certificate() const { return dir + "/" + krel_key_file_tls_certificate; }
  std::string certificate_key() const { return dir + "/" + krel_key_file_tls_certificate_key; }
  std::string self_signed() const { return scratch.file("self.pem"); }
  std::string self_signed_key() const { return scratch.file("self_key.pem"); }
};

key_set &keys() {
  static key_set set;
  return set;
}

class writeable_socket_tls : public socket_loop {
 protected:
  void SetUp() override {
    ASSERT_TRUE(keys().ready) << keys().failure;
    socket_loop::SetUp();
  }

  bool start_server(const std::string &certificate, const std::string &key) {
    bool started = server.start(certificate, key);
    EXPECT_TRUE(started) << server.output();
    return started;
  }

  // A TLS socket started towards the server; runs until the start has an outcome.
  test_stream_socket *connect_tls(std::shared_ptr<socket_log> &log, const char *verify_host = nullptr) {
    test_stream_socket *s = make_socket(log, 1);
    EXPECT_NE(s->ssl, nullptr);
    if (verify_host) s->set_verify_host(verify_host);
    EXPECT_EQ(s->start_connection("127.0.0.1", server.port()), 1) << log->all();
    EXPECT_TRUE(run_until([&] { return !log->events.empty(); })) << log->all();
    return s;
  }

  tls_test_server server;
};

const char request[] = "GET / HTTP/1.0\r\n\r\n";

struct host_case {
  const char *name;
  const char *verify_host;  // null: the address connected to
};

// The key set's certificate names "localhost" and 127.0.0.1.
const host_case host_cases[] = {
    {"checked by the address connected to", nullptr},
    {"checked by host name", "localhost"},
};

TEST_F(writeable_socket_tls, a_handshake_carries_data_and_the_peers_close_notify_closes_the_socket) {
  for (const host_case &c : host_cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(start_server(keys().certificate(), keys().certificate_key()));
    std::shared_ptr<socket_log> log;
    test_stream_socket *s = connect_tls(log, c.verify_host);
    ASSERT_EQ(log->events, (std::vector<std::string>{"connected"})) << log->all();
    EXPECT_EQ(s->get_connection_state(), KREL_SOCKET_CONNECTED);
    std::string version = SSL_get_version(s->ssl);
    EXPECT_TRUE(version == "TLSv1.3" || version == "TLSv1.2") << version;
    // s_server -www answers a GET, then ends the session with close_notify.
    ASSERT_EQ(s->write(request), 1);
    ASSERT_TRUE(run_until([&] { return log->destroyed; })) << log->all();
    EXPECT_EQ(log->received.substr(0, 15), "HTTP/1.0 200 ok");
    EXPECT_EQ(log->events, (std::vector<std::string>{"connected", "transport failed ssl close on read"}));
    server.stop();
  }
}

// A peer that goes away without close_notify reads as its close.
TEST_F(writeable_socket_tls, an_abrupt_close_of_the_peer_reads_as_its_close) {
  ASSERT_TRUE(start_server(keys().certificate(), keys().certificate_key()));
  std::shared_ptr<socket_log> log;
  test_stream_socket *s = connect_tls(log);
  ASSERT_EQ(log->events, (std::vector<std::string>{"connected"})) << log->all();
  // The server must have read our last handshake message: a peer killed with unread
  // input resets the connection instead of closing it. Once it has read it, it sends
  // its session tickets, which make our session one that could be resumed.
  ASSERT_TRUE(run_until([&] {
    const SSL_SESSION *session = SSL_get_session(s->ssl);
    return session != nullptr && SSL_SESSION_is_resumable(session) == 1;
  })) << log->all();
  server.stop();
  ASSERT_TRUE(run_until([&] { return log->destroyed; })) << log->all();
  EXPECT_EQ(log->events, (std::vector<std::string>{"connected", "transport failed ssl close on read"}));
  EXPECT_EQ(log->received, "");
}

struct refusal_case {
  const char *name;
  bool self_signed;
  const char *verify_host;
  const char *reason;
};

const refusal_case refusal_cases[] = {
    {"wrong host name", false, "example.invalid", "start failed ssl certificate refused, hostname mismatch"},
    {"untrusted certificate", true, "localhost", "start failed ssl certificate refused, self-signed certificate"},
    {"untrusted certificate, checked by address", true, nullptr,
     "start failed ssl certificate refused, self-signed certificate"},
};

TEST_F(writeable_socket_tls, a_refused_certificate_fails_the_start_with_its_reason) {
  for (const refusal_case &c : refusal_cases) {
    SCOPED_TRACE(c.name);
    std::string certificate = c.self_signed ? keys().self_signed() : keys().certificate();
    std::string key = c.self_signed ? keys().self_signed_key() : keys().certificate_key();
    ASSERT_TRUE(start_server(certificate, key));
    std::shared_ptr<socket_log> log;
    connect_tls(log, c.verify_host);
    EXPECT_EQ(log->events, (std::vector<std::string>{c.reason, "transport failed (null)"}));
    iterate();
    EXPECT_TRUE(log->destroyed);
    EXPECT_GT(reports.count_containing("certificate verify failed"), 0u);
    server.stop();
  }
}

// The handshake starts in the iteration that sees the TCP connect done, or in the one
// that starts the connect: late in either when the first connection object loaded
// the trusted authorities before it, which on a loaded machine takes seconds. Its ten
// seconds count from its own start all the same, to the millisecond.
TEST_F(writeable_socket_tls, a_handshake_that_the_server_never_answers_fails_10_seconds_after_its_start) {
  for (int64_t iteration_ran_ms : {0, 4500}) {
    SCOPED_TRACE("the handshake started " + std::to_string(iteration_ran_ms) + " ms into an iteration");
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, (sockaddr *)&address, length), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    getsockname(listener, (sockaddr *)&address, &length);
    std::shared_ptr<socket_log> log;
    test_stream_socket *s = make_socket(log, 1);
    krel_test_clock_advance(iteration_ran_ms * 1000);
    ASSERT_EQ(s->start_connection("127.0.0.1", ntohs(address.sin_port)), 1);
    // Still the same iteration, on its clock, until the connect is seen done.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         s->get_connection_state() == KREL_SOCKET_CONNECTING && std::chrono::steady_clock::now() < until;) {
      socket_steps();
      poll(nullptr, 0, 1);
    }
    ASSERT_EQ(s->get_connection_state(), KREL_SOCKET_SSL_CONNECTING) << log->all();
    int silent_peer = accept(listener, nullptr, nullptr);
    for (int i = 0; i < 5; i++) iterate();
    advance_milliseconds(9900);
    iterate();
    EXPECT_TRUE(log->events.empty()) << log->all();
    advance_milliseconds(100);
    iterate();
    EXPECT_EQ(log->events,
              (std::vector<std::string>{"start failed ssl handshake timed out", "transport failed (null)"}));
    iterate();
    close(silent_peer);
    close(listener);
  }
}

// A server's answer that came while the client was stopped (Ctrl+Z, a debugger) for
// longer than the bound completes the handshake: the bound ends only a handshake that
// still waits.
TEST_F(writeable_socket_tls, an_answer_that_came_while_the_client_was_stopped_past_the_bound_is_taken) {
  ASSERT_TRUE(start_server(keys().certificate(), keys().certificate_key()));
  // The server is held until the client's hello is out, so that its answer comes while
  // the client does not run.
  ASSERT_EQ(kill(server.process_id(), SIGSTOP), 0);
  std::shared_ptr<socket_log> log;
  test_stream_socket *s = make_socket(log, 1);
  ASSERT_EQ(s->start_connection("127.0.0.1", server.port()), 1) << log->all();
  ASSERT_TRUE(run_until([&] { return s->get_connection_state() == KREL_SOCKET_SSL_CONNECTING; })) << log->all();
  for (int i = 0; i < 5; i++) iterate();
  // The client stopped for 11 seconds, past the handshake's bound of 10.
  advance_seconds(11);
  ASSERT_EQ(kill(server.process_id(), SIGCONT), 0);
  pollfd answer{s->socket.fd, POLLIN, 0};
  ASSERT_EQ(poll(&answer, 1, 30000), 1) << log->all();
  ASSERT_TRUE(run_until([&] { return !log->events.empty(); })) << log->all();
  EXPECT_EQ(log->events, (std::vector<std::string>{"connected"})) << log->all();
  server.stop();
}

// A TLS write that fails for good fails the connection; only a write that must wait
// for the socket is kept for later.
TEST_F(writeable_socket_tls, a_failed_tls_write_fails_the_transport) {
  ASSERT_TRUE(start_server(keys().certificate(), keys().certificate_key()));
  std::shared_ptr<socket_log> log;
  test_stream_socket *s = connect_tls(log);
  ASSERT_EQ(log->events, (std::vector<std::string>{"connected"})) << log->all();
  ASSERT_EQ(shutdown(s->socket.fd, SHUT_WR), 0);
  ASSERT_EQ(s->write("more"), 1);
  for (int attempt = 0; attempt < 3 && !log->has("transport failed write failed"); attempt++) s->write_fd();
  EXPECT_EQ(log->events, (std::vector<std::string>{"connected", "transport failed write failed"}));
  EXPECT_EQ(s->requeued, nullptr);
}

// Our own sockets on both ends: the accepted one serves the key set's certificate.
TEST_F(writeable_socket_tls, a_pair_of_our_sockets_carries_a_megabyte_each_way) {
  krel_network_socket listener;
  ASSERT_EQ(listener.create(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0), 1);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(listener.bind((sockaddr *)&address, sizeof address), 1);
  ASSERT_EQ(listener.listen(), 1);
  socklen_t length = sizeof address;
  getsockname(listener.fd, (sockaddr *)&address, &length);

  std::shared_ptr<socket_log> client_log;
  test_stream_socket *client = make_socket(client_log, 1);
  client->set_verify_host("localhost");
  ASSERT_EQ(client->start_connection("127.0.0.1", ntohs(address.sin_port)), 1);
  std::shared_ptr<socket_log> server_log;
  test_stream_socket *served = make_socket(server_log, 1);
  length = sizeof served->peer_address;
  pollfd wait_for{listener.fd, POLLIN, 0};
  ASSERT_EQ(poll(&wait_for, 1, 5000), 1);
  ASSERT_EQ(listener.accept(&served->socket, (sockaddr *)&served->peer_address, &length), 1);
  ASSERT_EQ(served->socket.set_nonblocking(), 1);
  served->accept_fd_completed();
  EXPECT_EQ(served->get_connection_state(), KREL_SOCKET_SSL_ACCEPTING);

  ASSERT_TRUE(run_until([&] {
    return client->get_connection_state() == KREL_SOCKET_CONNECTED &&
           served->get_connection_state() == KREL_SOCKET_CONNECTED;
  })) << client_log->all();
  std::string data(1 << 20, '\0');
  for (size_t i = 0; i < data.size(); i++) data[i] = (char)(i * 7 + (i >> 11));
  ASSERT_EQ(client->queue_output(data.data(), (int32_t)data.size()), 1);
  ASSERT_EQ(served->queue_output(data.data(), (int32_t)data.size()), 1);
  ASSERT_TRUE(run_until([&] {
    return (client_log->received.size() >= data.size() && server_log->received.size() >= data.size()) ||
           client_log->destroyed || server_log->destroyed;
  })) << client_log->all();
  EXPECT_TRUE(client_log->received == data);
  EXPECT_TRUE(server_log->received == data);
  EXPECT_EQ(client_log->events, (std::vector<std::string>{"connected"}));

  // A graceful close ends the session with close_notify, which the other end reads
  // as the peer's close.
  client->close_delayed("done");
  ASSERT_TRUE(run_until([&] { return client_log->destroyed && server_log->destroyed; })) << server_log->all();
  EXPECT_EQ(server_log->events, (std::vector<std::string>{"transport failed ssl close on read"}));
}

}  // namespace
