// The client key of a connection, read and checked on a thread of its own while the
// main loop goes on: the connect returns at once and the loop's passes stay short
// while the key loads; a second "connect" is told to wait; the connection starts from
// the pass that sees the key; "//disconnect" ends the attempt at once and the key, once
// loaded, is kept for the next; a key set that cannot be loaded is refused with the
// player's words, and the next connect reads it again; a load that never ends fails the
// attempt at its bound. The key's import is a stand-in of the test's, which runs the
// program's own import once the test opens its gate.

#include <errno.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/connection_holder.h"
#include "client/connection_life.h"
#include "net/main_loop.h"
#include "net/server_socket.h"
#include "net/ssl_context.h"
#include "recorded_calls.h"
#include "runtime/client_key_wait.h"
#include "runtime/key_directory.h"
#include "runtime/string_buffer.h"
#include "runtime/test_clock.h"
#include "runtime/thread.h"
#include "runtime/verification_key.h"
#include "support/loopback.h"
#include "support/main_loop_steps.h"
#include "support/recording_services.h"
#include "support/scratch_directory.h"
#include "support/shared_key_set.h"

namespace {

// The stand-in for the key's import: it waits for the gate, then runs the program's
// import (or fails with its own reason). Its calls and the threads they ran on are
// counted.
struct import_gate {
  std::mutex lock;
  std::condition_variable changed;
  bool open = false;
  bool fail = false;
  int calls = 0;
  std::vector<std::thread::id> callers;

  void set_open(bool value) {
    std::lock_guard<std::mutex> guard(lock);
    open = value;
    changed.notify_all();
  }
  void set_fail(bool value) {
    std::lock_guard<std::mutex> guard(lock);
    fail = value;
  }
  int call_count() {
    std::lock_guard<std::mutex> guard(lock);
    return calls;
  }
};

// Until no load's thread runs (at most a minute, which only a broken load reaches).
bool loads_all_ended() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (krel_client_key_loads_running() > 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}
import_gate *gate = nullptr;

krk *gated_import(krel_string_buffer *reason) {
  bool fail = false;
  {
    std::unique_lock<std::mutex> guard(gate->lock);
    gate->calls++;
    gate->callers.push_back(std::this_thread::get_id());
    gate->changed.wait_for(guard, std::chrono::minutes(1), [] { return gate->open; });
    fail = gate->fail;
  }
  krk *key = nullptr;
  if (fail) {
    reason->append("the stand-in refuses the key");
  } else {
    key = krel_client_key_import(reason);
  }
  return key;
}

constexpr int64_t start_useconds = 1700000000LL * 1000000;
constexpr char waiting_text[] = "show_client_message(A connection to the server is already being made; please wait.)";

std::string display(const std::string &text) {
  return "write_main_display(" + text + ")";
}
// The start of a display call whose text begins with text.
std::string display_starting(const std::string &text) {
  return "write_main_display(" + text;
}

class client_key_wait : public testing::Test {
 protected:
  void SetUp() override {
    keys = shared_key_set();
    ASSERT_FALSE(keys.empty());
    setenv(krel_key_directory_variable, keys.c_str(), 1);
    ASSERT_EQ(init_ssl(), 1);
    rpc_key_forget();
    gate = &stand_in;
    previous_import = krel_client_key_set_import(gated_import);
    start_test_clock(start_useconds);
    // A game server's port that takes connections into its backlog: the attempt's
    // start shows there as a connection to accept.
    int port = 0;
    listener = listen_loopback(&port);
    ASSERT_GE(listener, 0);
    setenv(krel_game_host_variable, "127.0.0.1", 1);
    setenv(krel_game_port_variable, std::to_string(port).c_str(), 1);
  }
  void TearDown() override {
    abandon_connection_attempt(&holder);
    stand_in.set_open(true);
    EXPECT_TRUE(loads_all_ended());
    for (int i = 0; i < 5; i++) krel_main_loop_iteration();
    close_all_sockets();
    krel_server_socket::run_destruct_chain();
    krel_client_key_set_import(previous_import);
    rpc_key_forget();
    krel_test_clock_uninstall();
    unsetenv(krel_game_host_variable);
    unsetenv(krel_game_port_variable);
    if (listener >= 0) close(listener);
  }

  // A connection reached the server's port (within limit of loop passes' real time).
  bool connection_arrives(std::chrono::milliseconds limit) {
    return run_until(
        [&] {
          struct pollfd ready = {listener, POLLIN, 0};
          return poll(&ready, 1, 0) == 1;
        },
        limit);
  }

  // Passes of the loop over real time -> the longest one.
  std::chrono::steady_clock::duration passes_for(std::chrono::milliseconds span) {
    std::chrono::steady_clock::duration longest{};
    const auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until) {
      const auto before = std::chrono::steady_clock::now();
      krel_main_loop_iteration();
      longest = std::max(longest, std::chrono::steady_clock::now() - before);
      poll(nullptr, 0, 2);
    }
    return longest;
  }

  size_t count_call(const std::string &line) const { return ::count_call(services, line); }
  size_t count_starting(const std::string &start) const {
    size_t n = 0;
    for (const std::string &call : services.calls()) n += call.rfind(start, 0) == 0;
    return n;
  }
  std::string all_calls() const { return ::all_calls(services); }

  std::string keys;
  import_gate stand_in;
  krel_client_key_import_fn previous_import = nullptr;
  recording_services services;
  connection_holder holder;
  int listener = -1;
};

// The connect returns while the key loads on another thread; the loop's passes stay
// short and it does not rest; a second connect is told to wait and starts no second
// load; the pass that sees the key starts the connection.
TEST_F(client_key_wait, the_connection_starts_from_the_pass_that_sees_the_key_and_never_waits_in_one) {
  krel_mw_connect(&holder, 0);
  EXPECT_EQ(count_call(display("Connecting to server...\n")), 1u) << all_calls();
  EXPECT_TRUE(krel_mw_is_connecting(&holder));
  EXPECT_EQ(holder.socket, nullptr);
  EXPECT_LT(passes_for(std::chrono::milliseconds(300)), std::chrono::milliseconds(100));
  EXPECT_FALSE(krel_main_loop_at_rest());

  services.clear();
  krel_mw_connect(&holder, 0);
  EXPECT_EQ(services.calls(), std::vector<std::string>{waiting_text});

  EXPECT_FALSE(connection_arrives(std::chrono::milliseconds(200))) << "connected without the key";
  stand_in.set_open(true);
  EXPECT_TRUE(connection_arrives(std::chrono::seconds(30))) << all_calls();
  EXPECT_NE(holder.socket, nullptr);
  EXPECT_EQ(count_call("set_login_state(0)"), 0u) << all_calls();
  EXPECT_EQ(stand_in.call_count(), 1);
  ASSERT_EQ(stand_in.callers.size(), 1u);
  EXPECT_NE(stand_in.callers[0], std::this_thread::get_id());
}

// "//disconnect" (and File / Disconnect) while the key loads ends the attempt at once
// with its text, and the key that comes later starts nothing; it is kept, so the next
// connect starts at once.
TEST_F(client_key_wait, a_disconnect_during_the_load_ends_the_attempt_and_the_key_is_kept) {
  const auto before = std::chrono::steady_clock::now();
  krel_mw_connect(&holder, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1)) << "the connect waited for the key";
  ASSERT_TRUE(krel_mw_is_connecting(&holder));
  EXPECT_EQ(holder.socket, nullptr) << "a socket without the key";
  services.clear();
  krel_mw_disconnect(&holder, "Disconnecting.");
  EXPECT_EQ(count_call(display("Disconnecting.")), 1u) << all_calls();
  EXPECT_FALSE(krel_mw_is_connecting(&holder));
  EXPECT_FALSE(krel_client_key_waits_pending());
  stand_in.set_open(true);
  ASSERT_TRUE(loads_all_ended());
  EXPECT_FALSE(connection_arrives(std::chrono::milliseconds(300))) << all_calls();
  EXPECT_EQ(holder.socket, nullptr);
  EXPECT_TRUE(krel_main_loop_at_rest());

  krel_mw_connect(&holder, 0);
  EXPECT_NE(holder.socket, nullptr) << "the loaded key was not kept: " << all_calls();
  EXPECT_TRUE(connection_arrives(std::chrono::seconds(30))) << all_calls();
  EXPECT_EQ(stand_in.call_count(), 1);
}

int refuse_thread(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *) {
  return EAGAIN;
}

// A key set that cannot be loaded (or a load that cannot start): the player's words
// name the reason and how to make a set, nothing connects, and the next connect reads
// the set again.
TEST_F(client_key_wait, a_key_that_does_not_load_is_refused_with_its_reason_and_tried_again) {
  enum refusal { import_refuses, no_key_set, no_thread };
  struct refusal_case {
    const char *name;
    refusal kind;
    const char *reason;
  };
  scratch_directory empty;
  const refusal_case cases[] = {
      {"the import refuses", import_refuses, "the stand-in refuses the key"},
      {"no key set", no_key_set, "key file '"},
      {"no thread for the load", no_thread, "no thread could be started to read it"},
  };
  stand_in.set_open(true);
  int calls = 0;
  for (const refusal_case &c : cases) {
    SCOPED_TRACE(c.name);
    stand_in.set_fail(c.kind == import_refuses);
    if (c.kind == no_key_set) setenv(krel_key_directory_variable, empty.path().c_str(), 1);
    const krel_pthread_create_fn previous_create =
        krel_thread_set_create_source(c.kind == no_thread ? refuse_thread : nullptr);
    services.clear();
    krel_mw_connect(&holder, 0);
    ASSERT_TRUE(run_until([&] { return !krel_mw_is_connecting(&holder); })) << all_calls();
    krel_thread_set_create_source(previous_create);
    if (c.kind != no_thread) calls++;
    EXPECT_EQ(stand_in.call_count(), calls);
    EXPECT_EQ(count_starting(display_starting(std::string("Unable to load the client key set: ") + c.reason)), 1u)
        << all_calls();
    EXPECT_EQ(count_starting(display_starting("Unable to load the client key set: ")), 1u) << all_calls();
    EXPECT_NE(all_calls().find("\nThe client looked for its key set in "), std::string::npos) << all_calls();
    EXPECT_EQ(count_call("set_login_state(0)"), 1u) << all_calls();
    EXPECT_EQ(holder.socket, nullptr);
    EXPECT_FALSE(connection_arrives(std::chrono::milliseconds(100)));
    setenv(krel_key_directory_variable, keys.c_str(), 1);
  }
  stand_in.set_fail(false);
  krel_mw_connect(&holder, 0);
  EXPECT_TRUE(connection_arrives(std::chrono::seconds(30))) << all_calls();
  EXPECT_EQ(stand_in.call_count(), calls + 1);
}

// A load that does not end: the attempt fails once the bound has run out on the loop's
// clock, with the player's words, which say the machine may be busy and that a connect
// retries, and give no advice to make a new key set (the key may be good); a later
// connect waits for the same load, which, once ended, starts it.
TEST_F(client_key_wait, a_load_that_does_not_end_fails_the_attempt_at_its_bound) {
  const std::string failure =
      display(std::string("Unable to load the client key set: reading and checking the key took longer than ") +
              std::to_string(krel_client_key_wait_seconds) +
              " s.\nThe machine may be busy (the key set may well be good): connect again to retry.");
  krel_mw_connect(&holder, 0);
  krel_test_clock_advance((int64_t)(krel_client_key_wait_seconds - 1) * 1000000);
  krel_main_loop_iteration();
  EXPECT_TRUE(krel_mw_is_connecting(&holder));
  EXPECT_EQ(count_call(failure), 0u) << all_calls();
  krel_test_clock_advance(1000000);
  krel_main_loop_iteration();
  EXPECT_EQ(count_call(failure), 1u) << all_calls();
  EXPECT_EQ(all_calls().find("key tool"), std::string::npos) << all_calls();
  EXPECT_FALSE(krel_mw_is_connecting(&holder));

  krel_mw_connect(&holder, 0);
  EXPECT_TRUE(krel_mw_is_connecting(&holder));
  stand_in.set_open(true);
  EXPECT_TRUE(connection_arrives(std::chrono::seconds(30))) << all_calls();
  EXPECT_EQ(stand_in.call_count(), 1) << "the load under way was not waited for again";
}

}  // namespace
