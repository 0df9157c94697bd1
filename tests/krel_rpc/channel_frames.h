#pragma once
// Test helpers for the channel layers that take and give whole frames (the bare
// negotiation layer and the authenticated channel): a text block queued as the channel
// interface would queue it, the next frame delivered, as "service:payload", and the
// frames in the bytes that one end sent.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "krel_rpc/krel_proto_framer_frameinfo.pb.h"
#include "krel_rpc/proto_framer.h"

// A packet frame of the type "krel_client_rpc.text_block" for service; the channel's
// answer (1 when queued).
template <class Channel>
int queue_packet(Channel &channel, const char *service, const std::string &payload) {
  krel_rpc::krel_proto_framer_frameinfo header;
  header.set_proto_name("krel_client_rpc.text_block");
  header.set_rpc_service_name(service);
  header.set_message_type(krel_rpc::RPC_MESSAGE_TYPE_PACKET);
  return channel.tx_send_block(&header, payload.data(), (int32_t)payload.size());
}

// "service:payload" of the next frame the channel delivers, or "" when none is there.
template <class Channel>
std::string next_frame(Channel &channel) {
  krel_rpc::krel_proto_framer_frameinfo *header = nullptr;
  unsigned char *payload = nullptr;
  uint32_t length = 0;
  if (!channel.rx_get_frame(&header, &payload, &length)) return "";
  std::string out = header->rpc_service_name() + ":" + std::string(reinterpret_cast<char *>(payload), length);
  delete header;
  free(payload);
  return out;
}

struct sent_frame {
  krel_rpc::krel_proto_framer_frameinfo header;
  std::string payload;
};

// The frames of everything one end sent, after its negotiation line.
inline std::vector<sent_frame> frames_after_negotiation(const std::string &sent) {
  std::vector<sent_frame> frames;
  size_t newline = sent.find('\n');
  if (newline == std::string::npos) return frames;
  krel_proto_framer framer;
  framer.rx_store_framed_bytes(sent.data() + newline + 1, (uint32_t)(sent.size() - newline - 1));
  krel_rpc::krel_proto_framer_frameinfo *header = nullptr;
  unsigned char *payload = nullptr;
  uint32_t length = 0;
  while (framer.rx_get_frame(&header, &payload, &length)) {
    sent_frame frame;
    frame.header = *header;
    frame.payload.assign(reinterpret_cast<char *>(payload), length);
    frames.push_back(std::move(frame));
    delete header;
    free(payload);
    header = nullptr;
    payload = nullptr;
  }
  return frames;
}
