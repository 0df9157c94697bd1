// 64 MiB pushed through a connected pair of our TLS stream sockets over loopback (one
// connected out, one accepted), driven by main-loop iterations, beside a plain
// OpenSSL SSL_write/SSL_read loop over a loopback TCP connection with the same
// cipher, in the same benchmark iteration. Reports both rates, their ratio, and the
// bytes the receiving socket read per loop iteration.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "net/main_loop.h"
#include "net/server_socket.h"
#include "net/ssl_context.h"
#include "net/writeable_socket.h"
#include "raw_tls_loop.h"
#include "runtime/loop_clock.h"
#include "runtime/report.h"

// Builds a throwaway key directory, connects both pairs once, and then pushes the same block
// through ours and through the raw one in turn, timing each with its own clock. The TLS context
// must be ready before a socket of ours is opened. Both ends of our pair live in this thread, so
// nothing moves between them unless the main loop is iterated here; the served socket's received
// count tells when a push is complete.
extern char **environ;

namespace {

constexpr int64_t push_bytes = 64ll << 20;
constexpr int read_chunk = 16384;

int quiet_report(const char *, uint32_t, int32_t) {
  return 0;
}

// ---- key material: a self-signed certificate for "localhost" and 127.0.0.1, trusted
// as the key directory's authority.

std::string key_directory;

// Takes the arguments by value because posix_spawnp wants writable strings; the copies outlive the
// child's start. The answer is true only for a normal exit with status 0, so a child killed by a
// signal counts as failed.
bool run(std::vector<std::string> argv) {
  std::vector<char *> pointers;
  for (std::string &a : argv) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, pointers[0], nullptr, nullptr, pointers.data(), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool make_key_directory() {
  // mkdtemp writes the final name over the X's, so this must be a writable array and not a pointer
  // to a literal.
  char pattern[] = "/tmp/tls_socket_bench.XXXXXX";
  if (!mkdtemp(pattern)) return false;
  key_directory = pattern;
  std::string certificate = key_directory + "/cert.pem";
  std::string key = key_directory + "/cert_key.pem";
  // The -nodes option leaves the key unencrypted, so no passphrase is needed to load it. The
  // alternative name localhost matches the host that open_pair asks the client to verify.
  if (!run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", key,
            "-out", certificate, "-subj", "/CN=localhost", "-days", "2", "-addext",
            "subjectAltName=DNS:localhost,IP:127.0.0.1"})) {
    return false;
  }
  return run({"cp", certificate, key_directory + "/ca.pem"});
}

void remove_key_directory() {
  // The files go first, since rmdir removes only an empty directory.
  for (const char *name : {"/cert.pem", "/cert_key.pem", "/ca.pem"}) unlink((key_directory + name).c_str());
  rmdir(key_directory.c_str());
}

// ---- our pair

// Counts what it reads and sends what is queued on it.
class bench_socket : public krel_server_socket_writeable {
 public:
  bench_socket() : krel_server_socket_writeable(0, 1) {}
  const char *get_name() override { return "bench"; }
  const char *get_type_name() override { return "bench"; }
  void process_input() override {}
  void tick_second() override {}
  // Stops at the first NUL, so it cannot carry the benchmark's block, whose first byte is 0;
  // push_through_pair calls queue_output with a length instead.
  int write(const char *text) override { return queue_output(text, (int32_t)strlen(text)); }
  void do_delayed_close(const char *reason) override { krel_server_socket_writeable::do_delayed_close(reason); }
  void do_transport_failed_close(const char *reason) override {
    // The connecting and pushing loops test this flag, and would otherwise wait for data that can
    // no longer come.
    failed = true;
    krel_server_socket_writeable::do_transport_failed_close(reason);
  }
  void start_connection_success() override {}
  void start_connection_failed(const char *) override { failed = true; }
  const char *get_failure_text() override { return nullptr; }
  krel_socket_buffer *get_next_outgoing_frame() override { return output_queue.take(); }
  void read_data() override {
    char chunk[read_chunk];
    // The bytes are dropped and only their number is kept, so the receiver adds little work of its
    // own to the measurement.
    received += read_fd_raw(chunk, sizeof chunk);
  }

  int64_t received = 0;
  bool failed = false;
};

// Holds plain pointers and frees nothing. If open_pair gives up early, ready stays false and
// served may still be null, so check ready before using either socket.
struct socket_pair {
  bench_socket *client = nullptr;
  bench_socket *served = nullptr;
  bool ready = false;
};

bool connected(bench_socket *s) {
  return s->get_connection_state() == KREL_SOCKET_CONNECTED;
}

socket_pair open_pair() {
  socket_pair pair;
  krel_network_socket listener;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (!listener.create(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) || !listener.bind((sockaddr *)&address, length) ||
      !listener.listen()) {
    return pair;
  }
  // The address was bound with port 0, which lets the system choose a free port; this reads back
  // the one it chose.
  getsockname(listener.fd, (sockaddr *)&address, &length);
  pair.client = new bench_socket;
  pair.client->set_verify_host("localhost");
  if (!pair.client->start_connection("127.0.0.1", ntohs(address.sin_port))) return pair;
  pair.served = new bench_socket;
  pollfd wait_for{listener.fd, POLLIN, 0};
  // getsockname has overwritten length, and accept needs the size of its own address buffer in it.
  length = sizeof pair.served->peer_address;
  if (poll(&wait_for, 1, 5000) != 1 ||
      listener.accept(&pair.served->socket, (sockaddr *)&pair.served->peer_address, &length) != 1) {
    return pair;
  }
  // The main loop serves both ends, so a blocking read or write on this one would stall the other
  // as well.
  pair.served->socket.set_nonblocking();
  pair.served->accept_fd_completed();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Both handshakes advance only inside the loop iterations. The 10-second deadline is checked
  // between them, so it cannot interrupt one that is running.
  while (!(connected(pair.client) && connected(pair.served))) {
    if (pair.client->failed || pair.served->failed || std::chrono::steady_clock::now() > deadline) return pair;
    krel_main_loop_iteration();
  }
  pair.ready = true;
  return pair;
}

struct push_result {
  double seconds;
  int64_t loop_iterations;
  int64_t read_passes;
};

push_result push_through_pair(socket_pair &pair, const char *block) {
  int64_t to_queue = push_bytes;
  // The sockets are reused, so the target counts from what has already arrived: the second push
  // starts at 67,108,864 bytes and ends at 134,217,728.
  int64_t target = pair.served->received + push_bytes;
  int64_t passes_before = pair.served->read_passes;
  int64_t iterations = 0;
  auto start = std::chrono::steady_clock::now();
  while (pair.served->received < target && !pair.served->failed && !pair.client->failed) {
    // Tops the queue up to its limit before each loop iteration, which keeps the sender supplied
    // without queuing all 64 MiB at once. The block must hold at least one buffer's capacity, as n
    // can be that large.
    while (to_queue > 0 && pair.client->output_queue.buffer_count() < krel_socket_output_queue::buffer_limit) {
      int32_t n = (int32_t)std::min<int64_t>(to_queue, krel_socket_buffer::capacity);
      pair.client->queue_output(block, n);
      to_queue -= n;
    }
    krel_main_loop_iteration();
    iterations++;
  }
  std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
  return {spent.count(), iterations, pair.served->read_passes - passes_before};
}

// The context is built once per process: the key directory lives as long.
const char *prepare_context() {
  // A static initialiser runs once, so later calls get the same answer, including a failure. The
  // key files and the environment variable are in place before init_ssl is called.
  static const char *failure = []() -> const char * {
    krel_set_notify_hook(quiet_report);
    if (!make_key_directory()) return "openssl req failed";
    // Exit handlers registered during main run before the destructors of globals built earlier, so
    // key_directory is still valid when the handler reads it.
    atexit(remove_key_directory);
    setenv("VELLMORA_KEY_DIR", key_directory.c_str(), 1);
    krel_ssl_add_certificate_file((key_directory + "/cert.pem").c_str());
    krel_ssl_add_private_key_file((key_directory + "/cert_key.pem").c_str());
    return init_ssl() ? nullptr : "init_ssl failed";
  }();
  return failure;
}

void BM_tls_sockets_beside_raw_openssl(benchmark::State &state) {
  if (const char *failure = prepare_context()) {
    state.SkipWithError(failure);
    return;
  }
  krel_update_time();
  krel_last_second = krel_loop_seconds;
  socket_pair ours = open_pair();
  raw_pair raw = open_raw_pair(key_directory + "/cert.pem", key_directory + "/cert_key.pem");
  if (!ours.ready || !raw.ready) {
    state.SkipWithError("a pair did not connect");
    return;
  }
  std::string our_cipher = SSL_get_cipher_name(ours.client->ssl);
  // With different ciphers the ratio would compare the algorithms and not the socket code. The
  // std::string makes this a comparison of text, not of pointers.
  if (our_cipher != SSL_get_cipher_name(raw.client)) {
    state.SkipWithError("the pairs negotiated different ciphers");
    return;
  }
  std::vector<char> block(krel_socket_buffer::capacity);
  for (size_t i = 0; i < block.size(); i++) block[i] = (char)(i * 31);

  double our_seconds = 0, raw_seconds = 0;
  int64_t iterations = 0, passes = 0;
  // The benchmark's own time column covers both pushes together; the separate rates come from the
  // seconds summed here.
  for (auto _ : state) {
    push_result pushed = push_through_pair(ours, block.data());
    our_seconds += pushed.seconds;
    iterations += pushed.loop_iterations;
    passes += pushed.read_passes;
    raw_seconds += push_through_raw(raw, block.data(), push_bytes);
  }
  double megabytes = (double)push_bytes * (double)state.iterations() / 1e6;
  state.counters["ours_MB/s"] = megabytes / our_seconds;
  state.counters["raw_MB/s"] = megabytes / raw_seconds;
  // This is our rate divided by the raw one: 0.10 s for ours against 0.05 s for raw gives 0.5, and
  // a value above 1 means ours was faster.
  state.counters["ratio"] = raw_seconds / our_seconds;
  state.counters["bytes/loop"] = (double)push_bytes * (double)state.iterations() / (double)iterations;
  state.counters["bytes/read_pass"] = (double)push_bytes * (double)state.iterations() / (double)passes;
  state.SetLabel(our_cipher);
  close_raw_pair(raw);
  close_all_sockets();
}
// The fixed count moves 192 MiB through each pair over the same connections.
BENCHMARK(BM_tls_sockets_beside_raw_openssl)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
