// The stream socket over plain TCP: connecting (refused, unreachable, timed out on the
// loop's clock, addresses in decimal), data both ways with a python3 peer (echo, a
// peer that closes, partial writes under a small send buffer, whole bursts read in
// one iteration), the output ceiling, and the rules of a delayed close.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "net/socket_output_queue.h"
#include "support/key_material.h"
#include "support/peer_program.h"
#include "tests/net/writeable_socket_fixture.h"

namespace {

// Byte i is i % 251, as the python peer's "send" mode sends it.
std::string pattern(size_t count) {
  std::string text(count, '\0');
  for (size_t i = 0; i < count; i++) text[i] = (char)(i % 251);
  return text;
}

std::string sha256_hex(const std::string &data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
  return hex_of(digest, (int)length);
}

// A listening socket on 127.0.0.1 inside the test, for cases that need the peer's
// descriptor in hand.
class local_listener {
 public:
  explicit local_listener(int backlog = 8, int port = 0) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons((uint16_t)port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(bind(fd, (sockaddr *)&address, sizeof address), 0);
    EXPECT_EQ(listen(fd, backlog), 0);
    getsockname(fd, (sockaddr *)&address, &length);
    listening_port = ntohs(address.sin_port);
  }
  ~local_listener() {
    close(fd);
    for (int peer : peers) close(peer);
  }
  int port() const { return listening_port; }
  // The next queued connection, non-blocking; -1 when none is there within a second.
  int accept_one() {
    pollfd wait_for{fd, POLLIN, 0};
    if (poll(&wait_for, 1, 1000) != 1) return -1;
    int peer = accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (peer >= 0) peers.push_back(peer);
    return peer;
  }

 private:
  int fd;
  int listening_port;
  std::vector<int> peers;
};

// A port on 127.0.0.1 on which nothing listens (just released by the system).
int free_port() {
  local_listener probe;
  return probe.port();
}

// Everything the peer descriptor holds now (non-blocking) -> false at end of stream.
bool drain(int fd, std::string &into) {
  char chunk[65536];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n > 0) {
      into.append(chunk, (size_t)n);
      continue;
    }
    return n != 0;
  }
}

class writeable_socket : public socket_loop {
 protected:
  bool start_peer(const std::vector<std::string> &arguments) {
    std::vector<std::string> argv = {"python3", fixture_path("socket_peer.py")};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    bool started = peer.start(argv);
    EXPECT_TRUE(started) << peer.output();
    return started;
  }
  // A plain socket connected to the peer (or the given port).
  test_stream_socket *connect_socket(std::shared_ptr<socket_log> &log, int port) {
    test_stream_socket *s = make_socket(log);
    EXPECT_EQ(s->start_connection("127.0.0.1", port), 1) << log->all();
    EXPECT_TRUE(run_until([&] { return log->has("connected") || log->destroyed; })) << log->all();
    return log->has("connected") ? s : nullptr;
  }

  peer_program peer;
};

// ---- connecting

TEST_F(writeable_socket, a_connection_carries_data_both_ways_with_no_delay_on) {
  ASSERT_TRUE(start_peer({"echo"}));
  std::shared_ptr<socket_log> log;
  test_stream_socket *s = connect_socket(log, peer.port());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->get_connection_state(), KREL_SOCKET_CONNECTED);
  EXPECT_STREQ(s->peer_address_text, "127.0.0.1");
  EXPECT_EQ(s->connect_deadline_ms, test_start_seconds * 1000 + 10000);
  int no_delay = 0;
  socklen_t length = sizeof no_delay;
  ASSERT_EQ(getsockopt(s->socket.fd, IPPROTO_TCP, TCP_NODELAY, &no_delay, &length), 0);
  EXPECT_EQ(no_delay, 1);

  std::string sent = pattern(300000);
  ASSERT_EQ(s->queue_output(sent.data(), (int32_t)sent.size()), 1);
  ASSERT_TRUE(run_until([&] { return log->received.size() >= sent.size() || log->destroyed; })) << log->all();
  EXPECT_TRUE(log->received == sent);
  EXPECT_EQ(s->bytes_written, (int64_t)sent.size());
  EXPECT_EQ(s->frames_written, 10);  // 300000 bytes in buffers of 31996
  EXPECT_EQ(s->bytes_read, (int64_t)sent.size());
}

TEST_F(writeable_socket, a_peer_that_closes_fails_the_transport_with_read_fail) {
  ASSERT_TRUE(start_peer({"close"}));
  std::shared_ptr<socket_log> log;
  ASSERT_NE(connect_socket(log, peer.port()), nullptr);
  ASSERT_TRUE(run_until([&] { return log->destroyed; })) << log->all();
  EXPECT_EQ(log->events, (std::vector<std::string>{"connected", "transport failed read fail"}));
}

// The connect's outcome comes from the kernel's verdict on that connect. Asking by
// connecting again would start a new connect, which a listener that came up on the
// port meanwhile accepts: a refused start then turned into a connection.
TEST_F(writeable_socket, a_refused_connect_fails_the_start_once_with_its_reason) {
  int port = free_port();
  std::shared_ptr<socket_log> log;
  test_stream_socket *s = make_socket(log);
  log->lenient = true;
  ASSERT_EQ(s->start_connection("127.0.0.1", port), 1);
  ASSERT_TRUE(run_until([&] { return log->events.size() > 0; })) << log->all();
  EXPECT_EQ(log->events, (std::vector<std::string>{"start failed connection refused"}));
  EXPECT_EQ(s->get_connection_state(), KREL_SOCKET_NOT_CONNECTED);

  local_listener late(8, port);
  if (late.port() != port) GTEST_SKIP() << "the port was taken again before the listener";
  for (int i = 0; i < 20; i++) {
    iterate();
    poll(nullptr, 0, 2);
  }
  EXPECT_EQ(log->events, (std::vector<std::string>{"start failed connection refused"}));
}

TEST_F(writeable_socket, a_non_retryable_connect_error_fails_the_start_at_once) {
  std::shared_ptr<socket_log> log;
  test_stream_socket *s = make_socket(log);
  // Multicast addresses take no TCP connection: the kernel refuses in the call.
  int started = s->start_connection("224.0.0.1", 80);
  if (started == 1) GTEST_SKIP() << "this network lets the connect run: " << log->all();
  EXPECT_EQ(log->events, (std::vector<std::string>{"start failed network unreachable", "transport failed (null)"}));
  EXPECT_EQ(s->socket.fd, -1);
  advance_seconds(11);
  iterate();
  EXPECT_TRUE(log->destroyed);
  EXPECT_FALSE(log->has("start failed connection start timed out")) << log->all();
}

struct address_case {
  const char *text;
  bool connects;
};

// Every part in decimal, each at most 255, nothing else; names are the DNS cache's.
const address_case address_cases[] = {
    {"127.0.0.1", true},
    {"0127.0.0.1", true},
    {"127.000.000.001", true},
    {"127.0.0.256", false},
    {"127.1", false},
    {"localhost", false},
    {"", false},
    {"127.0.0.1.5", false},
    {" 127.0.0.1", false},
    {"0x7f.0.0.1", false},
};

TEST_F(writeable_socket, addresses_are_dotted_quads_read_in_decimal) {
  local_listener listener;
  for (const address_case &c : address_cases) {
    SCOPED_TRACE(c.text);
    std::shared_ptr<socket_log> log;
    test_stream_socket *s = make_socket(log);
    int started = s->start_connection(c.text, listener.port());
    if (!c.connects) {
      EXPECT_EQ(started, 0);
      EXPECT_EQ(reports.count_text(std::string("Error in start_connection(), '") + c.text +
                                   "' is not a dotted-quad address."),
                1u);
      EXPECT_EQ(log->events,
                (std::vector<std::string>{"start failed bad function argument", "transport failed (null)"}));
      continue;
    }
    EXPECT_EQ(started, 1);
    EXPECT_EQ(s->peer_address.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    EXPECT_TRUE(run_until([&] { return log->events.size() > 0; }));
    EXPECT_EQ(log->events, (std::vector<std::string>{"connected"}));
    s->transport_failed("done");
  }
  std::shared_ptr<socket_log> log;
  EXPECT_EQ(make_socket(log)->start_connection("127.0.0.1", 0), 0);
  EXPECT_EQ(reports.count_text("Invalid port number passed in to start_connection()"), 1u);
  EXPECT_EQ(log->events.front(), "start failed bad function argument");
}

struct connect_start_case {
  const char *name;
  // How long the iteration that starts the connect had run before it.
  int64_t iteration_ran_ms;
};

// A connect can start late in an iteration: the first connection object loads the
// trusted authorities there, which on a loaded machine takes seconds. Its ten seconds
// count from its own start all the same, to the millisecond.
const connect_start_case connect_start_cases[] = {
    {"at the start of an iteration", 0},
    {"4.5 seconds into an iteration", 4500},
};

// A listener whose accept queue is full drops new connection requests, so a connect
// to it stays in progress.
TEST_F(writeable_socket, a_connect_still_running_10_seconds_after_its_start_fails_as_timed_out) {
  for (const connect_start_case &c : connect_start_cases) {
    SCOPED_TRACE(c.name);
    local_listener full(0);
    std::vector<int> fillers;
    for (int i = 0; i < 3; i++) {
      int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons((uint16_t)full.port());
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      connect(fd, (sockaddr *)&address, sizeof address);
      fillers.push_back(fd);
    }
    poll(nullptr, 0, 50);
    std::shared_ptr<socket_log> log;
    test_stream_socket *s = make_socket(log);
    krel_test_clock_advance(c.iteration_ran_ms * 1000);
    ASSERT_EQ(s->start_connection("127.0.0.1", full.port()), 1);
    for (int i = 0; i < 5; i++) {
      iterate();
      poll(nullptr, 0, 5);
    }
    if (log->has("connected")) GTEST_SKIP() << "this kernel completes connects beyond the backlog";
    advance_milliseconds(9900);
    iterate();
    EXPECT_TRUE(log->events.empty()) << log->all();
    EXPECT_EQ(s->get_connection_state(), KREL_SOCKET_CONNECTING);
    advance_milliseconds(100);
    iterate();
    EXPECT_EQ(log->events,
              (std::vector<std::string>{"start failed connection start timed out", "transport failed (null)"}));
    iterate();
    EXPECT_TRUE(log->destroyed);
    for (int fd : fillers) close(fd);
  }
}

// ---- data

TEST_F(writeable_socket, partly_written_buffers_are_finished_in_order_under_a_small_send_buffer) {
  const size_t total = 1000000;
  ASSERT_TRUE(start_peer({"sink", std::to_string(total)}));
  std::shared_ptr<socket_log> log;
  test_stream_socket *s = connect_socket(log, peer.port());
  ASSERT_NE(s, nullptr);
  int small = 4096;
  ASSERT_EQ(setsockopt(s->socket.fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  std::string sent = pattern(total);
  ASSERT_EQ(s->queue_output(sent.data(), (int32_t)sent.size()), 1);
  int partly_written = 0;
  ASSERT_TRUE(run_until([&] {
    partly_written += s->requeued != nullptr;
    return log->received.find('\n') != std::string::npos || log->destroyed;
  })) << log->all();
  EXPECT_EQ(log->received, std::to_string(total) + " " + sha256_hex(sent) + "\n");
  EXPECT_GT(partly_written, 0);
  EXPECT_EQ(s->bytes_written, (int64_t)total);
}

// One readable iteration takes everything the kernel holds (up to its limit), not
// one read's worth.
TEST_F(writeable_socket, one_iteration_reads_a_whole_burst_up_to_its_limit) {
  const int total = 600000;
  ASSERT_TRUE(start_peer({"send", std::to_string(total)}));
  std::shared_ptr<socket_log> log;
  test_stream_socket *s = connect_socket(log, peer.port());
  ASSERT_NE(s, nullptr);
  int large = 1 << 20;
  setsockopt(s->socket.fd, SOL_SOCKET, SO_RCVBUF, &large, sizeof large);
  // Wait until the kernel holds all it will take.
  int held = 0;
  for (int still = 0; still < 20 && held < total; still++) {
    int now = 0;
    ioctl(s->socket.fd, FIONREAD, &now);
    if (now != held) still = 0;
    held = now;
    poll(nullptr, 0, 10);
  }
  ASSERT_GT(held, 4 * 16384) << "the kernel held too little to show a burst";
  iterate();
  size_t first = log->received.size();
  EXPECT_GE(first, (size_t)std::min(held, krel_server_socket_writeable::read_pass_limit));
  EXPECT_LE(first, (size_t)krel_server_socket_writeable::read_pass_limit);
  EXPECT_EQ(s->read_passes, 1);
  ASSERT_TRUE(run_until([&] { return log->received.size() >= (size_t)total || log->destroyed; })) << log->all();
  EXPECT_TRUE(log->received == pattern(total));
}

TEST_F(writeable_socket, output_beyond_the_ceiling_fails_the_connection) {
  std::shared_ptr<socket_log> log;
  test_stream_socket *s = make_socket(log);
  const int32_t whole = krel_socket_output_queue::buffer_limit * krel_socket_buffer::capacity;
  std::string block(100000, 'x');
  int32_t queued = 0;
  while (queued + (int32_t)block.size() <= whole) {
    ASSERT_EQ(s->queue_output(block.data(), (int32_t)block.size()), 1);
    queued += (int32_t)block.size();
  }
  ASSERT_EQ(s->queue_output(block.data(), whole - queued), 1);
  EXPECT_EQ(s->output_queue.buffer_count(), krel_socket_output_queue::buffer_limit);
  EXPECT_TRUE(log->events.empty());
  EXPECT_EQ(s->queue_output("!", 1), 0);
  EXPECT_EQ(log->events, (std::vector<std::string>{"transport failed output queue full"}));
  EXPECT_EQ(s->output_queue.queued_bytes(), whole);
}

// ---- closing

TEST_F(writeable_socket, a_delayed_close_flushes_the_output_then_closes_without_waiting) {
  local_listener listener;
  std::shared_ptr<socket_log> log;
  test_stream_socket *s = connect_socket(log, listener.port());
  ASSERT_NE(s, nullptr);
  int peer_fd = listener.accept_one();
  ASSERT_GE(peer_fd, 0);
  ASSERT_EQ(write(peer_fd, "late", 4), 4);
  std::string sent = pattern(500000);
  ASSERT_EQ(s->queue_output(sent.data(), (int32_t)sent.size()), 1);
  s->close_delayed("bye");
  EXPECT_EQ(s->close_time, test_start_seconds + 10);
  EXPECT_EQ(s->get_connection_state(), KREL_SOCKET_NOT_CONNECTED);
  std::string arrived;
  bool open = true;
  ASSERT_TRUE(run_until([&] {
    open = drain(peer_fd, arrived) && open;
    return log->destroyed;
  }));
  while (open) {
    pollfd wait_for{peer_fd, POLLIN, 0};
    ASSERT_EQ(poll(&wait_for, 1, 5000), 1);
    open = drain(peer_fd, arrived);
  }
  EXPECT_TRUE(arrived == sent);
  // A closing socket reads nothing more.
  EXPECT_EQ(log->received, "");
  EXPECT_EQ(krel_loop_seconds, test_start_seconds);
}

// The close waits 10 seconds of real time for a peer that does not read: a wall clock
// set back an hour does not hold the socket for the hour, nor does one set forward cut
// the flush short.
TEST_F(writeable_socket, a_delayed_close_gives_up_on_a_peer_that_does_not_read_after_10_seconds) {
  for (int64_t wall_step : {0LL, -3600LL, 3600LL}) {
    SCOPED_TRACE(wall_step);
    local_listener listener;
    std::shared_ptr<socket_log> log;
    test_stream_socket *s = connect_socket(log, listener.port());
    ASSERT_NE(s, nullptr);
    ASSERT_GE(listener.accept_one(), 0);
    int small = 4096;
    setsockopt(s->socket.fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    std::string sent = pattern(1500000);
    ASSERT_EQ(s->queue_output(sent.data(), (int32_t)sent.size()), 1);
    s->close_delayed("bye");
    krel_test_clock_step_wall(wall_step * 1000000);
    for (int second = 0; second < 9; second++) {
      advance_seconds(1);
      iterate();
      ASSERT_FALSE(log->destroyed) << "second " << second + 1;
    }
    advance_seconds(1);
    iterate();
    EXPECT_TRUE(log->destroyed);
  }
}

TEST_F(writeable_socket, a_close_never_moves_the_close_time_later_and_ignores_closes_from_inside) {
  std::shared_ptr<socket_log> log;
  test_stream_socket *s = make_socket(log);
  log->close_again = true;
  s->close_delayed("first");
  EXPECT_EQ(log->events, (std::vector<std::string>{"delayed close first"}));
  EXPECT_EQ(s->close_time, test_start_seconds + 10);
  log->close_again = false;
  advance_seconds(4);
  s->close_delayed("second");
  EXPECT_EQ(s->close_time, test_start_seconds + 10);
  s->transport_failed("now");
  EXPECT_EQ(s->close_time, test_start_seconds + 4);
  EXPECT_EQ(log->events,
            (std::vector<std::string>{"delayed close first", "delayed close second", "transport failed now"}));
  iterate();
  EXPECT_TRUE(log->destroyed);
}

TEST_F(writeable_socket, a_failure_text_of_the_owner_fails_the_transport_at_the_next_write) {
  local_listener listener;
  std::shared_ptr<socket_log> log;
  test_stream_socket *s = connect_socket(log, listener.port());
  ASSERT_NE(s, nullptr);
  s->failure = "owner gave up";
  iterate();
  EXPECT_EQ(log->events, (std::vector<std::string>{"connected", "transport failed owner gave up"}));
  iterate();
  EXPECT_TRUE(log->destroyed);
}

// ---- the write step of an idle connection

// Nothing to send: the write step skips the poll but still asks the owner and the
// queue; output queued later is polled for and sent.
TEST_F(writeable_socket, an_idle_connection_is_written_without_a_poll_until_output_waits) {
  local_listener listener;
  std::shared_ptr<socket_log> log;
  test_stream_socket *s = connect_socket(log, listener.port());
  ASSERT_NE(s, nullptr);
  int peer_fd = listener.accept_one();
  ASSERT_GE(peer_fd, 0);
  iterate();
  EXPECT_EQ(s->poll_slot, -1);

  ASSERT_EQ(s->write("ping"), 1);
  krel_update_time();
  read_sockets();
  process_socket_input();
  write_sockets();
  EXPECT_GE(s->poll_slot, 0);
  std::string received;
  ASSERT_TRUE(run_until([&] {
    drain(peer_fd, received);
    return received.size() >= 4 || log->destroyed;
  })) << log->all();
  EXPECT_EQ(received, "ping");
  iterate();
  EXPECT_EQ(s->poll_slot, -1);

  s->failure = "owner gave up";
  iterate();
  EXPECT_TRUE(log->has("transport failed owner gave up")) << log->all();
  close(peer_fd);
}

// Urgent data puts an idle connection's descriptor in the exception set, which the
// read step leaves to the write step: that step must still poll it and fail it.
TEST_F(writeable_socket, urgent_data_on_an_idle_connection_still_fails_it_in_the_write_step) {
  local_listener listener;
  std::shared_ptr<socket_log> log;
  test_stream_socket *s = connect_socket(log, listener.port());
  ASSERT_NE(s, nullptr);
  int peer_fd = listener.accept_one();
  ASSERT_GE(peer_fd, 0);
  iterate();
  ASSERT_EQ(send(peer_fd, "u", 1, MSG_OOB), 1);
  EXPECT_TRUE(run_until([&] { return log->has("transport failed write select exception"); }, std::chrono::seconds(2)))
      << log->all();
  close(peer_fd);
}

}  // namespace
