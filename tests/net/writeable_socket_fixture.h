#pragma once
// A stream socket for the tests, and the loop that drives it. The socket writes down
// what happens to it (connect results, failures, its destruction) in a log that
// outlives it, keeps what it reads, and sends what the test queues.

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/server_socket.h"
#include "net/writeable_socket.h"
#include "runtime/loop_clock.h"
#include "runtime/test_clock.h"
#include "support/report_recorder.h"

// What happened to one socket, in order; it stays readable after the socket is gone.
struct socket_log {
  std::vector<std::string> events;
  std::string received;
  bool destroyed = false;
  // Set by the test: the socket leaves itself open after a failed start (as a
  // careless owner would), or calls close_delayed again from inside its close.
  bool lenient = false;
  bool close_again = false;

  int count(const std::string &event) const {
    int n = 0;
    for (const std::string &e : events) n += e == event;
    return n;
  }
  bool has(const std::string &event) const { return count(event) > 0; }
  std::string all() const {
    std::string text;
    for (const std::string &e : events) text += e + "\n";
    return text;
  }
};

class test_stream_socket : public krel_server_socket_writeable {
 public:
  test_stream_socket(std::shared_ptr<socket_log> log, int tls) : krel_server_socket_writeable(0, tls), log(log) {}
  ~test_stream_socket() override { log->destroyed = true; }

  const char *get_name() override { return "test peer"; }
  const char *get_type_name() override { return "test"; }
  void process_input() override {}
  void tick_second() override {}
  int write(const char *text) override { return queue_output(text, (int32_t)strlen(text)); }
  void do_delayed_close(const char *reason) override {
    log->events.push_back(std::string("delayed close ") + (reason ? reason : "(null)"));
    if (log->close_again) close_delayed("again");
    krel_server_socket_writeable::do_delayed_close(reason);
  }
  void do_transport_failed_close(const char *reason) override {
    log->events.push_back(std::string("transport failed ") + (reason ? reason : "(null)"));
    krel_server_socket_writeable::do_transport_failed_close(reason);
  }
  void start_connection_success() override { log->events.push_back("connected"); }
  // As the game connection does: a failed start closes the socket.
  void start_connection_failed(const char *reason) override {
    log->events.push_back(std::string("start failed ") + (reason ? reason : "(null)"));
    if (!log->lenient) transport_failed(nullptr);
  }
  const char *get_failure_text() override { return failure.empty() ? nullptr : failure.c_str(); }
  krel_socket_buffer *get_next_outgoing_frame() override { return output_queue.take(); }
  int output_may_wait() override { return !output_queue.is_empty(); }
  void read_data() override {
    char chunk[16384];
    int32_t n = read_fd_raw(chunk, sizeof chunk);
    if (n > 0) log->received.append(chunk, (size_t)n);
  }

  std::shared_ptr<socket_log> log;
  std::string failure;
};

constexpr int64_t test_start_seconds = 1700000000;

// Installs the test clock; drives the socket steps of the main loop; closes every
// socket left at the end.
class socket_loop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(krel_socket_list, nullptr);
    krel_test_clock_install(test_start_seconds * 1000000);
    krel_update_time();
  }
  void TearDown() override {
    close_all_sockets();
    krel_test_clock_uninstall();
  }

  // A new socket (owned by the socket list) and its log.
  test_stream_socket *make_socket(std::shared_ptr<socket_log> &log, int tls = 0) {
    log = std::make_shared<socket_log>();
    return new test_stream_socket(log, tls);
  }

  // The socket steps of one main-loop iteration.
  void iterate() {
    krel_update_time();
    socket_steps();
  }

  // The socket steps alone, on the loop clock of the iteration's start: after a
  // krel_test_clock_advance, those of an iteration whose earlier work took that long.
  void socket_steps() {
    read_sockets();
    process_socket_input();
    write_sockets();
  }

  void advance_seconds(int seconds) { advance_milliseconds((int64_t)seconds * 1000); }

  void advance_milliseconds(int64_t milliseconds) {
    krel_test_clock_advance(milliseconds * 1000);
    krel_update_time();
  }

  // Iterates until done() holds, waiting a little for the peer between iterations
  // (at most limit of real time, which only a broken peer reaches) -> done().
  bool run_until(const std::function<bool()> &done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      iterate();
      if (!done()) poll(nullptr, 0, 1);
    }
    return true;
  }

  report_recorder reports;
};
