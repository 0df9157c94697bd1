#pragma once
// The "rpc/ping" service every channel interface answers: the peer's ping gets our own
// last measured latency back (0 before the first measurement), whatever it carried.

#include "krel_rpc/krel_rpc_keepalive.pb.h"
#include "krel_rpc/transaction_handler.h"

class rpc_channel_keepalive_service
    : public krel_rpc_channel_transaction_handler<krel_server_rpc::keepalive_info, krel_server_rpc::keepalive_info> {
 public:
  static constexpr const char *service = "rpc/ping";

  explicit rpc_channel_keepalive_service(krel_rpc_channel_interface *interface);

  void do_transaction_handler(krel_rpc_channel_interface *interface,
                              const krel_rpc::krel_proto_framer_frameinfo *header,
                              krel_server_rpc::keepalive_info *request, krel_server_rpc::keepalive_info *response,
                              int32_t *failure_code, krel_string_buffer *failure_text) override;

  krel_rpc_channel_interface *owner;
};
