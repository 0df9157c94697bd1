#pragma once
// Outgoing transactions: a request sent on a named service and answered by exactly one
// response or error response, matched by its transaction id. The interface owns a
// transaction from tx_own_and_send_transaction on; it ends exactly once, by its
// answer, by running out of time (counted in per-second ticks) or by the close of the
// channel, and transaction_complete tells the owner which (failure code 0: the
// response message holds the answer).

#include <cstdint>

#include "krel_rpc/krel_proto_framer_frameinfo.pb.h"
#include "krel_rpc/proto_extract.h"
#include "krel_rpc/rpc_error.h"

namespace google::protobuf {
class MessageLite;
}

class krel_rpc_channel_interface;

class krel_rpc_channel_transaction_private_base {
 public:
  static constexpr int32_t default_timeout_ms = 15000;

  // Keeps a copy of the service name; a null name is reported and stays null (such a
  // transaction is refused when sent).
  explicit krel_rpc_channel_transaction_private_base(const char *service_name);
  virtual ~krel_rpc_channel_transaction_private_base();
  krel_rpc_channel_transaction_private_base(const krel_rpc_channel_transaction_private_base &) = delete;
  krel_rpc_channel_transaction_private_base &operator=(const krel_rpc_channel_transaction_private_base &) = delete;

  // The answer (response or error response frame); the caller keeps header and payload.
  virtual void handle_response(const krel_rpc::krel_proto_framer_frameinfo *header, const uint8_t *payload,
                               int32_t length) = 0;
  // The time ran out or the channel closed.
  virtual void handle_timeout(krel_rpc_channel_interface *interface) = 0;
  virtual const google::protobuf::MessageLite *get_request() = 0;

  krel_rpc_error failure;
  char *service_name;
  krel_rpc_channel_transaction_private_base *next;
  int32_t transaction_id;
  int32_t timeout_ms;    // sent with the request; negative: never expires
  int32_t remaining_ms;  // lowered by 1000 on every tick
};

// What every typed transaction does with its answer: an error code in the frame
// becomes the failure; otherwise the payload must be of the response's type and
// parse into it, or the failure is "response proto parse failed".
void krel_rpc_transaction_take_answer(krel_rpc_error *failure, const krel_rpc::krel_proto_framer_frameinfo &header,
                                      const uint8_t *payload, int32_t length, google::protobuf::MessageLite *response);

// A transaction with its own request and response messages (both owned).
template <class Request, class Response>
class krel_rpc_channel_transaction_base : public krel_rpc_channel_transaction_private_base {
 public:
  krel_rpc_channel_transaction_base(const char *service_name, Request *request, Response *response)
      : krel_rpc_channel_transaction_private_base(service_name), request(request), response(response) {}
  ~krel_rpc_channel_transaction_base() override {
    delete request;
    delete response;
  }

  void handle_response(const krel_rpc::krel_proto_framer_frameinfo *header, const uint8_t *payload,
                       int32_t length) override {
    if (header != nullptr) krel_rpc_transaction_take_answer(&failure, *header, payload, length, response);
    transaction_complete();
  }
  void handle_timeout(krel_rpc_channel_interface *) override {
    failure.set_failure(krel_rpc_failure_timeout, "transaction timeout");
    transaction_complete();
  }
  const google::protobuf::MessageLite *get_request() override { return request; }

  // Called exactly once, when the transaction ends.
  virtual void transaction_complete() = 0;

  Request *request;
  Response *response;
};

// A transaction whose end calls a plain function with the transaction and an owner.
template <class Request, class Response, class Owner>
class krel_rpc_channel_transaction_cb_1arg : public krel_rpc_channel_transaction_base<Request, Response> {
 public:
  typedef void (*completion_fn)(krel_rpc_channel_transaction_cb_1arg *transaction, Owner *owner);

  krel_rpc_channel_transaction_cb_1arg(const char *service_name, Request *request, Response *response)
      : krel_rpc_channel_transaction_base<Request, Response>(service_name, request, response),
        owner(nullptr),
        completion(nullptr) {}

  void set_completion(Owner *new_owner, completion_fn fn) {
    owner = new_owner;
    completion = fn;
  }
  void transaction_complete() override {
    if (completion != nullptr) completion(this, owner);
  }

  Owner *owner;
  completion_fn completion;
};
