// The local test server: a game server stand-in for trying and testing the client
// without the real one. It listens on 127.0.0.1, speaks the RPC protocol in the server
// role with the key directory's server key and "localhost" certificate, and either
// plays a scenario file to one client or runs the small demonstration world for any
// number of clients (tools/README.md).

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "net/listening_socket.h"
#include "net/main_loop.h"
#include "net/ssl_context.h"
#include "runtime/clock.h"
#include "runtime/key_directory.h"
#include "runtime/loop_clock.h"
#include "runtime/report.h"
#include "runtime/rsa_key.h"
#include "runtime/string_buffer.h"
#include "runtime/verification_key.h"
#include "tools/test_server/connection.h"
#include "tools/test_server/demo_soundpack.h"
#include "tools/test_server/demo_web.h"
#include "tools/test_server/demo_world.h"
#include "tools/test_server/scenario_session.h"

namespace {

const char usage[] =
    "usage: vellmora-testserver [--keys DIR] [--server-keys DIR] [--scenario FILE] [--web-port PORT] PORT\n"
    "       vellmora-testserver --check FILE\n"
    "PORT 0 lets the system pick one; the server prints \"PORT <n>\" once it listens.\n"
    "--web-port PORT also serves the demonstration world's sound pack over HTTP on\n"
    "127.0.0.1 (0: the system picks the port; printed as \"WEB PORT <n>\"); point the\n"
    "client's VELLMORA_WEB_HOST and VELLMORA_WEB_PORT at it.\n"
    "Without a scenario it runs the demonstration world.\n"
    "--server-keys DIR signs the handshake with DIR's server key (server_key.uk1 and\n"
    "server_key.pass) instead of the key directory's; the client's key is still checked\n"
    "against the key directory's verification key. With DIR from another key set the\n"
    "client refuses the server after the server accepted it.\n";

// Exit statuses.
constexpr int exit_passed = 0;
constexpr int exit_failed = 1;
constexpr int exit_usage = 2;
constexpr int exit_setup = 3;

// How long the last connection may take to close once the scenario ended.
constexpr int64_t close_grace_ms = 15000;

struct options {
  const char *keys = nullptr;
  const char *server_keys = nullptr;
  const char *scenario_file = nullptr;
  const char *check_file = nullptr;
  int32_t port = -1;
  int32_t web_port = -1;  // -1: no web host
};

struct server_state {
  krk *server_key = nullptr;
  scenario script;
  std::unique_ptr<scenario_session> session;  // scenario mode only
  demo_soundpack soundpack;                   // served when the web host runs
  test_server_connection *active = nullptr;   // scenario mode: the one connection
};
server_state state;

// The library's failures go to standard error, so that standard output stays the
// server's own log.
int report_to_stderr(const char *text, uint32_t level, int32_t) {
  if (level & (krel_log_info | krel_log_debug)) return 0;
  fprintf(stderr, "vellmora-testserver: %s\n", text ? text : "(null)");
  return 0;
}

bool parse_port(const char *text, int32_t *port) {
  if (!*text || strlen(text) > 5) return false;
  int32_t value = 0;
  for (const char *c = text; *c; c++) {
    if (*c < '0' || *c > '9') return false;
    value = value * 10 + (*c - '0');
  }
  if (value > 65535) return false;
  *port = value;
  return true;
}

bool parse_options(int argc, char **argv, options *out) {
  for (int i = 1; i < argc; i++) {
    const char *arg = argv[i];
    bool has_value = i + 1 < argc;
    if (strcmp(arg, "--keys") == 0 && has_value) {
      out->keys = argv[++i];
    } else if (strcmp(arg, "--server-keys") == 0 && has_value) {
      out->server_keys = argv[++i];
    } else if (strcmp(arg, "--scenario") == 0 && has_value) {
      out->scenario_file = argv[++i];
    } else if (strcmp(arg, "--check") == 0 && has_value) {
      out->check_file = argv[++i];
    } else if (strcmp(arg, "--web-port") == 0 && has_value) {
      if (!parse_port(argv[++i], &out->web_port)) return false;
    } else if (arg[0] != '-' && out->port < 0) {
      if (!parse_port(arg, &out->port)) return false;
    } else {
      return false;
    }
  }
  if (out->check_file) return out->port < 0 && !out->scenario_file && !out->server_keys && out->web_port < 0;
  return out->port >= 0;
}

bool key_file_path(const char *name, std::string *path) {
  krel_string_buffer buffer;
  if (!krel_key_directory_path(&buffer, name)) return false;
  *path = buffer.text();
  if (access(path->c_str(), R_OK) != 0) {
    fprintf(stderr, "vellmora-testserver: cannot read %s (make a key set with vellmora-keytool)\n", path->c_str());
    return false;
  }
  return true;
}

// The server's RPC key: from the key directory, or from server_keys when given. The
// key directory stays the one in effect for everything else (the verification key
// that checks the client's key, the TLS files).
krk *load_server_key(const char *server_keys) {
  const char *current = getenv(krel_key_directory_variable);
  std::string saved = current ? current : "";
  if (server_keys) setenv(krel_key_directory_variable, server_keys, 1);
  krel_string_buffer reason;
  krk *key = krel_key_directory_load(krel_key_file_server, krel_key_file_server_pass, 1, &reason);
  if (server_keys) {
    if (current) {
      setenv(krel_key_directory_variable, saved.c_str(), 1);
    } else {
      unsetenv(krel_key_directory_variable);
    }
  }
  if (!key) fprintf(stderr, "vellmora-testserver: no server key: %s\n", reason.text());
  return key;
}

bool set_up_keys(const char *server_keys) {
  std::string certificate;
  std::string certificate_key;
  if (!key_file_path(krel_key_file_tls_certificate, &certificate) ||
      !key_file_path(krel_key_file_tls_certificate_key, &certificate_key)) {
    return false;
  }
  state.server_key = load_server_key(server_keys);
  if (!state.server_key) return false;
  // Built now from the key directory, so that a missing one shows at start and not
  // as a refused client.
  if (!krel_builtin_verification_key()) {
    fprintf(stderr, "vellmora-testserver: the key directory's verification key did not load\n");
    return false;
  }
  krel_ssl_add_certificate_file(certificate.c_str());
  krel_ssl_add_private_key_file(certificate_key.c_str());
  if (!init_ssl()) {
    fprintf(stderr, "vellmora-testserver: TLS set-up failed\n");
    return false;
  }
  // The context loads the trusted authorities with its first connection object, which
  // takes seconds on a loaded machine: loaded now, before the port is named, the first
  // client's handshake does not wait for them within its bound.
  SSL_free(krel_ssl_new_connection());
  return true;
}

krel_server_socket_writeable *accept_scenario_client(void *) {
  // One client plays the scenario; a second is turned away while the first is there.
  if (state.active || state.session->started()) return nullptr;
  test_server_connection *connection = new test_server_connection(state.server_key, state.session.get(), nullptr);
  connection->on_destroyed = [] { state.active = nullptr; };
  if (scenario_is_silent(state.script)) {
    connection->make_silent();
    state.session->start_silent(connection);
  }
  state.active = connection;
  return connection;
}

krel_server_socket_writeable *accept_demo_client(void *) {
  std::unique_ptr<test_server_session> world = make_demo_world_session();
  test_server_session *session = world.get();
  return new test_server_connection(state.server_key, session, std::move(world));
}

krel_server_socket_writeable *accept_web_client(void *) {
  return new demo_web_connection(&state.soundpack);
}

// The web host's listening socket, or null (reported).
krel_listening_socket *open_web_host(int32_t port) {
  krel_listening_socket *web = new krel_listening_socket(accept_web_client, nullptr);
  if (!web->open("127.0.0.1", port)) {
    fprintf(stderr, "vellmora-testserver: cannot listen for the web host on 127.0.0.1 port %d\n", (int)port);
    return nullptr;
  }
  return web;
}

// The sound pack the web host serves -> false (reported) when it could not be made.
bool make_soundpack() {
  std::string error;
  if (!demo_make_soundpack(&state.soundpack, &error)) {
    fprintf(stderr, "vellmora-testserver: no sound pack: %s\n", error.c_str());
    return false;
  }
  return true;
}

// One loop iteration, then a short wait: for the clock, or, while a flood waits for
// the connection to take its text, until the socket can take more.
void one_pass() {
  krel_main_loop_iteration();
  if (state.session && state.session->busy() && state.active && state.active->socket.fd != -1) {
    struct pollfd writable = {state.active->socket.fd, POLLOUT, 0};
    poll(&writable, 1, 2);
    return;
  }
  poll(nullptr, 0, 2);
}

int run_scenario() {
  play_state result = play_state::running;
  while (result == play_state::running) {
    one_pass();
    result = state.session->play();
  }
  if (state.active) state.active->close(result == play_state::passed ? "end of scenario" : "scenario failed");
  int64_t deadline = krel_monotonic_useconds() / 1000 + close_grace_ms;
  while (state.active && krel_monotonic_useconds() / 1000 < deadline) one_pass();
  return result == play_state::passed ? exit_passed : exit_failed;
}

[[noreturn]] void run_demo() {
  for (;;) one_pass();
}

}  // namespace

int main(int argc, char **argv) {
  options opts;
  if (!parse_options(argc, argv, &opts)) {
    fputs(usage, stderr);
    return exit_usage;
  }
  std::string error;
  if (opts.check_file) {
    if (!scenario_load_file(opts.check_file, &state.script, &error)) {
      fprintf(stderr, "vellmora-testserver: %s\n", error.c_str());
      return exit_usage;
    }
    printf("%s: %zu actions\n", opts.check_file, state.script.steps.size());
    return exit_passed;
  }
  if (opts.scenario_file && !scenario_load_file(opts.scenario_file, &state.script, &error)) {
    fprintf(stderr, "vellmora-testserver: %s\n", error.c_str());
    return exit_usage;
  }
  signal(SIGPIPE, SIG_IGN);
  krel_set_notify_hook(report_to_stderr);
  if (opts.keys) setenv(krel_key_directory_variable, opts.keys, 1);
  if (!set_up_keys(opts.server_keys)) return exit_setup;

  krel_update_time();
  krel_last_second = krel_loop_seconds;
  if (opts.scenario_file) state.session = std::make_unique<scenario_session>(&state.script);
  krel_listening_socket *web = nullptr;
  if (opts.web_port >= 0) {
    web = open_web_host(opts.web_port);
    if (!web) return exit_setup;
  }
  krel_listening_socket *listener =
      new krel_listening_socket(opts.scenario_file ? accept_scenario_client : accept_demo_client, nullptr);
  if (!listener->open("127.0.0.1", opts.port)) {
    fprintf(stderr, "vellmora-testserver: cannot listen on 127.0.0.1 port %d\n", (int)opts.port);
    return exit_setup;
  }
  server_log("PORT " + std::to_string(listener->bound_port()));
  // After the game port's line, which programs that start the server wait for first.
  if (web) server_log("WEB PORT " + std::to_string(web->bound_port()));
  // Encoded once the ports are named, so that whoever waits for them (scripts/run)
  // starts the client meanwhile; a request that comes sooner waits in the listening
  // queue until the loop runs.
  if (web && !make_soundpack()) return exit_setup;
  if (!opts.scenario_file) run_demo();
  int status = run_scenario();
  close_all_sockets();
  krel_server_socket::run_destruct_chain();
  delete state.server_key;
  return status;
}
