#pragma once
// Receivers of one-way packets. A handler is registered on a channel interface under a
// service name and gets every packet addressed to that service. The typed handler
// checks the message type named in the frame header, parses the payload into a fresh
// message of its type and hands it to do_packet_handler for the length of the call.

#include <cstdint>

#include "krel_rpc/krel_proto_framer_frameinfo.pb.h"
#include "krel_rpc/proto_extract.h"

class krel_rpc_channel_interface;

class krel_rpc_channel_packet_handler_base {
 public:
  // Keeps a copy of the service name.
  explicit krel_rpc_channel_packet_handler_base(const char *service_name);
  virtual ~krel_rpc_channel_packet_handler_base();
  krel_rpc_channel_packet_handler_base(const krel_rpc_channel_packet_handler_base &) = delete;
  krel_rpc_channel_packet_handler_base &operator=(const krel_rpc_channel_packet_handler_base &) = delete;

  // One received packet of this service. The payload is null when absent; the caller
  // keeps header and payload. The interface ignores the result.
  virtual int handle_packet(krel_rpc_channel_interface *interface, const krel_rpc::krel_proto_framer_frameinfo *header,
                            const uint8_t *payload, int32_t length) = 0;

  // The message type name the handler accepts (a copy is kept).
  void set_proto_type_name(const char *name);

  char *service_name;
  char *proto_type_name;
  krel_rpc_channel_packet_handler_base *next;
};

// A handler for packets that carry messages of type T.
template <class T>
class krel_rpc_channel_packet_handler : public krel_rpc_channel_packet_handler_base {
 public:
  using krel_rpc_channel_packet_handler_base::krel_rpc_channel_packet_handler_base;

  int handle_packet(krel_rpc_channel_interface *interface, const krel_rpc::krel_proto_framer_frameinfo *header,
                    const uint8_t *payload, int32_t length) override {
    if (header == nullptr) return 0;
    T *message = try_extract_proto(*header, payload, length);
    if (message == nullptr) return 0;
    do_packet_handler(interface, header, message);
    delete message;
    return 1;
  }

  // A new message parsed from the payload, or null after the reported mismatch or
  // parse failure.
  T *try_extract_proto(const krel_rpc::krel_proto_framer_frameinfo &header, const uint8_t *payload, int32_t length) {
    T *message = new T();
    if (!krel_rpc_extract_proto("krel_rpc_channel_packet_handler", proto_type_name, header, payload, length, message)) {
      delete message;
      return nullptr;
    }
    return message;
  }

  // The parsed packet; it lives only for the call.
  virtual void do_packet_handler(krel_rpc_channel_interface *interface,
                                 const krel_rpc::krel_proto_framer_frameinfo *header, T *message) = 0;
};
