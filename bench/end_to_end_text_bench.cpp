// Game text end to end: 64 MiB of game text sent as text_block messages (4096 bytes
// each, with ANSI colours) over loopback TLS to the client core, connected the way the
// player's "connect" does it (krel_mw_connect through the connection holder). The
// client's main frame only counts the text bytes handed to it. Two senders:
// - in process: a server-role RPC socket of ours, accepted by our listening socket;
//   both ends run on this one thread, driven by main-loop iterations, and the server
//   queues more text only while its output waiting to be sent is below half its
//   ceiling;
// - the test server program (vellmora-testserver) in a process of its own, playing a
//   scenario whose flood sends 64 MiB each time the client asks with a line; the
//   program keeps at most 1 MiB of it unsent, and the client's loop only reads.
// Beside each, in the same benchmark iteration, the plain OpenSSL loop of
// raw_tls_loop.h moves the same amount; the iterations alternate which goes first. Reports the rates, their ratio, and
// the longest single loop iteration of the client.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "client/connection_holder.h"
#include "client/connection_life.h"
#include "client/idle_main_frame.h"
#include "client/main_frame_services.h"
#include "client/receive_channels.h"
#include "client/rpc_socket.h"
#include "krel_rpc/rpc_socket.h"
#include "net/listening_socket.h"
#include "net/main_loop.h"
#include "net/server_socket.h"
#include "net/ssl_context.h"
#include "raw_tls_loop.h"
#include "runtime/key_directory.h"
#include "runtime/loop_clock.h"
#include "runtime/report.h"
#include "runtime/rsa_key.h"
#include "runtime/string_buffer.h"
#include "runtime/verification_key.h"
#include "support/peer_program.h"
#include "support/shared_key_set.h"
#include "tools/test_server/flood_text.h"
#include "tools/test_server/scenario.h"

namespace {

constexpr int64_t push_bytes = 64ll << 20;
constexpr int32_t text_block_size = scenario_flood_block_bytes;

int quiet_report(const char *, uint32_t, int32_t) {
  return 0;
}

// The client's main frame: counts the game text it is handed and does nothing else.
class counting_frame final : public krel_idle_main_frame {
 public:
  void process_rx_text_command(const char *, int32_t count) override { text_bytes += count; }

  int64_t text_bytes = 0;
};

// The client's version report marks the end of its connection set-up: its receive
// channels are registered by then.
class version_counter : public krel_rpc_channel_packet_handler<krel_client_rpc::version_info> {
 public:
  explicit version_counter(int *count) : krel_rpc_channel_packet_handler("versioninfo"), count(count) {
    set_proto_type_name("krel_client_rpc.version_info");
  }
  void do_packet_handler(krel_rpc_channel_interface *, const krel_rpc::krel_proto_framer_frameinfo *,
                         krel_client_rpc::version_info *) override {
    (*count)++;
  }
  int *count;
};

class text_server : public krel_server_rpc_socket {
 public:
  explicit text_server(krk *key) : krel_server_rpc_socket(0, key, krel_rpc_role_server, on_connected) {
    register_packet_handler(new version_counter(&versions));
  }
  static void on_connected(krel_server_rpc_socket *socket, const char *, const char *failure) {
    text_server *self = static_cast<text_server *>(socket);
    if (failure) {
      self->failed = true;
      self->transport_failed(failure);
    } else {
      self->authenticated = true;
    }
  }
  void do_transport_failed_close(const char *reason) override {
    failed = true;
    krel_server_rpc_socket::do_transport_failed_close(reason);
  }
  void do_delayed_close(const char *reason) override {
    failed = true;
    krel_server_rpc_socket::do_delayed_close(reason);
  }

  int versions = 0;
  bool authenticated = false;
  bool failed = false;
};

struct bench_keys {
  std::string directory;
  krk *server = nullptr;
};

// Built once per process: the key set, the server key and the TLS context.
const char *prepare(bench_keys **out) {
  static bench_keys keys;
  static const char *failure = []() -> const char * {
    krel_set_notify_hook(quiet_report);
    keys.directory = shared_key_set();
    if (keys.directory.empty()) return "no key set (key tool missing or failed)";
    setenv(krel_key_directory_variable, keys.directory.c_str(), 1);
    krel_builtin_verification_key_free();
    krel_string_buffer reason;
    keys.server = krel_key_directory_load(krel_key_file_server, krel_key_file_server_pass, 1, &reason);
    if (!keys.server) return "server key did not load";
    krel_ssl_add_certificate_file((keys.directory + "/" + krel_key_file_tls_certificate).c_str());
    krel_ssl_add_private_key_file((keys.directory + "/" + krel_key_file_tls_certificate_key).c_str());
    return init_ssl() ? nullptr : "init_ssl failed";
  }();
  *out = &keys;
  return failure;
}

// The test server's flood text, so that both senders send the same blocks.
std::vector<krel_client_rpc::text_block> make_text_blocks() {
  std::vector<krel_client_rpc::text_block> blocks;
  for (const std::string &text : flood_text_blocks()) {
    blocks.emplace_back();
    blocks.back().set_text(text);
  }
  return blocks;
}

struct connection {
  krel_listening_socket *listener = nullptr;
  text_server *server = nullptr;
  connection_holder holder;
  bool ready = false;
};

krk *accept_key = nullptr;
text_server *accepted = nullptr;

krel_server_socket_writeable *accept_text_server(void *) {
  accepted = new text_server(accept_key);
  return accepted;
}

void open_connection(connection &c, krk *server_key) {
  accept_key = server_key;
  accepted = nullptr;
  c.listener = new krel_listening_socket(accept_text_server, nullptr);
  if (c.listener->open("127.0.0.1", 0) != 1) return;
  setenv(krel_game_host_variable, "localhost", 1);
  setenv(krel_game_port_variable, std::to_string(c.listener->bound_port()).c_str(), 1);
  krel_mw_connect(&c.holder, 0);
  if (!c.holder.socket) return;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!(accepted && accepted->versions > 0 && krel_mw_is_connected(&c.holder))) {
    if ((accepted && accepted->failed) || !c.holder.socket || std::chrono::steady_clock::now() > deadline) return;
    krel_main_loop_iteration();
  }
  c.server = accepted;
  c.ready = true;
}

struct push_result {
  double seconds;
  double longest_iteration;
  int64_t loop_iterations;
};

push_result push_text(connection &c, counting_frame &frame, const std::vector<krel_client_rpc::text_block> &blocks) {
  int64_t to_send = push_bytes;
  int64_t target = frame.text_bytes + push_bytes;
  size_t next = 0;
  double longest = 0;
  int64_t iterations = 0;
  auto start = std::chrono::steady_clock::now();
  while (frame.text_bytes < target && !c.server->failed && c.holder.socket) {
    // Room for more text once the socket has taken half of what was waiting. Packets
    // sent here reach the socket's count only in the loop's next input step, so they
    // are counted here until then.
    int64_t queued = 0;
    while (to_send > 0 && c.server->output_waiting + queued < krel_server_rpc_socket::output_ceiling / 2) {
      if (c.server->interface.tx_send_packet("text_block", &blocks[next]) != 1) break;
      to_send -= text_block_size;
      queued += text_block_size;
      next = (next + 1) % blocks.size();
    }
    auto before = std::chrono::steady_clock::now();
    krel_main_loop_iteration();
    std::chrono::duration<double> one = std::chrono::steady_clock::now() - before;
    longest = std::max(longest, one.count());
    iterations++;
  }
  std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
  return {spent.count(), longest, iterations};
}

// What one benchmark run adds up, reported the same way for both senders.
struct run_totals {
  double our_seconds = 0;
  double raw_seconds = 0;
  double longest = 0;
  int64_t iterations = 0;

  // One round: our loop's push and the plain loop's time for the same bytes.
  void add(const push_result &pushed, double raw) {
    our_seconds += pushed.seconds;
    longest = std::max(longest, pushed.longest_iteration);
    iterations += pushed.loop_iterations;
    raw_seconds += raw;
  }
};

// Empty when both pairs are ready and negotiated the same cipher, else why not.
std::string check_pairs(SSL *ours, const raw_pair &raw, std::string *cipher) {
  if (!ours) return "the client did not connect and authenticate";
  if (!raw.ready) return "the raw pair did not connect";
  const char *our_cipher = SSL_get_cipher_name(ours);
  const char *raw_cipher = SSL_get_cipher_name(raw.client);
  *cipher = our_cipher ? our_cipher : "";
  if (!our_cipher || !raw_cipher || *cipher != raw_cipher) return "the pairs negotiated different ciphers";
  return "";
}

void report(benchmark::State &state, const run_totals &totals, const std::string &failure, const std::string &cipher) {
  if (!failure.empty()) {
    state.SkipWithError(failure.c_str());
    return;
  }
  double megabytes = (double)push_bytes * (double)state.iterations() / 1e6;
  state.counters["text_MB/s"] = megabytes / totals.our_seconds;
  state.counters["raw_MB/s"] = megabytes / totals.raw_seconds;
  state.counters["ratio"] = totals.raw_seconds / totals.our_seconds;
  state.counters["longest_loop_ms"] = totals.longest * 1e3;
  state.counters["loops"] = (double)totals.iterations / (double)state.iterations();
  state.SetLabel(cipher);
}

std::vector<char> raw_block() {
  std::vector<char> block(krel_socket_buffer::capacity);
  for (size_t i = 0; i < block.size(); i++) block[i] = (char)(i * 31);
  return block;
}

raw_pair open_raw(const bench_keys &keys) {
  return open_raw_pair(keys.directory + "/" + krel_key_file_tls_certificate,
                       keys.directory + "/" + krel_key_file_tls_certificate_key);
}

void BM_text_end_to_end_beside_raw_openssl(benchmark::State &state) {
  bench_keys *keys = nullptr;
  if (const char *failure = prepare(&keys)) {
    state.SkipWithError(failure);
    return;
  }
  krel_update_time();
  krel_last_second = krel_loop_seconds;
  counting_frame frame;
  krel_main_frame_services *previous = krel_install_main_frame(&frame);
  connection c;
  open_connection(c, keys->server);
  raw_pair raw = open_raw(*keys);
  std::string cipher;
  std::string failure = check_pairs(c.ready ? c.holder.socket->ssl : nullptr, raw, &cipher);

  std::vector<krel_client_rpc::text_block> blocks = make_text_blocks();
  std::vector<char> raw_bytes = raw_block();
  run_totals totals;
  int64_t iteration = 0;
  for (auto _ : state) {
    if (!failure.empty()) break;
    bool raw_first = iteration++ % 2 == 1;
    double raw_seconds = raw_first ? push_through_raw(raw, raw_bytes.data(), push_bytes) : 0;
    int64_t before = frame.text_bytes;
    push_result pushed = push_text(c, frame, blocks);
    if (frame.text_bytes - before < push_bytes) {
      failure = "the connection failed while text was sent";
      break;
    }
    if (!raw_first) raw_seconds = push_through_raw(raw, raw_bytes.data(), push_bytes);
    totals.add(pushed, raw_seconds);
  }
  report(state, totals, failure, cipher);
  close_raw_pair(raw);
  c.holder.socket = nullptr;
  close_all_sockets();
  krel_server_socket::run_destruct_chain();
  krel_install_main_frame(previous);
  unsetenv(krel_game_host_variable);
  unsetenv(krel_game_port_variable);
}
BENCHMARK(BM_text_end_to_end_beside_raw_openssl)->Unit(benchmark::kMillisecond)->Iterations(4);

// The scenario of the program case: after the version report, 64 MiB for each "go"
// the client sends, as many times as the benchmark iterates; then it waits for the
// client to leave. Written to a temporary file -> its path, or empty.
std::string write_flood_scenario(int64_t rounds) {
  std::string text = "timeout 600\nexpect version\n";
  for (int64_t i = 0; i < rounds; i++) text += "expect line go\nflood " + std::to_string(push_bytes) + "\n";
  text += "expect close\n";
  char path[] = "/tmp/vellmora_flood_scenario_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return "";
  bool written = write(fd, text.data(), text.size()) == (ssize_t)text.size();
  close(fd);
  if (!written) {
    unlink(path);
    return "";
  }
  return path;
}

// The client's loop while the program floods: iterations until target bytes of text
// came in; the client only reads and hands the text on.
push_result take_text(connection_holder &holder, counting_frame &frame, int64_t target) {
  double longest = 0;
  int64_t iterations = 0;
  auto start = std::chrono::steady_clock::now();
  while (frame.text_bytes < target && holder.socket) {
    auto before = std::chrono::steady_clock::now();
    krel_main_loop_iteration();
    std::chrono::duration<double> one = std::chrono::steady_clock::now() - before;
    longest = std::max(longest, one.count());
    iterations++;
  }
  std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
  return {spent.count(), longest, iterations};
}

void BM_text_end_to_end_from_the_test_server_program(benchmark::State &state) {
  bench_keys *keys = nullptr;
  if (const char *failure = prepare(&keys)) {
    state.SkipWithError(failure);
    return;
  }
  std::string scenario = write_flood_scenario((int64_t)state.max_iterations);
  if (scenario.empty()) {
    state.SkipWithError("the scenario file could not be written");
    return;
  }
  krel_update_time();
  krel_last_second = krel_loop_seconds;
  counting_frame frame;
  krel_main_frame_services *previous = krel_install_main_frame(&frame);
  connection_holder holder;
  std::string failure;
  {
    peer_program program;
    if (!program.start({VELLMORA_TEST_SERVER, "--keys", keys->directory, "--scenario", scenario, "0"})) {
      failure = "the test server did not start: " + program.output();
    } else {
      setenv(krel_game_host_variable, "localhost", 1);
      krel_mw_connect(&holder, program.port());
      // Until the handshake is through: its RSA work stays out of the timing.
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (holder.socket && holder.socket->channel.state != krel_rpc_auth_authenticated &&
             std::chrono::steady_clock::now() < deadline) {
        krel_main_loop_iteration();
      }
    }
    raw_pair raw = open_raw(*keys);
    std::string cipher;
    if (failure.empty()) {
      bool authenticated = holder.socket && holder.socket->channel.state == krel_rpc_auth_authenticated;
      failure = check_pairs(authenticated ? holder.socket->ssl : nullptr, raw, &cipher);
    }
    std::vector<char> raw_bytes = raw_block();
    run_totals totals;
    int64_t iteration = 0;
    for (auto _ : state) {
      if (!failure.empty()) break;
      bool raw_first = iteration++ % 2 == 1;
      double raw_seconds = raw_first ? push_through_raw(raw, raw_bytes.data(), push_bytes) : 0;
      int64_t target = frame.text_bytes + push_bytes;
      krel_mw_send_line(&holder, "go");
      push_result pushed = take_text(holder, frame, target);
      if (frame.text_bytes < target) {
        failure = "the connection failed while text came in";
        break;
      }
      if (!raw_first) raw_seconds = push_through_raw(raw, raw_bytes.data(), push_bytes);
      totals.add(pushed, raw_seconds);
    }
    report(state, totals, failure, cipher);
    close_raw_pair(raw);
    holder.socket = nullptr;
    close_all_sockets();
    krel_server_socket::run_destruct_chain();
    program.stop();
  }
  unlink(scenario.c_str());
  krel_install_main_frame(previous);
  unsetenv(krel_game_host_variable);
}
BENCHMARK(BM_text_end_to_end_from_the_test_server_program)->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace

BENCHMARK_MAIN();
