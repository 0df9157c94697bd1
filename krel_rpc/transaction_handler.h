#pragma once
// Answering side of transactions. A handler registered under a service name gets every
// request for that service; the typed handler checks and parses the request, lets
// do_transaction_handler fill a fresh response (or set a failure code and text), and
// queues the response or the error response. A request that fails its type or parse
// check gets no answer: the requester's time-out ends it.

#include <cstdint>

#include "krel_rpc/krel_proto_framer_frameinfo.pb.h"
#include "krel_rpc/proto_extract.h"
#include "runtime/string_buffer.h"

namespace google::protobuf {
class MessageLite;
}

class krel_rpc_channel_interface;

class krel_rpc_channel_transaction_handler_base {
 public:
  // Keeps a copy of the service name.
  explicit krel_rpc_channel_transaction_handler_base(const char *service_name);
  virtual ~krel_rpc_channel_transaction_handler_base();
  krel_rpc_channel_transaction_handler_base(const krel_rpc_channel_transaction_handler_base &) = delete;
  krel_rpc_channel_transaction_handler_base &operator=(const krel_rpc_channel_transaction_handler_base &) = delete;

  // One received request; the caller keeps header and payload. The interface ignores
  // the result.
  virtual int handle_request(krel_rpc_channel_interface *interface, const krel_rpc::krel_proto_framer_frameinfo *header,
                             const uint8_t *payload, int32_t length) = 0;

  // The request type name the handler accepts (a copy is kept).
  void set_proto_type_name(const char *name);

  // Queue the error response or the response to a request on the interface.
  void reply_failure(krel_rpc_channel_interface *interface, const krel_rpc::krel_proto_framer_frameinfo *header,
                     int32_t code, const char *text);
  void reply(krel_rpc_channel_interface *interface, const krel_rpc::krel_proto_framer_frameinfo *header,
             const google::protobuf::MessageLite *response);

  char *service_name;
  char *proto_type_name;
  krel_rpc_channel_transaction_handler_base *next;
};

template <class Request, class Response>
class krel_rpc_channel_transaction_handler : public krel_rpc_channel_transaction_handler_base {
 public:
  using krel_rpc_channel_transaction_handler_base::krel_rpc_channel_transaction_handler_base;

  int handle_request(krel_rpc_channel_interface *interface, const krel_rpc::krel_proto_framer_frameinfo *header,
                     const uint8_t *payload, int32_t length) override {
    if (header == nullptr) return 0;
    Request *request = try_extract_proto(*header, payload, length);
    if (request == nullptr) return 0;
    Response *response = new Response();
    int32_t failure_code = 0;
    krel_string_buffer failure_text;
    do_transaction_handler(interface, header, request, response, &failure_code, &failure_text);
    if (failure_code != 0) {
      reply_failure(interface, header, failure_code, failure_text.text());
    } else {
      reply(interface, header, response);
    }
    delete request;
    delete response;
    return 1;
  }

  // A new request parsed from the payload, or null after the reported mismatch or
  // parse failure.
  Request *try_extract_proto(const krel_rpc::krel_proto_framer_frameinfo &header, const uint8_t *payload,
                             int32_t length) {
    Request *request = new Request();
    if (!krel_rpc_extract_proto("krel_rpc_channel_transaction_handler", proto_type_name, header, payload, length,
                                request)) {
      delete request;
      return nullptr;
    }
    return request;
  }

  // Fill response, or set *failure_code (and a text) to answer with an error response.
  virtual void do_transaction_handler(krel_rpc_channel_interface *interface,
                                      const krel_rpc::krel_proto_framer_frameinfo *header, Request *request,
                                      Response *response, int32_t *failure_code, krel_string_buffer *failure_text) = 0;
};
