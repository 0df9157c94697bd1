/*
 * Checks a thin wrapper over Linux sockets against the real kernel, using loopback TCP instead of
 * mocks. The first tests go through the pure functions: errno becomes a negative code, and a code
 * becomes a text or a retry decision. The rest build a listener or a connected pair in a
 * constructor, then call the wrapper and look at the descriptor itself or at the global open
 * count. Setters, bind and listen answer 1 or 0, while connect, read, write and poll answer a
 * negative code on failure, so the two styles are checked differently.
 */
#include "net/network_socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "support/report_recorder.h"

namespace {

struct code_text {
  int32_t code;
  const char *text;
};

TEST(network_error_name, every_code_has_its_fixed_text) {
  const code_text cases[] = {
      {-1, "unknown error"},
      {-2, "no error"},
      {-10, "network socket subsystem uninitialized"},
      {-11, "bad function argument"},
      {-12, "address/segmentation fault"},
      {-13, "out of file descriptors"},
      {-14, "oom or buffer space"},
      {-15, "data too big for operation"},
      {-16, "address in use"},
      {-20, "broken network pipe"},
      {-21, "connection aborted/reset"},
      {-22, "remote host down"},
      {-23, "remote host unreachable"},
      {-24, "network down"},
      {-25, "network unreachable"},
      {-26, "network was reset"},
      {-30, "would block"},
      {-31, "in progress"},
      {-32, "interrupted"},
      {-40, "connection refused"},
      {-41, "timeout"},
      {-42, "already done"},
      {-43, "already is connected"},
      {-44, "is not connected"},
  };
  for (const code_text &c : cases) {
    EXPECT_STREQ(krel_network_socket::error_name(c.code), c.text) << c.code;
  }
}

TEST(network_error_name, gaps_and_other_values_are_unknown) {
  // These values sit between the groups of defined codes or outside their range. Zero and positive
  // numbers count as unknown too, since success has its own code, -2.
  for (int32_t code : {-3, -5, -9, -17, -19, -27, -29, -33, -39, -45, 0, 7, 1000}) {
    EXPECT_STREQ(krel_network_socket::error_name(code), "unknown error") << code;
  }
}

struct errno_code {
  int error_number;
  int32_t code;
};

// Several errno values may share one code: 103 and 104 both give -21, 32 and 108 both give -20.
// The last entries, such as 2, 13 and 100000, have no code of their own and fall back to -1. The
// numbers are Linux's own, so the table holds for that platform only.
TEST(network_map_errno, linux_errno_values_map_to_their_codes) {
  const errno_code cases[] = {
      {0, -2},    {4, -32},   {9, -11},   {11, -30},  {12, -14},  {14, -12},  {22, -11},  {23, -13},  {24, -13},
      {32, -20},  {77, -11},  {85, -30},  {88, -11},  {90, -15},  {98, -16},  {100, -24}, {101, -25}, {102, -26},
      {103, -21}, {104, -21}, {105, -14}, {106, -43}, {107, -44}, {108, -20}, {110, -41}, {111, -40}, {112, -22},
      {113, -23}, {114, -42}, {115, -31}, {2, -1},    {13, -1},   {99, -1},   {125, -1},  {-1, -1},   {100000, -1},
  };
  for (const errno_code &c : cases) {
    EXPECT_EQ(krel_network_socket::map_errno_value(c.error_number), c.code) << c.error_number;
    // Set directly before the call because map_errno() reads the thread's errno, which other
    // library calls may overwrite.
    errno = c.error_number;
    EXPECT_EQ(krel_network_socket::map_errno(), c.code) << c.error_number;
  }
}

TEST(network_is_retryable, only_a_connect_that_still_runs) {
  // Walks through the whole range of codes and a little beyond, so that a new code cannot become
  // retryable unnoticed. Only no error, would block, in progress and interrupted may give 1.
  for (int32_t code = -50; code <= 5; code++) {
    bool expected = code == -2 || code == -30 || code == -31 || code == -32;
    EXPECT_EQ(krel_network_socket::is_retryable(code), expected ? 1 : 0) << code;
  }
}

// A listening TCP socket on 127.0.0.1 with an ephemeral port.
struct loopback_listener {
  krel_network_socket socket;
  sockaddr_in address = {};

  loopback_listener() {
    EXPECT_EQ(socket.create(AF_INET, SOCK_STREAM, 0), 1);
    EXPECT_EQ(socket.set_reuseaddr(), 1);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still 0 from the zeroed address, which lets the kernel choose a free one. Tests
    // running side by side therefore don't compete for a fixed number.
    EXPECT_EQ(socket.bind((sockaddr *)&address, sizeof(address)), 1);
    // The length goes in as the buffer size and comes back as the size written. After this call
    // the address holds the chosen port, which clients need to connect.
    socklen_t length = sizeof(address);
    getsockname(socket.fd, (sockaddr *)&address, &length);
    EXPECT_EQ(socket.listen(), 1);
  }
};

// A connected pair: client connected through the non-blocking path, server accepted.
struct loopback_pair {
  // Has to stay the first member: members are built in order, and the client needs the listener's
  // final address.
  loopback_listener listener;
  krel_network_socket client;
  krel_network_socket server;

  loopback_pair() {
    EXPECT_EQ(client.create(AF_INET, SOCK_STREAM, 0), 1);
    EXPECT_EQ(client.set_nonblocking(), 1);
    int32_t result = client.connect((sockaddr *)&listener.address, sizeof(listener.address));
    // A non-blocking connect may finish at once or still be running; on loopback both happen.
    EXPECT_TRUE(result == 0 || result == KREL_NET_IN_PROGRESS) << result;
    pollfd entry = {client.fd, POLLOUT, 0};
    EXPECT_EQ(krel_network_socket::poll(&entry, 1, 5000), 1);
    // Asking a second time fetches the outcome of the first attempt. The kernel may report it as
    // success or as already connected, so both are accepted.
    result = client.connect((sockaddr *)&listener.address, sizeof(listener.address));
    EXPECT_TRUE(result == 0 || result == KREL_NET_IS_CONNECTED) << result;
    sockaddr_in peer = {};
    socklen_t length = sizeof(peer);
    EXPECT_EQ(listener.socket.accept(&server, (sockaddr *)&peer, &length), 1);
    EXPECT_EQ(peer.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
  }
};

// Asks the kernel instead of the wrapper. Numbers are reused, so the answer is about the old
// socket only until another descriptor is opened.
bool descriptor_is_open(int fd) {
  return fcntl(fd, F_GETFD) != -1;
}

TEST(network_socket, create_and_close_keep_the_open_count) {
  // The count is global, so the test compares with its starting value and doesn't assume zero.
  int32_t before = krel_open_socket_count;
  int fd;
  {
    krel_network_socket socket;
    EXPECT_EQ(socket.fd, -1);
    ASSERT_EQ(socket.create(AF_INET, SOCK_STREAM, 0), 1);
    fd = socket.fd;
    EXPECT_TRUE(descriptor_is_open(fd));
    EXPECT_EQ(krel_open_socket_count, before + 1);
    socket.close();
    EXPECT_EQ(socket.fd, -1);
    EXPECT_FALSE(descriptor_is_open(fd));
    EXPECT_EQ(krel_open_socket_count, before);
    // A second close must change nothing; if it counted down again, the total would fall below the
    // real number of sockets.
    socket.close();
    EXPECT_EQ(krel_open_socket_count, before);
    ASSERT_EQ(socket.create(AF_INET, SOCK_STREAM, 0), 1);
    fd = socket.fd;
  }
  EXPECT_FALSE(descriptor_is_open(fd)) << "the destructor closes the descriptor";
  EXPECT_EQ(krel_open_socket_count, before);
}

TEST(network_socket, failed_create_leaves_no_descriptor_and_the_count_unchanged) {
  int32_t before = krel_open_socket_count;
  krel_network_socket socket;
  // An address family of -1 makes the kernel refuse. The count may rise only after success, and
  // the close below must not lower it for a socket that never opened.
  EXPECT_EQ(socket.create(-1, SOCK_STREAM, 0), 0);
  EXPECT_EQ(socket.fd, -1);
  EXPECT_EQ(krel_open_socket_count, before);
  socket.close();
  EXPECT_EQ(krel_open_socket_count, before);
}

TEST(network_socket, data_flows_both_ways_and_end_of_stream_reads_zero) {
  loopback_pair pair;
  EXPECT_EQ(pair.client.write("hello", 5), 5);
  char buffer[16] = {};
  pollfd entry = {pair.server.fd, POLLIN, 0};
  ASSERT_EQ(krel_network_socket::poll(&entry, 1, 5000), 1);
  EXPECT_EQ(pair.server.read(buffer, sizeof(buffer)), 5);
  EXPECT_EQ(std::string(buffer, 5), "hello");

  // The client is non-blocking, so an empty but open stream gives a code. Zero is kept for the end
  // of the stream, which the last read sees after the server has closed.
  EXPECT_EQ(pair.client.read(buffer, sizeof(buffer)), KREL_NET_WOULD_BLOCK);
  pair.server.close();
  entry = {pair.client.fd, POLLIN, 0};
  ASSERT_EQ(krel_network_socket::poll(&entry, 1, 5000), 1);
  EXPECT_EQ(pair.client.read(buffer, sizeof(buffer)), 0);
}

TEST(network_socket, writing_to_a_closed_peer_fails_without_a_signal) {
  loopback_pair pair;
  struct sigaction default_action = {}, previous = {};
  // With the default action a raised SIGPIPE would end the whole test process, so reaching the
  // checks shows that write() suppresses it.
  default_action.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &default_action, &previous);
  pair.server.close();
  // The first failure may be the peer's reset; the writes after it are the ones that
  // would raise SIGPIPE.
  int32_t result = 0;
  // Early writes may succeed because the peer's reset has not arrived yet. Each pass waits up to
  // 10 ms for it, and the limit of 1000 passes keeps the loop finite.
  for (int i = 0; i < 1000 && result >= 0; i++) {
    result = pair.client.write("x", 1);
    pollfd entry = {pair.client.fd, POLLERR, 0};
    krel_network_socket::poll(&entry, 1, 10);
  }
  int32_t again = pair.client.write("x", 1);
  sigaction(SIGPIPE, &previous, nullptr);
  EXPECT_TRUE(result == KREL_NET_BROKEN_PIPE || result == KREL_NET_CONNECTION_RESET) << result;
  EXPECT_EQ(again, KREL_NET_BROKEN_PIPE);
}

TEST(network_socket, connect_to_a_port_nobody_listens_on_is_refused) {
  sockaddr_in address;
  {
    loopback_listener closed;
    // The address outlives the listener, whose destructor closes the port at the end of this
    // block.
    address = closed.address;
  }
  krel_network_socket socket;
  ASSERT_EQ(socket.create(AF_INET, SOCK_STREAM, 0), 1);
  EXPECT_EQ(socket.connect((sockaddr *)&address, sizeof(address)), KREL_NET_CONNECTION_REFUSED);
}

TEST(network_socket, server_side_errors_map_to_codes) {
  loopback_listener listener;
  EXPECT_EQ(listener.socket.set_nonblocking(), 1);
  krel_network_socket accepted;
  EXPECT_EQ(listener.socket.accept(&accepted, nullptr, nullptr), KREL_NET_WOULD_BLOCK);
  EXPECT_EQ(accepted.fd, -1);

  krel_network_socket second;
  ASSERT_EQ(second.create(AF_INET, SOCK_STREAM, 0), 1);
  // The first listener still holds the port, so bind() gives 0 and leaves the reason in errno. The
  // next line reads it there, so no other system call may come between them.
  EXPECT_EQ(second.bind((sockaddr *)&listener.address, sizeof(listener.address)), 0);
  EXPECT_EQ(krel_network_socket::map_errno(), KREL_NET_ADDRESS_IN_USE);

  krel_network_socket none;
  EXPECT_EQ(none.shutdown(), 0);
  // Descriptor -1 makes the kernel answer errno 9, which the table above maps to -11.
  EXPECT_EQ(none.read(nullptr, 0), KREL_NET_BAD_ARGUMENT);
  EXPECT_EQ(none.set_nodelay(), 0);
}

TEST(network_socket, options_reach_the_descriptor) {
  loopback_pair pair;
  EXPECT_EQ(pair.client.set_nodelay(), 1);
  int on = 0;
  socklen_t length = sizeof(on);
  getsockopt(pair.client.fd, IPPROTO_TCP, TCP_NODELAY, &on, &length);
  EXPECT_EQ(on, 1);

  EXPECT_EQ(pair.server.set_nonblocking(), 1);
  EXPECT_TRUE(fcntl(pair.server.fd, F_GETFL) & O_NONBLOCK);
  EXPECT_EQ(pair.server.set_blocking(), 1);
  EXPECT_FALSE(fcntl(pair.server.fd, F_GETFL) & O_NONBLOCK);
  EXPECT_EQ(pair.server.shutdown(), 0);
}

TEST(network_socket, blocking_mode_failures_are_reported) {
  report_recorder recorder;
  krel_network_socket none;
  EXPECT_EQ(none.set_nonblocking(), 0);
  EXPECT_EQ(none.set_blocking(), 0);
  auto reports = recorder.reports();
  // Checked before indexing, because a missing report would otherwise mean reading past the end.
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].text, "Error in krel_network_socket::set_nonblocking(), setting nonblocking mode failed.");
  EXPECT_EQ(reports[1].text, "Error in krel_network_socket::set_blocking(), setting blocking mode failed.");
  for (const auto &report : reports) {
    EXPECT_EQ(report.level, krel_log_softfail);
    EXPECT_EQ(report.facility, krel_fac_socket);
  }
}

TEST(network_socket, poll_with_nothing_ready_gives_zero_and_a_failure_gives_a_code) {
  loopback_pair pair;
  pollfd entry = {pair.client.fd, POLLIN, 0};
  EXPECT_EQ(krel_network_socket::poll(&entry, 1, 0), 0);

  // More entries than the descriptor limit is an invalid argument.
  rlimit saved;
  getrlimit(RLIMIT_NOFILE, &saved);
  rlimit low = saved;
  low.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  pollfd entries[65];
  // poll() skips entries with a negative descriptor, so only their number, 65 against a limit of
  // 64, can cause the failure.
  for (pollfd &e : entries) e = {-1, POLLIN, 0};
  int32_t result = krel_network_socket::poll(entries, 65, 0);
  // Only the soft limit was lowered, so it can be raised again, and that is done before the result
  // is checked.
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(result, KREL_NET_BAD_ARGUMENT);
}

}  // namespace
