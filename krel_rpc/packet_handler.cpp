/*
 * Keeps its own duplicates of the service and type names and frees both on destruction.
 */
#include "krel_rpc/packet_handler.h"

#include "runtime/string_buffer.h"

krel_rpc_channel_packet_handler_base::krel_rpc_channel_packet_handler_base(const char *service_name)
    : service_name(krel_strdup(service_name)), proto_type_name(nullptr), next(nullptr) {}

krel_rpc_channel_packet_handler_base::~krel_rpc_channel_packet_handler_base() {
  krel_free_and_clear(&service_name);
  krel_free_and_clear(&proto_type_name);
}

void krel_rpc_channel_packet_handler_base::set_proto_type_name(const char *name) {
  // Duplicated before the old text is freed, so passing the current proto_type_name also works.
  char *copy = krel_strdup(name);
  krel_free_and_clear(&proto_type_name);
  proto_type_name = copy;
}
