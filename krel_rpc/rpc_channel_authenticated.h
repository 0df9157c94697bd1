#pragma once
// The authenticated channel: proves each end of an RPC connection to the other before
// any data frame passes. Each side sends a fresh random nonce and its public key text;
// each signs the other's nonce with its private key; each accepts the other's key only
// when the verification key (verification_key.h) has signed it. The four messages
// (CLIENT_NONCE, SERVER_NONCE_HASH, CLIENT_HASH, SERVER_RESPONSE, or an ABORT) travel
// in frames whose header says OWNER_AUTH, on top of the negotiation layer it owns; with
// the no-auth protocol negotiated the handshake is skipped.
//
// Until the handshake has succeeded the channel neither sends nor delivers a data
// frame. Its outcome reaches the owner through the status callback: a null text for
// success, else the failure text (the first one recorded stays). What the peer sends is
// bounded before use: an authentication message above 8192 bytes is refused unparsed,
// nonces and key texts are read within it, and keys load through the key object's own
// bounded buffers.
//
// Nonces come from the system's cryptographic generator (secure_random.h).
//
// Used by one connection on the thread that runs the main loop; the own key may be
// shared read-only between connections.

#include <cstdint>
#include <string>

#include "krel_rpc/rpc_channel_base.h"

class krk;
class krel_rpc_channel_authenticated;
namespace krel_rpc {
class krel_rpc_channel_auth;
}

// Told of the handshake's outcome: failure is null on success.
typedef void (*krel_rpc_auth_status_callback)(krel_rpc_channel_authenticated *channel, void *owner,
                                              const char *failure);

enum krel_rpc_auth_state : int32_t {
  krel_rpc_auth_unset = 0,
  krel_rpc_auth_client_noauth_wait = 1,  // client with preference 3: no handshake of its own
  krel_rpc_auth_server_nonce_wait = 2,   // server: awaiting CLIENT_NONCE
  krel_rpc_auth_client_snonce_wait = 3,  // client: CLIENT_NONCE queued
  krel_rpc_auth_server_hash_wait = 4,    // server: SERVER_NONCE_HASH sent
  krel_rpc_auth_client_verdict_wait = 5,
  krel_rpc_auth_authenticated = 6,
  krel_rpc_auth_failed = 7,
};

class krel_rpc_channel_authenticated {
 public:
  // Largest authentication message sent or accepted.
  static constexpr int max_auth_message = 8192;
  // Nonce length in characters ("0"-"9", "a"-"v"); received nonces need at least this.
  static constexpr int nonce_length = 16;

  // own_key stays the caller's; it must outlive the channel.
  krel_rpc_channel_authenticated(krk *own_key, int32_t role);
  ~krel_rpc_channel_authenticated();
  krel_rpc_channel_authenticated(const krel_rpc_channel_authenticated &) = delete;
  krel_rpc_channel_authenticated &operator=(const krel_rpc_channel_authenticated &) = delete;

  // Starts over; a client queues its CLIENT_NONCE here.
  void reset();
  void set_status_callback(krel_rpc_auth_status_callback function, void *owner);

  // Received bytes; authentication frames among them are handled at once.
  int32_t rx_store_bytes(const void *data, int32_t n);
  // 1 when a data frame is held for the caller.
  int rx_get_block_available();
  // 1 when a data frame is held, without reading further frames.
  int has_held_frame() const { return held_header != nullptr; }
  // Hands the held data frame to the caller, whose it then is; all three pointers
  // must be given.
  int rx_get_frame(krel_rpc::krel_proto_framer_frameinfo **header, unsigned char **payload, uint32_t *length);
  // Queues a data frame; 0 before authentication and for a frame that claims to be
  // the handshake's own.
  int tx_send_block(const krel_rpc::krel_proto_framer_frameinfo *header, const void *payload, int32_t length);
  int32_t tx_get_bytes(void *buffer, int32_t n) { return base.tx_get_bytes(buffer, n); }
  int32_t rx_get_space() { return base.rx_get_space(); }
  int32_t tx_bytes_pending() { return base.tx_bytes_pending(); }
  int is_authenticated_protocol() const { return base.is_authenticated_protocol(); }
  int accepts_noauth() const { return base.accepts_noauth(); }
  // Takes effect at the next reset.
  void set_preference(int32_t value) { base.preference = value; }

  // The first failure recorded (a lower layer's reason is adopted first), or null.
  const char *get_failure_reason();
  const char *get_own_key_name() const;
  const char *get_peer_key_name() const;

  int32_t role;
  int32_t state;
  char *failure_text;
  krel_rpc_channel_base base;

 private:
  struct dispatch_row;
  static const dispatch_row dispatch[];

  void client_send_nonce();
  void server_handle_client_nonce(const krel_rpc::krel_rpc_channel_auth &message);
  void client_handle_server_nonce(const krel_rpc::krel_rpc_channel_auth &message);
  void try_finish_3way_handshake(const krel_rpc::krel_rpc_channel_auth &message);
  void client_handle_auth_failure(const krel_rpc::krel_rpc_channel_auth &message);
  void handle_abort(const krel_rpc::krel_rpc_channel_auth &message);
  void handle_auth_packet(const krel_rpc::krel_proto_framer_frameinfo &header, const unsigned char *payload,
                          uint32_t length);
  // Loads the peer's key text; false when it is missing, does not load, or carries no
  // signature by the verification key.
  bool accept_peer_key(const std::string &text);
  // A fresh nonce into the nonce field; false when the generator failed.
  bool make_nonce();
  // Appends the own key's signature over text; false when it cannot sign.
  bool sign(krel_string_buffer *signature, const char *text);
  int send_oob_auth_proto(const krel_rpc::krel_rpc_channel_auth &message);
  void general_auth_failure(const char *text);
  void notify_status();
  void release_held_frame();

  krel_rpc::krel_proto_framer_frameinfo *held_header;
  unsigned char *held_payload;
  uint32_t held_length;
  krel_rpc_auth_status_callback status_callback;
  void *callback_owner;
  char nonce[nonce_length + 1];
  krk *peer_key;
  krk *own_key;
};
