#include "client/connection_holder.h"

#include <arpa/inet.h>
#include <stdlib.h>

#include "client/connection_life.h"
#include "client/key_set_help.h"
#include "client/main_frame_services.h"
#include "client/system_config_services.h"
#include "krel_mud/client_interface/kci_rpc_socket_generic.pb.h"
#include "net/dns_cache.h"
#include "net/dns_wait.h"
#include "runtime/client_key_wait.h"
#include "runtime/logfile.h"
#include "runtime/number_parse.h"
#include "runtime/report.h"
#include "runtime/rsa_key.h"
#include "runtime/string_buffer.h"

namespace {

void log_no_connection(const char *operation) {
  if (krel_debug_level > 0) krel_log_printf("Error in %s(), no connection available?", operation);
}

}  // namespace

connection_holder::~connection_holder() {
  krel_client_key_wait_cancel(key_wait);
  key_wait = nullptr;
  krel_free_and_clear(&key_wait_host);
  krel_dns_wait_cancel(lookup);
  lookup = nullptr;
  rpc_socket *live = socket;
  socket = nullptr;
  if (!live) return;
  // The socket lives on through its delayed close, and a failure in that time must
  // not reach the holder that is gone.
  live->holder = nullptr;
  live->close_delayed(nullptr);
}

const char *krel_game_server_host() {
  const char *host = getenv(krel_game_host_variable);
  return host && *host ? host : "localhost";
}

int32_t krel_game_server_port() {
  int32_t port = 0;
  const char *text = getenv(krel_game_port_variable);
  if (text && parse_int_word(text, &port) && port >= 1 && port <= 65535) return port;
  return krel_default_game_port;
}

krk *rpc_key_import() {
  krk *key = krel_client_key_held();
  if (!key) krel_client_key_load_start();
  return key;
}

void rpc_key_forget() {
  krel_client_key_forget();
}

namespace {

constexpr char lookup_failure_text[] = "Unable to look up address for game server.";

void lookup_failed(krel_string_buffer *failure) {
  if (krel_debug_level > 1) krel_log_printf("Error in socket_helper_do_dns_lookup(), dns lookup failed.\n");
  if (failure) failure->append(lookup_failure_text);
}

// Without a key the handshake cannot succeed: the player learns why instead of
// watching an attempt that must fail. A load that ran past the wait's bound says
// nothing against the key set: the machine may only be busy, and the next connect
// waits for the same load again, so a new set would be the wrong advice.
void key_failed(const char *reason, int ran_out, krel_string_buffer *failure) {
  if (krel_debug_level > 0) krel_log_printf("Error in start_rpc_connect(), no client key: %s\n", reason);
  if (failure) {
    failure->append("Unable to load the client key set: ");
    failure->append(reason);
    if (ran_out) {
      failure->append(".\nThe machine may be busy (the key set may well be good): connect again to retry.");
    } else {
      krel_append_key_set_help(failure);
    }
  }
}

// The connection's steps after the look-up: the held client key, a new socket and its start.
int connect_to_address(connection_holder *holder, const char *host, const struct sockaddr_in &address, int32_t port,
                       krel_string_buffer *failure) {
  const uint8_t *octets = (const uint8_t *)&address.sin_addr.s_addr;
  char dotted[16];
  snprintf(dotted, sizeof dotted, "%d.%d.%d.%d", octets[0], octets[1], octets[2], octets[3]);

  krk *key = rpc_key_import();
  if (!key) {
    key_failed("the key was dropped before the connection started", 0, failure);
    return 0;
  }
  rpc_socket *socket = new rpc_socket(krel_main_frame(), holder, key);
  holder->socket = socket;
  socket->set_verify_host(host);
  if (socket->start_connection(dotted, port)) return 1;
  // A start that failed at once: the socket's own failure path normally emptied the
  // holder already; make sure the socket is closed and gone from the holder, or every
  // later "connect" would be refused as already in progress.
  if (holder->socket == socket) {
    holder->socket = nullptr;
    socket->transport_failed("start_connection failed");
  }
  if (failure) failure->append(lookup_failure_text);
  return 0;
}

// The look-up the holder waited for has answered (or its bound ran out): the
// connection goes on, or the player is shown why it cannot.
void lookup_ended(void *user, const char *host, int result, const struct sockaddr_in *address) {
  connection_holder *holder = static_cast<connection_holder *>(user);
  holder->lookup = nullptr;
  krel_string_buffer failure;
  if (result != krel_dns_found || address == nullptr) {
    lookup_failed(&failure);
  } else if (connect_to_address(holder, host, *address, holder->lookup_port, &failure)) {
    return;
  }
  krel_mw_connect_failed(holder, failure.text());
}

// The connection's steps once the key is held: the look-up, then connect_to_address
// at once or from the pass that sees the look-up's answer.
int look_up_and_connect(connection_holder *holder, const char *host, int32_t port, krel_string_buffer *failure) {
  struct sockaddr_in address = {};
  krel_dns_wait *wait = nullptr;
  int result = krel_dns_wait_start(host, krel_dns_wait_seconds, lookup_ended, holder, &address, &wait);
  if (result == krel_dns_in_progress) {
    holder->lookup_port = port;
    holder->lookup = wait;
    return 1;
  }
  if (result != krel_dns_found) {
    lookup_failed(failure);
    return 0;
  }
  return connect_to_address(holder, host, address, port, failure);
}

// The key the holder waited for is held (or could not be loaded): the connection goes
// on to the look-up, or the player is shown why it cannot.
void key_ended(void *user, krk *key, const char *reason, int ran_out) {
  connection_holder *holder = static_cast<connection_holder *>(user);
  holder->key_wait = nullptr;
  char *host = holder->key_wait_host;
  holder->key_wait_host = nullptr;
  krel_string_buffer failure;
  if (!key) {
    key_failed(reason, ran_out, &failure);
  } else if (look_up_and_connect(holder, host, holder->lookup_port, &failure)) {
    krel_free_and_clear(&host);
    return;
  }
  krel_free_and_clear(&host);
  krel_mw_connect_failed(holder, failure.text());
}

}  // namespace

int start_rpc_connect(connection_holder *holder, const char *host, int32_t port, krel_string_buffer *failure) {
  if (!holder) return 0;
  if (connection_attempt_exists(holder)) {
    if (krel_debug_level > 0) krel_log_printf("Error in start_rpc_connect(), connection already in progress?");
    if (failure) failure->append(lookup_failure_text);
    return 0;
  }
  // The key first: without one no answer of the name server could help, and the player
  // learns so before any look-up.
  krel_client_key_wait *wait = nullptr;
  if (krel_client_key_wait_start(key_ended, holder, &wait)) return look_up_and_connect(holder, host, port, failure);
  holder->key_wait = wait;
  holder->key_wait_host = krel_strdup(host);
  holder->lookup_port = port;
  return 1;
}

void report_connection_status(connection_holder *holder, int32_t status) {
  krel_mw_socket_update_start_connection_status(holder, status);
}

int socket_is_connected(connection_holder *holder) {
  return holder && holder->socket && holder->socket->get_connection_state() == KREL_SOCKET_CONNECTED;
}

int socket_exists(connection_holder *holder) {
  return holder && holder->socket;
}

int connection_attempt_exists(connection_holder *holder) {
  return holder && (holder->socket || holder->lookup || holder->key_wait);
}

void report_latency(connection_holder *, int32_t my_last_latency) {
  krel_main_frame()->set_status_latency(my_last_latency);
}

int socket_latency_stats(connection_holder *holder, int32_t *my_last, int32_t *my_average, int32_t *peer_last,
                         int32_t *peer_average) {
  if (!socket_is_connected(holder)) return 0;
  int32_t a = 0, b = 0, c = 0, d = 0;
  holder->socket->get_latency_stats(&a, &b, &c, &d);
  if (a == 0 && b == 0) return 0;
  if (my_last) *my_last = a;
  if (my_average) *my_average = b;
  if (peer_last) *peer_last = c;
  if (peer_average) *peer_average = d;
  return 1;
}

void socket_disconnect(connection_holder *holder, const char *message) {
  if (!holder) return;
  // Out of the holder before the window is reset: the disconnect must not take this
  // socket's own close for an attempt to end.
  rpc_socket *socket = holder->socket;
  holder->socket = nullptr;
  krel_mw_disconnect(holder, message ? message : "Connection to server closed.\n");
  if (!socket) {
    log_no_connection("socket_disconnect");
    return;
  }
  socket->close_delayed("socket_disconnect");
}

void abandon_connection_attempt(connection_holder *holder) {
  if (!holder) return;
  // The key's load goes on and is kept for the next attempt.
  krel_client_key_wait_cancel(holder->key_wait);
  holder->key_wait = nullptr;
  krel_free_and_clear(&holder->key_wait_host);
  // The look-up's thread ends on its own; its answer only fills the cache.
  krel_dns_wait_cancel(holder->lookup);
  holder->lookup = nullptr;
  if (!holder->socket) return;
  rpc_socket *socket = holder->socket;
  holder->socket = nullptr;
  // Out of the holder first: the close then tells the window nothing, and nothing the
  // attempt had under way reaches it later.
  socket->holder = nullptr;
  socket->transport_failed("connection attempt abandoned");
}

void close_connection(connection_holder *holder) {
  if (!holder || !holder->socket) return;
  holder->socket->close_delayed("close_connection");
  holder->socket = nullptr;
}

void report_network_warning(connection_holder *, const char *text) {
  krel_main_frame()->show_client_message(text);
}

void send_command(connection_holder *holder, const char *text) {
  if (!holder || !holder->socket) {
    log_no_connection("send_command");
    return;
  }
  holder->socket->send_command(text);
}

void write_raw_data(connection_holder *holder, const char *bytes, int32_t length) {
  if (!holder || !holder->socket) {
    log_no_connection("write_raw_data");
    return;
  }
  holder->socket->write_raw_data(bytes, length);
}

int send_packet(connection_holder *holder, const char *service, const google::protobuf::MessageLite *message) {
  if (!holder || !holder->socket) {
    log_no_connection("send_packet");
    return 0;
  }
  return holder->socket->interface.tx_send_packet(service, message);
}

void send_version_info(connection_holder *holder) {
  if (!holder || !holder->socket) {
    log_no_connection("send_command");
    return;
  }
  krel_client_rpc::version_info message;
  message.set_client_version(krel_client_version);
  message.set_client_uuid(krel_client_get_system_config()->get_uuid());
  message.set_client_protocol(krel_client_protocol);
  holder->socket->interface.tx_send_packet("versioninfo", &message);
}
