// The transaction side of the channel interface: sending requests, answering the
// peer's requests, matching answers to pending transactions, and their time-outs.

#include <google/protobuf/message_lite.h>

#include <cstdio>
#include <cstdlib>

#include "krel_rpc/channel_interface.h"
#include "krel_rpc/message_bytes.h"
#include "runtime/log_quote.h"
#include "runtime/report.h"
#include "runtime/string_buffer.h"
#include "runtime/words.h"

// One counter serves every channel interface, so ids do not repeat between channels until the 32
// bits wrap. It is raised before use, which makes the first id 1. Nothing here locks it.
int32_t krel_rpc_channel_interface::transaction_counter = 0;

namespace {

const char *or_null_text(const char *text) {
  return text != nullptr ? text : "(null)";
}

void report_send_refusal(const char *service, const char *reason, uint32_t level) {
  krel_string_buffer message;
  message.append(level == krel_log_softfail ? "Warning" : "Error");
  message.append(" in krel_rpc_channel_interface::tx_own_and_send_transaction(), service '");
  message.append(or_null_text(service));
  message.append("', ");
  message.append(reason);
  notify_hook(message.text(), level, krel_fac_rpc_channel_interface);
}

// Completes and deletes a transaction that is no longer in the pending list.
void time_out(krel_rpc_channel_transaction_private_base *transaction, krel_rpc_channel_interface *interface) {
  // next still points at a neighbour from the list the transaction came from, so it is cleared
  // before the completion can see it.
  transaction->next = nullptr;
  // The completion runs while the object is still alive and the delete follows, so
  // handle_timeout() must not delete the transaction itself.
  transaction->handle_timeout(interface);
  delete transaction;
}

}  // namespace

// After 2147483647 comes -2147483648, and much later -1 is followed by 0, so neither a negative id
// nor 0 marks an error. A value recurs only after 4294967296 calls.
int krel_rpc_channel_interface::next_transaction_id() {
  // Wraps instead of overflowing: the id is carried as unsigned 32 bits anyway.
  transaction_counter = static_cast<int32_t>(static_cast<uint32_t>(transaction_counter) + 1u);
  return transaction_counter;
}

// Owns the transaction from the call on, whatever the result. A refusal deletes it and returns 0
// without running handle_response() or handle_timeout(), so the caller must act on the 0 and not
// touch the pointer again. After a 1 it stays in the pending list until it is answered, expires or
// the channel fails.
int krel_rpc_channel_interface::tx_own_and_send_transaction(krel_rpc_channel_transaction_private_base *transaction) {
  if (transaction == nullptr) {
    notify_hook("Error in krel_rpc_channel_interface::tx_own_and_send_transaction(), null transaction?",
                krel_log_sanity, krel_fac_rpc_channel_interface);
    return 0;
  }
  // Only the pointer is taken, not the text, so each refusal below is reported before the
  // transaction is deleted.
  const char *service = transaction->service_name;
  // fail_all_pending_transactions() sets this flag before it runs completions. A completion that
  // tries to send again is refused here, which keeps the pending list from refilling while it is
  // drained.
  if (disabled) {
    report_send_refusal(service, "interface is disabled.", krel_log_softfail);
    delete transaction;
    return 0;
  }
  const google::protobuf::MessageLite *request = transaction->get_request();
  // A frame header cannot carry a missing name.
  if (service == nullptr || request == nullptr) {
    report_send_refusal(service, service == nullptr ? "null service name?" : "null request?", krel_log_sanity);
    delete transaction;
    return 0;
  }
  uint8_t *payload;
  int32_t length;
  size_t size;
  // Serialising comes before the id, the header and the list entry, so a refused request uses up
  // no id and leaves nothing to undo.
  krel_rpc_serialise_result result = krel_rpc_serialise(*request, frame_size_limit, &payload, &length, &size);
  if (result != krel_rpc_serialised) {
    char reason[96];
    if (result == krel_rpc_serialise_too_large) {
      snprintf(reason, sizeof reason, "proto frame size %zu is too large.", size);
    } else {
      snprintf(reason, sizeof reason, "proto serialize failed?");
    }
    report_send_refusal(service, reason, krel_log_sanity);
    delete transaction;
    return 0;
  }
  transaction->transaction_id = next_transaction_id();
  krel_rpc::krel_proto_framer_frameinfo *header = new krel_rpc::krel_proto_framer_frameinfo();
  header->set_proto_name(request->GetTypeName());
  header->set_rpc_service_name(service);
  header->set_message_type(krel_rpc::RPC_MESSAGE_TYPE_TRANSACTION_REQUEST);
  header->set_transaction_id(static_cast<uint32_t>(transaction->transaction_id));
  header->set_timeout_ms(transaction->timeout_ms);
  // Header and payload are handed over here and neither used nor freed afterwards in this method.
  queue_frame(header, payload, length);
  // New entries go in at the front, so the list runs from newest to oldest. tick_second() relies
  // on that order when it sorts out expired transactions.
  transaction->next = pending_transactions;
  pending_transactions = transaction;
  return 1;
}

// Once there is a request header, each way of failing sends an error response in place of the
// answer, so the peer can finish its transaction without waiting for a time-out. Neither argument
// is freed here.
void krel_rpc_channel_interface::send_transaction_response(const krel_rpc::krel_proto_framer_frameinfo *request_header,
                                                           const google::protobuf::MessageLite *response) {
  if (request_header == nullptr) {
    notify_hook("Error in krel_rpc_channel_interface::send_transaction_response(), null frame header?", krel_log_sanity,
                krel_fac_rpc_channel_interface);
    return;
  }
  if (response == nullptr) {
    const char *text = "Error in krel_rpc_channel_interface::send_transaction_response(), null response?";
    notify_hook(text, krel_log_sanity, krel_fac_rpc_channel_interface);
    send_transaction_failure_response(request_header, krel_rpc_failure_unknown, text);
    return;
  }
  uint8_t *payload;
  int32_t length;
  size_t size;
  krel_rpc_serialise_result result = krel_rpc_serialise(*response, frame_size_limit, &payload, &length, &size);
  if (result == krel_rpc_serialise_too_large) {
    char text[1024];
    snprintf(text, sizeof text,
             "Error in krel_rpc_channel_interface::send_transaction_response(), proto frame size %zu is too large.",
             size);
    notify_hook(text, krel_log_sanity, krel_fac_rpc_channel_interface);
    // The same text goes to the local log and to the peer, including the size that was refused.
    send_transaction_failure_response(request_header, krel_rpc_failure_response_too_large, text);
    return;
  }
  if (result != krel_rpc_serialised) {
    const char *text = "Error in krel_rpc_channel_interface::send_transaction_response(), proto serialize failed?";
    notify_hook(text, krel_log_sanity, krel_fac_rpc_channel_interface);
    send_transaction_failure_response(request_header, krel_rpc_failure_unknown, text);
    return;
  }
  krel_rpc::krel_proto_framer_frameinfo *header = new krel_rpc::krel_proto_framer_frameinfo();
  header->set_proto_name(response->GetTypeName());
  header->set_message_type(krel_rpc::RPC_MESSAGE_TYPE_TRANSACTION_RESPONSE);
  // The peer's own id is sent back unchanged, since that is what handle_transaction_response()
  // searches by on the receiving side. No service name is set on a response.
  header->set_transaction_id(request_header->transaction_id());
  queue_frame(header, payload, length);
}

void krel_rpc_channel_interface::send_transaction_failure_response(
    const krel_rpc::krel_proto_framer_frameinfo *request_header, int32_t code, const char *text) {
  if (request_header == nullptr) {
    notify_hook("Error in krel_rpc_channel_interface::send_transaction_failure_response(), null frame header?",
                krel_log_sanity, krel_fac_rpc_channel_interface);
    return;
  }
  krel_rpc::krel_proto_framer_frameinfo *header = new krel_rpc::krel_proto_framer_frameinfo();
  header->set_message_type(krel_rpc::RPC_MESSAGE_TYPE_TRANSACTION_ERROR_RESPONSE);
  header->set_transaction_id(request_header->transaction_id());
  // A failure frame must not carry the "none" code, so it is turned into the unknown code. A text
  // from the caller is kept, and the substitute text is used only when there was none.
  if (code == krel_rpc_failure_none) {
    notify_hook("Error in krel_rpc_channel_interface::send_transaction_failure_response(), no failure code set.",
                krel_log_sanity, krel_fac_rpc_channel_interface);
    code = krel_rpc_failure_unknown;
    if (text == nullptr) text = "(caller did not specify an error code)";
  }
  header->set_failure_type(static_cast<krel_rpc::rpc_failure_type>(code));
  if (text != nullptr) header->set_failure_message(text);
  // An error response has no payload at all, which differs from an empty message, whose payload
  // pointer is not null.
  queue_frame(header, nullptr, 0);
}

// Returns 1 once a handler has been found and called, whatever that handler made of the request,
// and 0 for a null header or an unknown service.
int krel_rpc_channel_interface::handle_received_transaction(const krel_rpc::krel_proto_framer_frameinfo *header,
                                                            const uint8_t *payload, int32_t length) {
  if (header == nullptr) return 0;
  const char *service = header->rpc_service_name().c_str();
  for (krel_rpc_channel_transaction_handler_base *handler = transaction_handlers; handler != nullptr;
       handler = handler->next) {
    // The first match wins, so a second handler with the same service name further down the list
    // is not reached.
    if (word_equal(handler->service_name, service)) {
      handler->handle_request(this, header, payload, length);
      return 1;
    }
  }
  krel_string_buffer message;
  message.append(
      "Warning in krel_rpc_channel_interface::handle_received_transaction(), unknown transaction service name '");
  // The name comes from the peer, so it is quoted before it goes into the log line.
  message.append(krel_log_quote(service).text);
  message.append("'.");
  notify_hook(message.text(), krel_log_pwarn, krel_fac_rpc_channel_interface);
  send_transaction_failure_response(header, krel_rpc_failure_unknown_service_name, "Unknown transaction service name");
  return 0;
}

// Walks the links rather than the entries, so the head needs no special case. With A, B, C pending
// and B to be taken, link ends at A's next field, which then points to C. A transaction that is
// not in the list is left as it is.
void krel_rpc_channel_interface::take_pending(krel_rpc_channel_transaction_private_base *transaction) {
  for (krel_rpc_channel_transaction_private_base **link = &pending_transactions; *link != nullptr;
       link = &(*link)->next) {
    if (*link == transaction) {
      *link = transaction->next;
      transaction->next = nullptr;
      return;
    }
  }
}

int krel_rpc_channel_interface::handle_transaction_response(const krel_rpc::krel_proto_framer_frameinfo *header,
                                                            const uint8_t *payload, int32_t length) {
  if (header == nullptr) return 0;
  // The peer's id is only compared with the ids we gave out.
  const uint32_t id = header->transaction_id();
  krel_rpc_channel_transaction_private_base *transaction = pending_transactions;
  // Both sides are compared as unsigned, so a stored id of -1 matches 4294967295 from the header.
  while (transaction != nullptr && static_cast<uint32_t>(transaction->transaction_id) != id) {
    transaction = transaction->next;
  }
  if (transaction == nullptr) {
    char text[1024];
    snprintf(text, sizeof text,
             "Error in krel_rpc_channel_interface::handle_transaction_response(), pending transaction id %d not "
             "found, possibly timed out.",
             static_cast<int32_t>(id));
    notify_hook(text, krel_log_pwarn, krel_fac_rpc_channel_interface);
    return 0;
  }
  // Unlinking comes before the completion. If handle_response() closes the channel,
  // fail_all_pending_transactions() no longer finds this transaction and cannot delete it a second
  // time.
  take_pending(transaction);
  transaction->handle_response(header, payload, length);
  delete transaction;
  return 1;
}

// Each call takes 1000 ms off every pending transaction that has a time-out, so the accuracy
// depends on being called once a second. With 2500 ms remaining, two calls leave 1500 and 500 and
// the third expires it. A negative timeout_ms never expires here.
void krel_rpc_channel_interface::tick_second(int may_ping) {
  // Unlink the expired ones first, so that what their completions do (send, close the
  // channel) meets a consistent pending list.
  krel_rpc_channel_transaction_private_base *expired = nullptr;  // oldest first
  krel_rpc_channel_transaction_private_base **link = &pending_transactions;
  while (*link != nullptr) {
    krel_rpc_channel_transaction_private_base *transaction = *link;
    if (transaction->timeout_ms >= 0) {
      // Calculated in 64 bits so that the subtraction cannot overflow, however low remaining_ms
      // is.
      int64_t remaining = static_cast<int64_t>(transaction->remaining_ms) - 1000;
      if (remaining <= 0) {
        *link = transaction->next;
        // Pushing at the front reverses the order. Pending C, B, A with A the oldest becomes
        // expired A, B, C, so the oldest completes first. link stays put, because it already
        // refers to the entry after the removed one.
        transaction->next = expired;
        expired = transaction;
        continue;
      }
      transaction->remaining_ms = static_cast<int32_t>(remaining);
    }
    link = &transaction->next;
  }
  while (expired != nullptr) {
    krel_rpc_channel_transaction_private_base *transaction = expired;
    // The successor is read first, because time_out() clears next and deletes the transaction.
    expired = transaction->next;
    time_out(transaction, this);
  }
  keepalive_tick(may_ping);
}

// Completes everything pending through handle_timeout(), newest first, and leaves the interface
// refusing new transactions.
void krel_rpc_channel_interface::fail_all_pending_transactions() {
  disabled = 1;
  // Each one leaves the list before its completion runs: a completion may close the
  // channel again, which comes back here.
  while (pending_transactions != nullptr) {
    krel_rpc_channel_transaction_private_base *transaction = pending_transactions;
    // The head is read afresh on each pass. If a completion calls this method again, the inner
    // call empties the list and the outer loop then simply ends.
    pending_transactions = transaction->next;
    time_out(transaction, this);
  }
}
