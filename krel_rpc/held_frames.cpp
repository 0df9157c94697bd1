/*
 * Keeps received frames in a double-ended queue, filled at the back and emptied from the front,
 * where only pointers change hands and no payload is copied.
 */
#include "krel_rpc/held_frames.h"

#include <cstdlib>

#include "krel_rpc/krel_proto_framer_frameinfo.pb.h"

krel_rpc_held_frames::~krel_rpc_held_frames() {
  clear();
}

void krel_rpc_held_frames::push(krel_rpc::krel_proto_framer_frameinfo *header, unsigned char *payload,
                                uint32_t length) {
  frames.push_back(frame{header, payload, length});
}

int krel_rpc_held_frames::pop(krel_rpc::krel_proto_framer_frameinfo **header, unsigned char **payload,
                              uint32_t *length) {
  if (frames.empty()) return 0;
  // This refers into the queue, so all three members are copied out before pop_front() destroys
  // the entry.
  const frame &oldest = frames.front();
  *header = oldest.header;
  *payload = oldest.payload;
  *length = oldest.length;
  frames.pop_front();
  return 1;
}

void krel_rpc_held_frames::clear() {
  for (const frame &held : frames) {
    delete held.header;
    free(held.payload);
  }
  frames.clear();
}
