// Game text end to end: a server-role RPC socket of ours, accepted by our listening
// socket, sends 64 MiB of game text as text_block messages (about 4 KiB each, with
// ANSI colours) over loopback TLS to the client core, connected the way the player's
// "connect" does it (krel_mw_connect through the connection holder). The client's
// main frame only counts the text bytes handed to it. Both ends run on this one
// thread, driven by main-loop iterations; the server queues more text only while its
// output waiting to be sent is below half its ceiling. Beside it, in the same
// benchmark iteration, the plain OpenSSL loop of raw_tls_loop.h moves the same amount.
// Reports both rates, their ratio, and the longest single loop iteration.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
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
#include "support/shared_key_set.h"

namespace {

constexpr int64_t push_bytes = 64ll << 20;
constexpr int32_t text_block_size = 4096;
constexpr int text_block_variants = 8;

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

// Game text as a server sends it: coloured room texts, speech, a prompt, lines ending
// in CR LF; each variant exactly text_block_size bytes.
std::vector<krel_client_rpc::text_block> make_text_blocks() {
  static const char *const lines[] = {
      "\x1b[1;36mThe Old Harbour\x1b[0m\r\n",
      "Grey water slaps against the stones of the quay; gulls wheel over the masts.\r\n",
      "\x1b[33mA fishmonger\x1b[0m shouts, \"Fresh eel! Fresh eel, two coppers!\"\r\n",
      "\x1b[32mExits: north east south\x1b[0m\r\n",
      "\x1b[31mA rat\x1b[0m bites you. You dodge \x1b[1;31ma rat's\x1b[0m claw.\r\n",
      "You say, 'Has anyone seen the harbour master today?'\r\n",
      "\x1b[35m<\x1b[0m120hp 80m 95mv\x1b[35m>\x1b[0m \r\n",
      "A lantern swings from a hook, throwing long shadows across the wet planks.\r\n",
  };
  static_assert(text_block_variants <= std::size(lines), "each variant starts on a line of its own");
  std::vector<krel_client_rpc::text_block> blocks(text_block_variants);
  for (int v = 0; v < text_block_variants; v++) {
    std::string text;
    for (size_t i = (size_t)v; text.size() < (size_t)text_block_size; i = (i * 5 + 3) % std::size(lines)) {
      text += lines[i];
    }
    text.resize(text_block_size);
    blocks[(size_t)v].set_text(text);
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
  raw_pair raw = open_raw_pair(keys->directory + "/" + krel_key_file_tls_certificate,
                               keys->directory + "/" + krel_key_file_tls_certificate_key);
  std::string failure;
  if (!c.ready) failure = "the client did not connect and authenticate";
  if (!raw.ready) failure = "the raw pair did not connect";
  const char *our_cipher = c.ready && c.holder.socket->ssl ? SSL_get_cipher_name(c.holder.socket->ssl) : nullptr;
  const char *raw_cipher = raw.ready ? SSL_get_cipher_name(raw.client) : nullptr;
  std::string cipher = our_cipher ? our_cipher : "";
  if (failure.empty() && (!our_cipher || !raw_cipher || cipher != raw_cipher)) {
    failure = "the pairs negotiated different ciphers";
  }

  std::vector<krel_client_rpc::text_block> blocks = make_text_blocks();
  std::vector<char> raw_block(krel_socket_buffer::capacity);
  for (size_t i = 0; i < raw_block.size(); i++) raw_block[i] = (char)(i * 31);

  double our_seconds = 0, raw_seconds = 0, longest = 0;
  int64_t iterations = 0;
  for (auto _ : state) {
    if (!failure.empty()) break;
    int64_t before = frame.text_bytes;
    push_result pushed = push_text(c, frame, blocks);
    if (frame.text_bytes - before < push_bytes) {
      failure = "the connection failed while text was sent";
      break;
    }
    our_seconds += pushed.seconds;
    longest = std::max(longest, pushed.longest_iteration);
    iterations += pushed.loop_iterations;
    raw_seconds += push_through_raw(raw, raw_block.data(), push_bytes);
  }
  if (!failure.empty()) {
    state.SkipWithError(failure.c_str());
  } else {
    double megabytes = (double)push_bytes * (double)state.iterations() / 1e6;
    state.counters["text_MB/s"] = megabytes / our_seconds;
    state.counters["raw_MB/s"] = megabytes / raw_seconds;
    state.counters["ratio"] = raw_seconds / our_seconds;
    state.counters["longest_loop_ms"] = longest * 1e3;
    state.counters["loops"] = (double)iterations / (double)state.iterations();
    state.SetLabel(cipher);
  }
  close_raw_pair(raw);
  c.holder.socket = nullptr;
  close_all_sockets();
  krel_server_socket::run_destruct_chain();
  krel_install_main_frame(previous);
  unsetenv(krel_game_host_variable);
  unsetenv(krel_game_port_variable);
}
BENCHMARK(BM_text_end_to_end_beside_raw_openssl)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
