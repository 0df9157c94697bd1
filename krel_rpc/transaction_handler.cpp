/*
 * Stores a handler's two owned names and passes its replies to the interface that delivered the
 * request. The typed handle_request ends a parsed request in either reply_failure or reply.
 */
#include "krel_rpc/transaction_handler.h"

#include "krel_rpc/channel_interface.h"

// proto_type_name stays null until set_proto_type_name runs, and the typed handler hands it to the
// type check as it is.
krel_rpc_channel_transaction_handler_base::krel_rpc_channel_transaction_handler_base(const char *service_name)
    : service_name(krel_strdup(service_name)), proto_type_name(nullptr), next(nullptr) {}

krel_rpc_channel_transaction_handler_base::~krel_rpc_channel_transaction_handler_base() {
  krel_free_and_clear(&service_name);
  krel_free_and_clear(&proto_type_name);
}

void krel_rpc_channel_transaction_handler_base::set_proto_type_name(const char *name) {
  // Copying before freeing lets name point at the current proto_type_name.
  char *copy = krel_strdup(name);
  krel_free_and_clear(&proto_type_name);
  proto_type_name = copy;
}

void krel_rpc_channel_transaction_handler_base::reply_failure(krel_rpc_channel_interface *interface,
                                                              const krel_rpc::krel_proto_framer_frameinfo *header,
                                                              int32_t code, const char *text) {
  if (interface != nullptr) interface->send_transaction_failure_response(header, code, text);
}

void krel_rpc_channel_transaction_handler_base::reply(krel_rpc_channel_interface *interface,
                                                      const krel_rpc::krel_proto_framer_frameinfo *header,
                                                      const google::protobuf::MessageLite *response) {
  // The typed handler deletes response right after this returns.
  if (interface != nullptr) interface->send_transaction_response(header, response);
}
