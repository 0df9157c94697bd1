/*
 * Registers the keepalive message type on construction and answers each ping with the latency
 * stored in the owning channel.
 */
#include "krel_rpc/keepalive_service.h"

#include "krel_rpc/channel_interface.h"

rpc_channel_keepalive_service::rpc_channel_keepalive_service(krel_rpc_channel_interface *interface)
    : krel_rpc_channel_transaction_handler(service), owner(interface) {
  // Built only to supply the message's full type name.
  krel_server_rpc::keepalive_info sample;
  set_proto_type_name(sample.GetTypeName().c_str());
}

void rpc_channel_keepalive_service::do_transaction_handler(krel_rpc_channel_interface *,
                                                           const krel_rpc::krel_proto_framer_frameinfo *,
                                                           krel_server_rpc::keepalive_info *,
                                                           krel_server_rpc::keepalive_info *response, int32_t *,
                                                           krel_string_buffer *) {
  // A missing owner reports 0, the same as an unmeasured latency. The failure outputs stay
  // untouched.
  response->set_rtt_ms(owner != nullptr ? owner->my_last_latency : 0);
}
