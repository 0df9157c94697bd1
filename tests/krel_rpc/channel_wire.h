#pragma once
// Test helpers for channel interfaces: frames taken from an interface's queue as the
// wire would carry them (the header serialised and parsed back), delivery of such
// frames into another interface, and a packet handler that records what it gets.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "krel_rpc/channel_interface.h"
#include "krel_rpc/krel_proto_framer_frameinfo.pb.h"
#include "krel_rpc/krel_rpc_keepalive.pb.h"
#include "krel_rpc/proto_framer.h"

struct wire_frame {
  krel_rpc::krel_proto_framer_frameinfo header;
  std::string payload;
  bool has_payload = false;
};

// Takes every queued frame out of the interface, oldest first.
inline std::vector<wire_frame> drain_frames(krel_rpc_channel_interface &interface) {
  std::vector<wire_frame> frames;
  while (interface.tx_get_block_available()) {
    krel_rpc::krel_proto_framer_frameinfo *header = nullptr;
    uint8_t *payload = nullptr;
    int32_t length = -1;
    if (!interface.tx_get_block(&header, &payload, &length)) break;
    wire_frame frame;
    std::string bytes = header->SerializeAsString();
    frame.header.ParseFromString(bytes);
    frame.has_payload = payload != nullptr;
    if (payload != nullptr) frame.payload.assign(reinterpret_cast<const char *>(payload), length);
    delete header;
    free(payload);
    frames.push_back(std::move(frame));
  }
  return frames;
}

inline int deliver_frame(krel_rpc_channel_interface &to, const wire_frame &frame) {
  return to.rx_store_block(&frame.header,
                           frame.has_payload ? reinterpret_cast<const uint8_t *>(frame.payload.data()) : nullptr,
                           static_cast<int32_t>(frame.payload.size()));
}

// Moves every frame queued on from into to; the number of frames moved.
inline size_t pump_frames(krel_rpc_channel_interface &from, krel_rpc_channel_interface &to) {
  std::vector<wire_frame> frames = drain_frames(from);
  for (const wire_frame &frame : frames) deliver_frame(to, frame);
  return frames.size();
}

// One direction of a connection: the sender's frame layer, the bytes in between, and
// the receiver's frame layer.
struct framed_wire {
  krel_proto_framer sender;
  krel_proto_framer receiver;
};

// Frames every frame queued on from, carries the bytes across in pieces of chunk
// bytes, and hands each frame that comes out to to; the number of frames delivered.
inline size_t pump_framed(krel_rpc_channel_interface &from, framed_wire &wire, krel_rpc_channel_interface &to,
                          uint32_t chunk = 7) {
  while (from.tx_get_block_available()) {
    krel_rpc::krel_proto_framer_frameinfo *header = nullptr;
    uint8_t *payload = nullptr;
    int32_t length = 0;
    from.tx_get_block(&header, &payload, &length);
    wire.sender.tx_send_block(header, payload, static_cast<uint32_t>(length));
    delete header;
    free(payload);
  }
  std::string bytes;
  char buffer[4096];
  while (wire.sender.tx_has_data()) bytes.append(buffer, wire.sender.tx_get_bytes(buffer, sizeof buffer));
  size_t delivered = 0;
  for (size_t at = 0; at < bytes.size(); at += chunk) {
    wire.receiver.rx_store_framed_bytes(bytes.data() + at,
                                        static_cast<uint32_t>(std::min<size_t>(chunk, bytes.size() - at)));
    krel_rpc::krel_proto_framer_frameinfo *header = nullptr;
    unsigned char *payload = nullptr;
    uint32_t length = 0;
    while (wire.receiver.rx_get_frame(&header, &payload, &length)) {
      to.rx_store_block(header, payload, static_cast<int32_t>(length));
      delete header;
      free(payload);
      delivered++;
    }
  }
  return delivered;
}

inline std::string serialised(const google::protobuf::MessageLite &message) {
  return message.SerializeAsString();
}

// Records each packet it is given; the log outlives the handler, which the interface
// deletes.
template <class T>
class recording_packet_handler : public krel_rpc_channel_packet_handler<T> {
 public:
  struct log {
    std::vector<T> messages;
    std::vector<std::string> services;
    bool deleted = false;
  };

  recording_packet_handler(const char *service, std::shared_ptr<log> record)
      : krel_rpc_channel_packet_handler<T>(service), record(std::move(record)) {
    this->set_proto_type_name(T().GetTypeName().c_str());
  }
  ~recording_packet_handler() override { record->deleted = true; }

  void do_packet_handler(krel_rpc_channel_interface *, const krel_rpc::krel_proto_framer_frameinfo *header,
                         T *message) override {
    record->messages.push_back(*message);
    record->services.push_back(header->rpc_service_name());
  }

  std::shared_ptr<log> record;
};

typedef recording_packet_handler<krel_server_rpc::keepalive_info> keepalive_packet_handler;
