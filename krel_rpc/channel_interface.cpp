/*
 * Queues outgoing messages as frames and routes received frames to whatever handles them. A packet
 * is checked, serialised and pushed with its header onto the outgoing queue, from which
 * tx_get_block pops it, oldest first, for the socket. In the other direction rx_store_block picks
 * the path by message type, and packets then go to the handler whose service name matches.
 * Handlers sit in two linked lists that the interface owns and deletes at its end, while
 * clear_queues drops only frames and pending transactions.
 */
#include "krel_rpc/channel_interface.h"

#include <google/protobuf/message_lite.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "krel_rpc/keepalive_service.h"
#include "krel_rpc/message_bytes.h"
#include "runtime/log_quote.h"
#include "runtime/report.h"
#include "runtime/string_buffer.h"
#include "runtime/words.h"

// The pool recycles only the nodes. A node's header and payload are separate allocations, so they
// must be handed over or released before the node is given back.
constinit krel_object_pool krel_rpc_channel_interface_node_pool("struct krel_rpc_channel_interface_node",
                                                                sizeof(krel_rpc_channel_interface_node), 1024);

namespace {

void report(const krel_string_buffer &message, uint32_t level) {
  notify_hook(message.text(), level, krel_fac_rpc_channel_interface);
}

// "<prefix>'<name>'<suffix>", the shape of most reports here.
void report_named(const char *prefix, const char *name, const char *suffix, uint32_t level) {
  krel_string_buffer message;
  message.append(prefix);
  // The name may come from a peer's frame header, so it is put through krel_log_quote before it
  // enters the report.
  message.append(krel_log_quote(name).text);
  message.append(suffix);
  report(message, level);
}

// Serves both handler lists; Handler needs only service_name and next. A refusal answers 0 before
// either the list or the handler is changed, which is why the caller still owns the handler then.
template <class Handler>
int link_handler(Handler **list, Handler *handler, const char *operation) {
  krel_string_buffer message;
  message.append("Error in krel_rpc_channel_interface::");
  message.append(operation);
  if (handler == nullptr || handler->service_name == nullptr) {
    message.append("(), null service name?");
    report(message, krel_log_sanity);
    return 0;
  }
  // The duplicate test uses the same word_equal as the packet dispatch, so "rpc/ping" and
  // "RPC/Ping now" clash. Without it a newer handler, linked in front, would hide the older one
  // from the lookup.
  for (Handler *registered = *list; registered != nullptr; registered = registered->next) {
    if (word_equal(registered->service_name, handler->service_name)) {
      message.append("(), duplicate service name '");
      message.append(registered->service_name);
      message.append("'.");
      report(message, krel_log_sanity);
      return 0;
    }
  }
  handler->next = *list;
  *list = handler;
  return 1;
}

template <class Handler>
void delete_handlers(Handler **list) {
  while (*list != nullptr) {
    // The head is unlinked first, because next cannot be read once the handler is deleted.
    Handler *handler = *list;
    *list = handler->next;
    delete handler;
  }
}

}  // namespace

krel_rpc_channel_interface::krel_rpc_channel_interface()
    : pending_transactions(nullptr),
      packet_handlers(nullptr),
      transaction_handlers(nullptr),
      disabled(0),
      ping_send_time_ms(0),
      ping_awaiting_write(0),
      ticks_to_next_ping(first_ping_ticks),
      my_last_latency(0),
      my_average_latency(0),
      peer_last_latency(0),
      peer_average_latency(0),
      keepalive_fn(nullptr),
      keepalive_user(nullptr) {
  // The keep-alive goes through the ordinary registration. The list is still empty here, so only a
  // missing service name could refuse it, and a refused service has to be deleted here.
  rpc_channel_keepalive_service *service = new rpc_channel_keepalive_service(this);
  if (!register_transaction_handler(service)) delete service;
}

krel_rpc_channel_interface::~krel_rpc_channel_interface() {
  clear_queues();
  delete_handlers(&packet_handlers);
  delete_handlers(&transaction_handlers);
}

void krel_rpc_channel_interface::clear_queues() {
  while (pending_transactions != nullptr) {
    krel_rpc_channel_transaction_private_base *transaction = pending_transactions;
    pending_transactions = transaction->next;
    delete transaction;
  }
  // The release calls match the allocations: delete for the header made with new, free for the
  // malloc'ed payload. An error response has a null payload, which free accepts.
  while (krel_rpc_channel_interface_node *node = static_cast<krel_rpc_channel_interface_node *>(outgoing.pop())) {
    delete node->header;
    free(node->payload);
    krel_rpc_channel_interface_node_pool.give_back(node);
  }
}

// The keep-alive callback and its user pointer survive a reset, as does the process-wide
// transaction counter, so ids do not start over.
void krel_rpc_channel_interface::reset() {
  ping_send_time_ms = 0;
  ping_awaiting_write = 0;
  ticks_to_next_ping = first_ping_ticks;
  my_last_latency = 0;
  my_average_latency = 0;
  peer_last_latency = 0;
  peer_average_latency = 0;
  disabled = 0;
  clear_queues();
}

// Takes ownership of header and payload and checks neither. Every field of the node is assigned,
// so nothing depends on what the pool leaves in it.
void krel_rpc_channel_interface::queue_frame(krel_rpc::krel_proto_framer_frameinfo *header, uint8_t *payload,
                                             int32_t length) {
  krel_rpc_channel_interface_node *node =
      static_cast<krel_rpc_channel_interface_node *>(krel_rpc_channel_interface_node_pool.take());
  node->pool_link = nullptr;
  node->header = header;
  node->payload = payload;
  node->length = length;
  outgoing.push(node);
}

// An answer of 1 means queued, not written or received. The disabled flag is tested first, so a
// null service or message on a disabled interface gives the softer warning.
int krel_rpc_channel_interface::tx_send_packet(const char *service, const google::protobuf::MessageLite *message) {
  const char *prefix = "Error in krel_rpc_channel_interface::tx_send_packet(), service '";
  if (disabled) {
    report_named("Warning in krel_rpc_channel_interface::tx_send_packet(), service '", service,
                 "', interface is disabled.", krel_log_softfail);
    return 0;
  }
  // A frame header cannot carry a missing name, and there is nothing to send without
  // a message.
  if (service == nullptr || message == nullptr) {
    report_named(prefix, service, service == nullptr ? "', null service name?" : "', null message?", krel_log_sanity);
    return 0;
  }
  uint8_t *payload;
  int32_t length;
  size_t size;
  // The serialiser is given the limit of 4,000,000 bytes, so an oversized message is refused
  // before it reaches the queue. The size is read only for the report of that case.
  krel_rpc_serialise_result result = krel_rpc_serialise(*message, frame_size_limit, &payload, &length, &size);
  if (result != krel_rpc_serialised) {
    krel_string_buffer text;
    text.append(prefix);
    text.append(service);
    if (result == krel_rpc_serialise_too_large) {
      char size_text[32];
      snprintf(size_text, sizeof size_text, "%zu", size);
      text.append("', proto frame size ");
      text.append(size_text);
      text.append(" is too large.");
    } else {
      text.append("', proto serialize failed?");
    }
    report(text, krel_log_sanity);
    return 0;
  }
  // The header is created only after serialising succeeded, so the refusals above have no header
  // to release. No transaction id is set, as a packet expects no answer.
  krel_rpc::krel_proto_framer_frameinfo *header = new krel_rpc::krel_proto_framer_frameinfo();
  header->set_proto_name(message->GetTypeName());
  header->set_rpc_service_name(service);
  header->set_message_type(krel_rpc::RPC_MESSAGE_TYPE_PACKET);
  queue_frame(header, payload, length);
  return 1;
}

int krel_rpc_channel_interface::register_packet_handler(krel_rpc_channel_packet_handler_base *handler) {
  return link_handler(&packet_handlers, handler, "register_packet_handler");
}

int krel_rpc_channel_interface::register_transaction_handler(krel_rpc_channel_transaction_handler_base *handler) {
  return link_handler(&transaction_handlers, handler, "register_transaction_handler");
}

int krel_rpc_channel_interface::rx_store_block(const krel_rpc::krel_proto_framer_frameinfo *header,
                                               const uint8_t *payload, int32_t length) {
  if (header == nullptr) {
    notify_hook("Error in krel_rpc_channel_interface::rx_store_block(), null frame header?", krel_log_sanity,
                krel_fac_rpc_channel_interface);
    return 0;
  }
  switch (header->message_type()) {
    case krel_rpc::RPC_MESSAGE_TYPE_PACKET:
      return handle_received_packet(header, payload, length);
    case krel_rpc::RPC_MESSAGE_TYPE_TRANSACTION_REQUEST:
      return handle_received_transaction(header, payload, length);
    case krel_rpc::RPC_MESSAGE_TYPE_TRANSACTION_RESPONSE:
    case krel_rpc::RPC_MESSAGE_TYPE_TRANSACTION_ERROR_RESPONSE:
      return handle_transaction_response(header, payload, length);
    default:
      // An unknown type is reported but answers 1, whereas a null header or an unknown packet
      // service answers 0.
      notify_hook("Error in krel_rpc_channel_interface::rx_store_block(), got bogus message type?", krel_log_perr,
                  krel_fac_rpc_channel_interface);
      return 1;
  }
}

int krel_rpc_channel_interface::handle_received_packet(const krel_rpc::krel_proto_framer_frameinfo *header,
                                                       const uint8_t *payload, int32_t length) {
  if (header == nullptr) return 0;
  // The pointer refers to the string inside the header, so it holds only while the header is alive
  // and unchanged.
  const char *service = header->rpc_service_name().c_str();
  for (krel_rpc_channel_packet_handler_base *handler = packet_handlers; handler != nullptr; handler = handler->next) {
    if (word_equal(handler->service_name, service)) {
      // The payload is only lent to the handler. The 1 that follows says that a handler was found,
      // not what it made of the packet.
      handler->handle_packet(this, header, payload, length);
      return 1;
    }
  }
  report_named("Warning in krel_rpc_channel_interface::handle_received_packet(), unknown packet service name '",
               service, "'.", krel_log_pwarn);
  return 0;
}

// Passing null for all three outputs discards the oldest frame. With only payload null, the length
// still tells the size of the payload just freed.
int krel_rpc_channel_interface::tx_get_block(krel_rpc::krel_proto_framer_frameinfo **header, uint8_t **payload,
                                             int32_t *length) {
  krel_rpc_channel_interface_node *node = static_cast<krel_rpc_channel_interface_node *>(outgoing.pop());
  if (node == nullptr) {
    // On an empty queue payload and length stay untouched, so the caller must look at the result
    // or the header before using them.
    if (header != nullptr) *header = nullptr;
    return 0;
  }
  // Outputs the caller did not ask for are released here rather than lost.
  if (header != nullptr) {
    *header = node->header;
  } else {
    delete node->header;
  }
  if (payload != nullptr) {
    *payload = node->payload;
  } else {
    free(node->payload);
  }
  if (length != nullptr) *length = node->length;
  // The node goes back last, since its fields are read up to this point.
  krel_rpc_channel_interface_node_pool.give_back(node);
  return 1;
}
