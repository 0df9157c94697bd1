#pragma once
// The RPC endpoint of one connection: packets, transactions and the keep-alive.
//
// Outgoing messages become frames (a frame header plus the serialised message) that
// wait in a first-in first-out queue until the RPC socket's pump takes them for the
// authenticated channel. Received frames come back through rx_store_block, which
// dispatches them by message type and, for packets and requests, by service name to
// the handlers registered here (names match by word_equal: first word, letter case
// ignored). Responses find their transaction by id in the pending list; a peer's id
// is only ever compared, never used to index anything.
//
// Every interface answers the keep-alive service "rpc/ping" and pings its peer on it
// every 27 to 33 per-second ticks; each ping's outcome and the latency figures go to
// the keep-alive callback.
//
// Main thread only; no locks. The interface is embedded by value in the RPC socket.

#include <cstdint>

#include "krel_rpc/krel_proto_framer_frameinfo.pb.h"
#include "krel_rpc/krel_rpc_keepalive.pb.h"
#include "krel_rpc/packet_handler.h"
#include "krel_rpc/transaction.h"
#include "krel_rpc/transaction_handler.h"
#include "runtime/object_pool.h"
#include "runtime/pointer_queue.h"

namespace google::protobuf {
class MessageLite;
}

// One queued outgoing frame; nodes come from krel_rpc_channel_interface_node_pool.
struct krel_rpc_channel_interface_node {
  krel_rpc_channel_interface_node *pool_link;  // null while queued
  krel_rpc::krel_proto_framer_frameinfo *header;
  uint8_t *payload;  // malloc'ed serialised message; null for an error response
  int32_t length;
};

extern krel_object_pool krel_rpc_channel_interface_node_pool;

// failed is 1 when the ping failed; then the four figures in ms.
typedef void (*keepalive_callback)(void *user, int failed, int my_last_latency, int my_average_latency,
                                   int peer_last_latency, int peer_average_latency);

class krel_rpc_channel_interface;
typedef krel_rpc_channel_transaction_cb_1arg<krel_server_rpc::keepalive_info, krel_server_rpc::keepalive_info,
                                             krel_rpc_channel_interface>
    krel_rpc_keepalive_transaction;

class krel_rpc_channel_interface {
 public:
  static constexpr int32_t frame_size_limit = 4000000;
  static constexpr int32_t first_ping_ticks = 30;

  // Registers the keep-alive service.
  krel_rpc_channel_interface();
  // Drops pending transactions without completing them, the queued frames and every
  // handler.
  ~krel_rpc_channel_interface();
  krel_rpc_channel_interface(const krel_rpc_channel_interface &) = delete;
  krel_rpc_channel_interface &operator=(const krel_rpc_channel_interface &) = delete;

  // Deletes pending transactions (no completion) and queued frames.
  void clear_queues();
  // Back to the state after construction; the handlers stay.
  void reset();
  int max_frame_size() const { return frame_size_limit; }

  // Queues message as a packet on service; the message stays the caller's.
  int tx_send_packet(const char *service, const google::protobuf::MessageLite *message);

  // On success the interface owns the handler; on refusal it stays the caller's.
  int register_packet_handler(krel_rpc_channel_packet_handler_base *handler);
  int register_transaction_handler(krel_rpc_channel_transaction_handler_base *handler);

  // A received frame; the caller keeps header and payload (null when absent).
  int rx_store_block(const krel_rpc::krel_proto_framer_frameinfo *header, const uint8_t *payload, int32_t length);
  int handle_received_packet(const krel_rpc::krel_proto_framer_frameinfo *header, const uint8_t *payload,
                             int32_t length);

  // The queue towards the socket. tx_get_block hands over the oldest frame (the caller
  // owns header and payload then); on an empty queue *header becomes null.
  int tx_get_block_available() const { return outgoing.head != nullptr ? 1 : 0; }
  int tx_get_block(krel_rpc::krel_proto_framer_frameinfo **header, uint8_t **payload, int32_t *length);

  // Transactions. The interface owns the transaction from the call on, also when it
  // refuses it (then it is deleted without completion).
  int tx_own_and_send_transaction(krel_rpc_channel_transaction_private_base *transaction);
  // Answers to a received request; neither looks at the disabled flag.
  void send_transaction_response(const krel_rpc::krel_proto_framer_frameinfo *request_header,
                                 const google::protobuf::MessageLite *response);
  void send_transaction_failure_response(const krel_rpc::krel_proto_framer_frameinfo *request_header, int32_t code,
                                         const char *text);
  int handle_received_transaction(const krel_rpc::krel_proto_framer_frameinfo *header, const uint8_t *payload,
                                  int32_t length);
  int handle_transaction_response(const krel_rpc::krel_proto_framer_frameinfo *header, const uint8_t *payload,
                                  int32_t length);
  // Once per wall-clock second: time-outs, then the keep-alive. A ping that falls due
  // while may_ping is 0 waits for the first tick that allows it.
  void tick_second(int may_ping = 1);
  // The close: disables sending and fails every pending transaction with a time-out.
  void fail_all_pending_transactions();
  static int next_transaction_id();

  // Keep-alive. get_latency_stats fills the non-null outputs and answers 1 once a
  // latency of our own has been measured.
  int get_latency_stats(int *my_last, int *my_average, int *peer_last, int *peer_average) const;
  void set_keepalive_callback(keepalive_callback fn, void *user);
  void keepalive_tick(int may_ping = 1);
  static void keepalive_done(krel_rpc_keepalive_transaction *transaction, krel_rpc_channel_interface *interface);
  // Our figure from the ping's time to now: an answer within the millisecond of the
  // write counts as 1 ms; one below 0 or above 1,000,000 ms is reported as bogus and
  // leaves the figures as they are.
  void update_my_latency();
  void update_peer_latency(int value);
  // 1 for a frame of the keep-alive: a request on its service, or the answer to a
  // ping of ours still pending. It changes nothing but the keep-alive's state, so its
  // owner may hand it on ahead of frames it holds back.
  int is_keepalive_frame(const krel_rpc::krel_proto_framer_frameinfo *header) const;
  // The owner wrote every queued byte to its socket: a ping among them counts its time
  // from now, so the figure leaves out how long the ping waited to be written.
  void note_output_written();

  // Shared by every interface of the process; the first id is 1.
  static int32_t transaction_counter;

  krel_pointer_queue outgoing;
  krel_rpc_channel_transaction_private_base *pending_transactions;
  krel_rpc_channel_packet_handler_base *packet_handlers;
  krel_rpc_channel_transaction_handler_base *transaction_handlers;
  int32_t disabled;
  int64_t ping_send_time_ms;
  // 1 from a ping's queueing until its bytes were written (note_output_written).
  int32_t ping_awaiting_write;
  int32_t ticks_to_next_ping;
  int32_t my_last_latency;
  int32_t my_average_latency;
  int32_t peer_last_latency;
  int32_t peer_average_latency;
  keepalive_callback keepalive_fn;
  void *keepalive_user;

 private:
  void queue_frame(krel_rpc::krel_proto_framer_frameinfo *header, uint8_t *payload, int32_t length);
  void take_pending(krel_rpc_channel_transaction_private_base *transaction);
};
