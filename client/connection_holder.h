#pragma once
// The client keeps at most one live game connection. The main frame owns one
// connection_holder, which refers to the current rpc_socket or to none; the free
// functions below start a connection (name look-up, the client key, a new
// rpc_socket), close it, send typed lines and the version report, and pass statuses,
// latency figures and warnings to the main frame (connection_life.h).
//
// A connection starts with the look-up of the server's name, which never holds the
// main thread: a name the DNS cache cannot answer at once (net/dns_wait.h) is looked
// up on a thread of its own while the holder waits for it, bounded by
// krel_dns_wait_seconds, and the connection goes on from the main loop pass that
// sees the answer. A new connection starts only from the empty holder (no key or
// look-up waited for, no socket). The holder empties through socket_disconnect, close_connection and
// abandon_connection_attempt, when a look-up fails, and after a start that failed at
// once (the socket is then closed and released, so that the next "connect" is not
// refused).
//
// Before the look-up comes the client key, which never holds the main thread either:
// it is read from the key directory and checked on a thread of its own
// (runtime/client_key_wait.h) while the holder waits for it, and kept once loaded; the
// connection goes on from the main loop pass that sees it. While none could be loaded,
// no connection is attempted and the player is told why. The game server's endpoint
// is VELLMORA_GAME_HOST and VELLMORA_GAME_PORT when set, else "localhost" and 3103.
//
// Main thread only; no locks.

#include <cstdint>

#include "client/rpc_socket.h"

namespace google::protobuf {
class MessageLite;
}
class krel_string_buffer;
class krel_dns_wait;
class krel_client_key_wait;

inline constexpr int32_t krel_default_game_port = 3103;
inline constexpr char krel_game_host_variable[] = "VELLMORA_GAME_HOST";
inline constexpr char krel_game_port_variable[] = "VELLMORA_GAME_PORT";
inline constexpr char krel_client_version[] = "1.105-g64-rc1";
inline constexpr char krel_client_protocol[] = "Wendle";

// The connection statuses reported to the main frame.
enum krel_connection_status : int32_t {
  krel_status_failed = 1,
  krel_status_connected = 2,
  krel_status_auth_failed = 3,
  krel_status_authenticated = 4,
};

class connection_holder {
 public:
  connection_holder() = default;
  // Asks the live socket for a delayed close.
  ~connection_holder();
  connection_holder(const connection_holder &) = delete;
  connection_holder &operator=(const connection_holder &) = delete;

  rpc_socket *socket = nullptr;
  // The client key while it is waited for, and the host (owned) whose look-up follows.
  krel_client_key_wait *key_wait = nullptr;
  char *key_wait_host = nullptr;
  // The look-up of the server's name while it is waited for, and the port the
  // connection goes on to when it (or the key) answers.
  krel_dns_wait *lookup = nullptr;
  int32_t lookup_port = 0;
};

// The game server's host name: VELLMORA_GAME_HOST when set and not empty, else
// "localhost".
const char *krel_game_server_host();
// The port a "connect" without one uses: VELLMORA_GAME_PORT when it holds a port
// number (1 to 65535), else 3103.
int32_t krel_game_server_port();

// The client key when it is held, else null; never waits. Without a key held, and no
// load under way, a load starts on its own thread (a failed one is tried again).
krk *rpc_key_import();
// Test seam: drops the kept key, so that the next import reads the key directory.
void rpc_key_forget();

// 1 when the connection started, or the wait for its key or the look-up of its host
// did (a failure found once these have answered is shown as krel_mw_connect_failed
// shows it); 0 when it did not: a connection, key wait or look-up already held, a
// failed look-up, a failed start. On 0 the player's text for the reason is appended to failure (when
// given); the holder is empty afterwards unless it already held a connection.
int start_rpc_connect(connection_holder *holder, const char *host, int32_t port, krel_string_buffer *failure);
// The main frame's status display (connection_life.h) for status 1 to 4.
void report_connection_status(connection_holder *holder, int32_t status);
// 1 while the holder's socket is in the connected state.
int socket_is_connected(connection_holder *holder);
int socket_exists(connection_holder *holder);
// 1 while the holder waits for the client key or its host's look-up, or holds a socket.
int connection_attempt_exists(connection_holder *holder);
void report_latency(connection_holder *holder, int32_t my_last_latency);
// While connected: the socket's four latency figures; non-zero once the own last or
// own average is known. Else 0 and the outputs stay untouched.
int socket_latency_stats(connection_holder *holder, int32_t *my_last, int32_t *my_average, int32_t *peer_last,
                         int32_t *peer_average);
// Shows the disconnect (message null: "Connection to server closed.\n") and drops the
// socket.
void socket_disconnect(connection_holder *holder, const char *message);
// Closes the live socket gracefully and empties the holder.
void close_connection(connection_holder *holder);
// Ends a connection attempt at once (the key's load and a look-up's answer are no
// longer waited for; a socket closes in the next loop pass) and empties the holder, without telling the
// window anything of the close.
void abandon_connection_attempt(connection_holder *holder);
void report_network_warning(connection_holder *holder, const char *text);
void send_command(connection_holder *holder, const char *text);
void write_raw_data(connection_holder *holder, const char *bytes, int32_t length);
// As krel_rpc_channel_interface::tx_send_packet on the socket's interface; 0 without
// a socket.
int send_packet(connection_holder *holder, const char *service, const google::protobuf::MessageLite *message);
// The version report on "versioninfo": client version, installation uuid, protocol.
void send_version_info(connection_holder *holder);
