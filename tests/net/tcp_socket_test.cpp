// The downloader's client socket against real peers on 127.0.0.1: a python3 server
// that talks, stays silent, resets or never accepts; a closed port; openssl s_server
// with a key set from the key tool and with a certificate no one trusts.

#include "net/tcp_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/ssl_context.h"
#include "support/loopback.h"
#include "support/peer_program.h"
#include "support/report_recorder.h"
#include "support/run_program.h"
#include "support/scratch_directory.h"
#include "support/shared_key_set.h"
#include "support/tls_test_server.h"

namespace {

// ---- peers

// The python peer of these tests (tests/fixtures/tcp_peer.py) in one of its modes,
// stopped when the scope ends.
struct python_peer {
  // The values are taken once, right after the start. A port of 0 means the peer did not come up,
  // so each test asserts on the port before connecting and prints the output as the reason.
  explicit python_peer(const char *mode) {
    program.start({"python3", fixture_path("tcp_peer.py"), mode});
    port = program.port();
    output = program.output();
  }

  peer_program program;
  int port = 0;
  std::string output;
};

// Family and port stay zero, because the connect calls take the port as their own argument. Code
// that hands the address straight to connect() must fill in both first.
struct sockaddr_in loopback() {
  struct sockaddr_in address = {};
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// The steady clock keeps the bounds in these tests valid when the system's wall time is set during
// a run.
int64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// Reads until the text holds want, the socket fails or 5 s pass.
// A socket that failed or ended has closed itself and given its descriptor back.
testing::AssertionResult closed(const krel_tcp_socket &socket) {
  // Both parts must hold: a CLOSED state with a descriptor still set would be a leak, and a
  // descriptor of -1 in another state would leave the socket claiming a connection.
  if (socket.state == KREL_TCP_CLOSED && socket.socket.fd == -1) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "state " << (int)socket.state << ", descriptor " << socket.socket.fd;
}

// Searches the whole text after each read, so an answer split as "got pi" and "ng\n" is still
// found. The result may hold more than want, or less after a failure or time-out, so callers
// compare it themselves. The limit is checked between reads, so a last read of up to 1 s can carry
// the total to about 6 s.
std::string read_until(krel_tcp_socket &socket, const std::string &want) {
  std::string text;
  char chunk[512];
  auto start = std::chrono::steady_clock::now();
  while (text.find(want) == std::string::npos && elapsed_ms(start) < 5000) {
    int32_t n = socket.blocking_read(chunk, sizeof chunk, 1000);
    // Negative is an end or failure. Zero is only a read that timed out: it appends nothing and
    // the loop tries again.
    if (n < 0) break;
    text.append(chunk, (size_t)n);
  }
  return text;
}

// Steps a non-blocking connect until it leaves the connecting states, waiting on the
// descriptor between steps (at most 5 s).
void step_until_settled(krel_tcp_socket &socket) {
  // Returns nothing: callers look at state and last_error. A socket that has already settled, such
  // as one refused within the start call, passes through without a step.
  auto start = std::chrono::steady_clock::now();
  while ((socket.state == KREL_TCP_CONNECTING || socket.state == KREL_TCP_SSL_CONNECTING) && elapsed_ms(start) < 5000) {
    // Both directions are asked for, since a TCP connect reports its outcome as writable while a
    // TLS handshake may be waiting to read. The result of poll is ignored: after 100 ms at most
    // the connect is stepped anyway.
    pollfd wait{socket.socket.fd, POLLIN | POLLOUT, 0};
    poll(&wait, 1, 100);
    if (socket.continue_connect() < 0) break;
  }
}

// ---- plain connections

TEST(tcp_socket, talks_with_a_peer_and_sees_its_close) {
  report_recorder reports;
  python_peer peer("talk");
  ASSERT_NE(peer.port, 0) << peer.output;
  krel_tcp_socket socket;
  struct sockaddr_in address = loopback();
  ASSERT_EQ(socket.blocking_connect(&address, peer.port, 5000), 1);
  EXPECT_EQ(socket.state, KREL_TCP_CONNECTED);
  EXPECT_EQ(socket.peer_address.sin_family, AF_INET);
  EXPECT_EQ(ntohs(socket.peer_address.sin_port), peer.port);

  // No time limit: the wait lasts until the peer's line is there.
  char chunk[64];
  int32_t n = socket.blocking_read(chunk, sizeof chunk, -1);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(chunk, (size_t)n), "hello\n");
  EXPECT_EQ(socket.blocking_write("ping\n", 5, 1000), 5);
  EXPECT_EQ(read_until(socket, "got ping\n"), "got ping\n");

  // The peer closes after its answer: a clean end, read_error 0.
  EXPECT_EQ(socket.blocking_read(chunk, sizeof chunk, 5000), -1);
  EXPECT_EQ(socket.read_error, 0);
  EXPECT_TRUE(closed(socket));
  // On a closed socket a read leaves its code in read_error, a write in last_error. The read
  // therefore replaces the 0 that the clean end had left there.
  EXPECT_EQ(socket.nonblocking_read(chunk, sizeof chunk), -1);
  EXPECT_EQ(socket.read_error, KREL_NET_NOT_CONNECTED);
  EXPECT_EQ(socket.nonblocking_write("x", 1), -1);
  EXPECT_EQ(socket.last_error, KREL_NET_NOT_CONNECTED);
  EXPECT_EQ(reports.count(), 0u);
}

TEST(tcp_socket, a_refused_connect_fails_the_connect_itself) {
  report_recorder reports;
  struct sockaddr_in address = loopback();
  for (bool blocking : {true, false}) {
    SCOPED_TRACE(blocking ? "blocking" : "step by step");
    krel_tcp_socket socket;
    int port = free_loopback_port();
    if (blocking) {
      EXPECT_EQ(socket.blocking_connect(&address, port, 5000), -1);
    } else {
      // The kernel may refuse a loopback connect inside the call or a moment later. Both are
      // accepted here, 0 meaning still in progress, and both must end in the same last_error and a
      // closed socket.
      int32_t started = socket.start_nonblocking_connect(&address, port);
      EXPECT_TRUE(started == 0 || started == KREL_NET_CONNECTION_REFUSED) << started;
      step_until_settled(socket);
    }
    EXPECT_EQ(socket.last_error, KREL_NET_CONNECTION_REFUSED);
    EXPECT_TRUE(closed(socket));
  }
}

TEST(tcp_socket, a_connect_the_peer_never_takes_times_out) {
  report_recorder reports;
  python_peer peer("backlog");
  ASSERT_NE(peer.port, 0) << peer.output;
  struct sockaddr_in address = loopback();
  // The fillers use the system's connect(), which needs family and port in the address itself.
  address.sin_family = AF_INET;
  address.sin_port = htons((uint16_t)peer.port);
  // Fill the listener's queue, so that later connects wait for an answer that never
  // comes.
  std::vector<int> fillers;
  for (int i = 0; i < 4; i++) {
    // Non-blocking, because a filler that finds the queue full would otherwise hang the test in
    // connect(). Their results don't matter, but they must stay open until the end to keep their
    // places.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    fillers.push_back(fd);
  }

  krel_tcp_socket waiting;
  ASSERT_EQ(waiting.start_nonblocking_connect(&address, peer.port), 0);
  // A second start is turned away without disturbing the first, which is why the state is still
  // CONNECTING afterwards.
  EXPECT_EQ(waiting.start_nonblocking_connect(&address, peer.port), -1);
  EXPECT_EQ(waiting.last_error, KREL_NET_IN_PROGRESS);
  EXPECT_EQ(waiting.get_state(), KREL_TCP_CONNECTING);
  waiting.close();

  krel_tcp_socket socket;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(socket.blocking_connect(&address, peer.port, 300), -1);
  int64_t took = elapsed_ms(start);
  EXPECT_EQ(socket.last_error, KREL_NET_TIMEOUT);
  EXPECT_TRUE(closed(socket));
  // The lower bound shows that the call really waited, with 50 ms of slack under the 300 asked
  // for. The upper one leaves room for a loaded machine yet stays far below the kernel's own
  // connect time-out.
  EXPECT_GE(took, 250);
  EXPECT_LT(took, 3000);
  for (int fd : fillers) close(fd);
}

TEST(tcp_socket, blocking_reads_and_writes_end_at_their_time_out) {
  report_recorder reports;
  python_peer peer("silent");
  ASSERT_NE(peer.port, 0) << peer.output;
  krel_tcp_socket socket;
  struct sockaddr_in address = loopback();
  ASSERT_EQ(socket.blocking_connect(&address, peer.port, 5000), 1);

  char chunk[64];
  auto start = std::chrono::steady_clock::now();
  // A time-out gives 0 and leaves the connection usable, unlike the -1 of an end or failure, which
  // closes the socket.
  EXPECT_EQ(socket.blocking_read(chunk, sizeof chunk, 150), 0);
  int64_t took = elapsed_ms(start);
  EXPECT_GE(took, 100);
  EXPECT_LT(took, 3000);
  EXPECT_EQ(socket.state, KREL_TCP_CONNECTED);

  // The peer reads nothing: once the buffers are full a write waits out its time.
  std::vector<char> block(65536, 'x');
  int32_t result = 1;
  // Partial writes count as progress, so the loop stops at the first result of 0 or less. The cap
  // of 4000 blocks of 65536 bytes, about 262 MB, keeps it finite if the buffers never fill.
  for (int i = 0; i < 4000 && result > 0; i++) result = socket.blocking_write(block.data(), (int32_t)block.size(), 100);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(socket.state, KREL_TCP_CONNECTED);
  socket.close();
  EXPECT_EQ(reports.count(), 0u);
}

TEST(tcp_socket, a_reset_connection_fails_the_read_with_its_code) {
  report_recorder reports;
  python_peer peer("reset");
  ASSERT_NE(peer.port, 0) << peer.output;
  krel_tcp_socket socket;
  struct sockaddr_in address = loopback();
  ASSERT_EQ(socket.blocking_connect(&address, peer.port, 5000), 1);
  ASSERT_EQ(socket.blocking_write("x", 1, 1000), 1);
  char chunk[64];
  EXPECT_EQ(socket.blocking_read(chunk, sizeof chunk, 5000), -1);
  // The code separates a reset from a clean end, which also returns -1 but leaves read_error at 0.
  EXPECT_EQ(socket.read_error, KREL_NET_CONNECTION_RESET);
  EXPECT_TRUE(closed(socket));
}

TEST(tcp_socket, a_connected_socket_keeps_its_connection_and_its_mode) {
  report_recorder reports;
  python_peer peer("talk");
  ASSERT_NE(peer.port, 0) << peer.output;
  struct sockaddr_in address = loopback();
  {
    // The inner scope makes the destructor run before its report is counted below.
    krel_tcp_socket socket;
    EXPECT_EQ(socket.enable_ssl(), 1);
    // Enabling twice still succeeds, but it is reported once.
    EXPECT_EQ(socket.enable_ssl(), 1);
    EXPECT_EQ(
        reports.count_text("Error in krel_server_socket_writeable::make_ssl_capable(), socket already SSL enabled."),
        1u);
    EXPECT_EQ(socket.disable_ssl(), 1);
    EXPECT_EQ(socket.tls_enabled, 0);

    ASSERT_EQ(socket.blocking_connect(&address, peer.port, 5000), 1);
    EXPECT_EQ(socket.start_nonblocking_connect(&address, peer.port), -1);
    EXPECT_EQ(socket.last_error, KREL_NET_IS_CONNECTED);
    EXPECT_EQ(socket.continue_connect(), -1);
    // TLS can be switched only before connecting. Both calls return 0 here, and tls_enabled must
    // keep its value so that the plain connection goes on as it was.
    EXPECT_EQ(socket.enable_ssl(), 0);
    EXPECT_EQ(socket.tls_enabled, 0);
    EXPECT_EQ(socket.disable_ssl(), 0);
    EXPECT_EQ(reports.count_text("Error in krel_tcp_socket::enable_ssl(), socket not in unconnected state."), 1u);
    EXPECT_EQ(reports.count_text("Error in krel_tcp_socket::disable_ssl(), socket not in unconnected state."), 1u);
    // Still the same connection.
    EXPECT_EQ(read_until(socket, "\n"), "hello\n");
    EXPECT_EQ(socket.get_state(), KREL_TCP_CONNECTED);
  }
  // Left open: the destructor reports it and gives the descriptor back.
  EXPECT_EQ(reports.count_text("Error in ~krel_tcp_socket(), socket not closed."), 1u);

  // Closing a socket that never connected is allowed and ends in the same state as closing a used
  // one.
  krel_tcp_socket closed;
  closed.close();
  EXPECT_EQ(closed.socket.fd, -1);
  EXPECT_EQ(closed.state, KREL_TCP_CLOSED);
  EXPECT_EQ(closed.continue_connect(), -1);
  EXPECT_EQ(closed.last_error, KREL_NET_NOT_CONNECTED);
}

// ---- TLS

// The tests' shared key set as "set" in dir: making a set takes seconds.
bool link_shared_key_set(const scratch_directory &dir) {
  const std::string set = shared_key_set();
  EXPECT_FALSE(set.empty()) << "the key tool made no set";
  // EXPECT does not stop the function, so an empty set is also turned into false for the caller's
  // ASSERT.
  return !set.empty() && symlink(set.c_str(), dir.file("set").c_str()) == 0;
}

bool make_self_signed(const scratch_directory &dir) {
  program_result made =
      ::make_self_signed(dir.file("self.pem"), dir.file("self_key.pem"), "DNS:localhost,IP:127.0.0.1");
  EXPECT_EQ(made.status, 0) << made.output;
  return made.status == 0;
}

struct tls_case {
  const char *name;
  bool trusted_server;
  const char *host;  // null: enable_ssl without a host
  bool step_by_step;
  int32_t result;
  const char *refusal;  // part of the reports when refused
};

// Each refused row spoils one thing only, either the name or the trust, so its report text shows
// which check stopped it.
const tls_case tls_cases[] = {
    {"host name", true, "localhost", false, 1, nullptr},
    {"host name, step by step", true, "localhost", true, 1, nullptr},
    {"no host name: the address connected to is checked", true, nullptr, false, 1, nullptr},
    {"wrong host name", true, "example.invalid", false, -1, "hostname mismatch"},
    {"untrusted certificate", false, "localhost", false, -1, "self-signed certificate"},
    {"untrusted certificate, step by step", false, "localhost", true, -1, "self-signed certificate"},
};

TEST(tcp_socket, tls_checks_the_server_and_its_handshake_keeps_to_the_time_out) {
  scratch_directory dir;
  ASSERT_TRUE(link_shared_key_set(dir));
  ASSERT_TRUE(make_self_signed(dir));
  setenv("VELLMORA_KEY_DIR", dir.file("set").c_str(), 1);
  ASSERT_EQ(init_ssl(), 1);
  struct sockaddr_in address = loopback();

  for (const tls_case &c : tls_cases) {
    SCOPED_TRACE(c.name);
    // A new recorder for each row, so that the counts of exactly 1 below cover this row alone.
    report_recorder reports;
    tls_test_server server;
    bool started = c.trusted_server ? server.start(dir.file("set/cert.pem"), dir.file("set/cert_key.pem"))
                                    : server.start(dir.file("self.pem"), dir.file("self_key.pem"));
    ASSERT_TRUE(started) << server.output();
    krel_tcp_socket socket;
    ASSERT_EQ(socket.enable_ssl(c.host), 1);
    int32_t result;
    if (c.step_by_step) {
      result = socket.start_nonblocking_connect(&address, server.port());
      if (result == 0) step_until_settled(socket);
      // Brings the stepped connect to the 1 or -1 of the blocking one, judged by the final state,
      // so both kinds of row share the checks below.
      result = socket.state == KREL_TCP_CONNECTED ? 1 : -1;
    } else {
      result = socket.blocking_connect(&address, server.port(), 5000);
    }
    EXPECT_EQ(result, c.result);
    if (c.result == 1) {
      EXPECT_EQ(socket.state, KREL_TCP_CONNECTED);
      const char request[] = "GET / HTTP/1.0\r\n\r\n";
      // The terminating zero is not sent: sizeof is 19, the request 18 bytes.
      EXPECT_EQ(socket.blocking_write(request, sizeof request - 1, 1000), (int32_t)sizeof request - 1);
      std::string reply = read_until(socket, "\r\n");
      // The read may bring more than the status line, so the reply is cut at the first line end.
      // Without one, find gives npos and the whole text is compared and shown.
      EXPECT_EQ(reply.substr(0, reply.find("\r\n")), "HTTP/1.0 200 ok");
    } else {
      // A rejected certificate looks like a reset to the caller; the actual reason appears only in
      // the reports.
      EXPECT_EQ(socket.last_error, KREL_NET_CONNECTION_RESET);
      EXPECT_EQ(reports.count_containing(c.refusal), 1u);
      EXPECT_EQ(reports.count_text("SSL connect failed in krel_tcp_socket::ssl_retry_connect()."), 1u);
    }
    socket.close();
  }

  // A peer that accepts the connection and never answers the handshake holds the
  // caller no longer than its time-out.
  report_recorder reports;
  python_peer silent("silent");
  ASSERT_NE(silent.port, 0) << silent.output;
  krel_tcp_socket socket;
  ASSERT_EQ(socket.enable_ssl("localhost"), 1);
  auto start = std::chrono::steady_clock::now();
  // The TCP connect succeeds here, so the 300 ms have to cover the handshake too. The warning
  // counted below proves that the time ran out there and not in the connect.
  EXPECT_EQ(socket.blocking_connect(&address, silent.port, 300), -1);
  int64_t took = elapsed_ms(start);
  EXPECT_EQ(socket.last_error, KREL_NET_TIMEOUT);
  EXPECT_TRUE(closed(socket));
  EXPECT_GE(took, 250);
  EXPECT_LT(took, 3000);
  EXPECT_EQ(reports.count_text("Warning in krel_tcp_socket::ssl_try_connect(), TLS handshake timed out."), 1u);
}

}  // namespace
