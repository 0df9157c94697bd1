/*
 * Implements the type-independent part of an outgoing transaction: the owned copy of the service
 * name, the time-out counters, and the step that turns an answer frame into a filled response or a
 * failure. The typed template's handle_response runs that step and then transaction_complete.
 */
#include "krel_rpc/transaction.h"

#include <google/protobuf/message_lite.h>

#include <string>

#include "runtime/report.h"
#include "runtime/string_buffer.h"

krel_rpc_channel_transaction_private_base::krel_rpc_channel_transaction_private_base(const char *service_name)
    : service_name(krel_strdup(service_name)),
      next(nullptr),
      transaction_id(0),
      timeout_ms(default_timeout_ms),
      remaining_ms(default_timeout_ms) {
  // Here service_name is the parameter, which hides the member.
  if (service_name == nullptr) {
    notify_hook("Error in krel_rpc_channel_transaction_private_base constructor, null service name?", krel_log_sanity,
                krel_fac_rpc_auth_channel);
  }
}

krel_rpc_channel_transaction_private_base::~krel_rpc_channel_transaction_private_base() {
  krel_free_and_clear(&service_name);
}

void krel_rpc_transaction_take_answer(krel_rpc_error *failure, const krel_rpc::krel_proto_framer_frameinfo &header,
                                      const uint8_t *payload, int32_t length, google::protobuf::MessageLite *response) {
  // An error code wins over the payload, which is then never parsed, so response stays as it was.
  if (header.failure_type() != krel_rpc::RPC_FAILURE_TYPE_NONE) {
    failure->set_failure(header.failure_type(), header.failure_message().c_str());
    return;
  }
  // Without a response message the payload goes unchecked and no failure is set.
  if (response == nullptr) return;
  const std::string expected = response->GetTypeName();
  if (!krel_rpc_extract_proto("krel_rpc_channel_transaction_base", expected.c_str(), header, payload, length,
                              response)) {
    // Half a parse is no answer: the owner sees an empty response with the failure.
    response->Clear();
    failure->set_failure(krel_rpc_failure_response_parse_failure, "response proto parse failed");
  }
}
