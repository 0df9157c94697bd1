#pragma once
// The received frames an RPC socket holds back for a later loop pass: taken out of the
// channel in their order, owned here until they are handed on (oldest first) or
// dropped with the queue. Main thread only, as the socket.

#include <cstdint>
#include <deque>

namespace krel_rpc {
class krel_proto_framer_frameinfo;
}

class krel_rpc_held_frames {
 public:
  krel_rpc_held_frames() = default;
  ~krel_rpc_held_frames();
  krel_rpc_held_frames(const krel_rpc_held_frames &) = delete;
  krel_rpc_held_frames &operator=(const krel_rpc_held_frames &) = delete;

  // Takes the frame: header (deleted with delete) and payload (freed with free).
  void push(krel_rpc::krel_proto_framer_frameinfo *header, unsigned char *payload, uint32_t length);
  // Hands over the oldest frame, whose parts the caller then owns -> 0 when none is held.
  int pop(krel_rpc::krel_proto_framer_frameinfo **header, unsigned char **payload, uint32_t *length);
  int empty() const { return frames.empty(); }
  // Drops every frame held.
  void clear();

 private:
  struct frame {
    krel_rpc::krel_proto_framer_frameinfo *header;
    unsigned char *payload;
    uint32_t length;
  };
  std::deque<frame> frames;
};
