#pragma once
// The negotiation layer of an RPC connection. Before any framed byte each side sends
// one text line: the client a REQUEST line naming the protocols it offers, the server
// an ACK line naming the one it chose (or a NACK line with a reason). From then on
// every byte in both directions belongs to the frame layer it owns. The negotiated
// protocol decides whether the authentication handshake runs on top of it
// ("krel_proto_rpc_1.0") or is skipped ("krel_proto_rpc_1.0_noauth").
//
// It does no I/O: the socket hands it received bytes (rx_store_bytes) and takes what
// is to be sent (tx_get_bytes). Frames handed down before the negotiation has ended
// wait in the frame layer and leave once it has. A client accepts only an ACK for a
// protocol its own REQUEST offered, so no server or relay can talk it out of the
// handshake. Everything a peer sends is bounded: the line by its 5999-character buffer,
// the rest by the frame layer's limits.
//
// Used by one connection on the thread that runs the main loop; no locking.

#include <cstdint>

#include "krel_rpc/proto_framer.h"
#include "runtime/string_buffer.h"

namespace krel_rpc {
class krel_proto_framer_frameinfo;
}

// Protocol numbers, as the channel stores them.
enum krel_rpc_protocol : int32_t {
  krel_rpc_protocol_authenticated = 1,  // "krel_proto_rpc_1.0"
  krel_rpc_protocol_noauth = 3,         // "krel_proto_rpc_1.0_noauth"
};

// What a client offers: the authenticated protocol only (every channel starts so),
// either with the authenticated one preferred, or the no-auth protocol only.
enum krel_rpc_preference : int32_t {
  krel_rpc_prefer_authenticated_only = 1,
  krel_rpc_prefer_either = 2,
  krel_rpc_prefer_noauth_only = 3,
};

enum krel_rpc_role : int32_t {
  krel_rpc_role_client = 1,
  krel_rpc_role_server = 2,
};

enum krel_rpc_base_state : int32_t {
  krel_rpc_base_request_unsent = 0,  // client: the REQUEST line waits to be sent
  krel_rpc_base_awaiting_request = 1,
  krel_rpc_base_ack_unsent = 2,
  krel_rpc_base_nack_unsent = 3,
  krel_rpc_base_awaiting_ack = 4,  // client: REQUEST sent
  krel_rpc_base_failed = 5,
  krel_rpc_base_data = 6,  // negotiated: framed data both ways
  krel_rpc_base_destroyed = 7,
};

class krel_rpc_channel_base {
 public:
  // Longest line kept; the rest of a longer line is dropped.
  static constexpr int line_capacity = krel_string_buffer::stack_capacity;

  explicit krel_rpc_channel_base(int32_t role);
  ~krel_rpc_channel_base();
  krel_rpc_channel_base(const krel_rpc_channel_base &) = delete;
  krel_rpc_channel_base &operator=(const krel_rpc_channel_base &) = delete;

  // Back to the start of the negotiation; a new preference takes effect here.
  void reset();

  // The next bytes to send into buffer; the count.
  int32_t tx_get_bytes(void *buffer, int32_t n);
  // Non-zero while something waits to be sent.
  int32_t tx_bytes_pending();
  // Queues a frame in every state; it leaves once the negotiation has ended.
  int tx_send_block(const krel_rpc::krel_proto_framer_frameinfo *header, const void *payload, int32_t length);

  // Takes received bytes; how many were taken.
  int32_t rx_store_bytes(const void *data, int32_t n);
  int32_t rx_get_space();
  // The frame layer's frames, once negotiated; 0 before.
  int rx_get_frame(krel_rpc::krel_proto_framer_frameinfo **header, unsigned char **payload, uint32_t *length);
  int rx_get_block_available();

  // Why the negotiation or the frame layer failed, or null; null while a NACK line
  // still waits to be sent.
  const char *get_failure_reason();
  // Records text (joined with the frame layer's reason); the caller sets the state.
  void set_failure(const char *text);

  int is_authenticated_protocol() const { return negotiated_protocol == krel_rpc_protocol_authenticated; }
  int accepts_noauth() const { return preference != krel_rpc_prefer_authenticated_only; }

  int32_t role;
  int32_t preference;
  int32_t negotiated_protocol;
  int32_t state;
  char *request_line;
  char *reply_line;
  char *failure_text;

 private:
  void build_request_line();
  // Copies a whole line into buffer and enters next_state; 0, and failed, when the
  // buffer is too small.
  int32_t send_line(const char *line, void *buffer, int32_t n, const char *what, int32_t next_state);
  void scan_line(const unsigned char *data, int32_t n);
  void server_handle_request(const char *line);
  void client_handle_ack(const char *line);
  void send_nack(const char *reason);

  krel_string_buffer line_buffer;
  krel_proto_framer framer;
};
