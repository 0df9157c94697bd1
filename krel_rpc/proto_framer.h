#pragma once
// The frame layer: an RPC frame is two blocks of the block framer, first the frame
// header (a serialised krel_rpc.krel_proto_framer_frameinfo naming the payload's
// message type), then the payload bytes. It turns header and payload into the two
// blocks on the way out and puts received blocks back together into frames. The
// header is parsed as soon as its block arrives; the payload is handed up unparsed.
//
// The first receive failure (a failed block framer, a header block that does not
// parse) is kept as the failure text; from then on no frame comes out and the layers
// above close the connection with that text. Sending is not affected by it.
//
// One frame layer belongs to one connection and is used only on the main loop's thread.

#include <cstdint>

#include "krel_rpc/line_framer_basic.h"
#include "runtime/string_buffer.h"

namespace krel_rpc {
class krel_proto_framer_frameinfo;
}

class krel_proto_framer {
 public:
  krel_proto_framer();
  ~krel_proto_framer();
  krel_proto_framer(const krel_proto_framer &) = delete;
  krel_proto_framer &operator=(const krel_proto_framer &) = delete;

  // Back to a fresh layer: both queues empty, nothing pending, no failure text.
  void reset();

  // Frames one frame; the caller keeps header and payload (a null payload sends an
  // empty payload block) -> 1, or 0 when the payload or the header is too large or
  // the header does not serialise (nothing is queued then).
  int tx_send_block(const krel_rpc::krel_proto_framer_frameinfo *header, const void *payload, uint32_t length);
  int tx_has_data() { return block_framer.tx_has_data(); }
  uint32_t tx_get_bytes(void *buffer, uint32_t n) { return block_framer.tx_get_bytes(buffer, n); }

  // The incoming queue's free space (-1: no limit).
  int rx_get_space() { return block_framer.rx_get_space(); }
  // Takes received bytes -> the count taken.
  uint32_t rx_store_framed_bytes(const void *data, uint32_t n);
  // -> 1 when a whole frame (header and payload) is held.
  int rx_get_block_available();
  // Hands over the held frame -> 1, or 0 when there is none. The caller owns *header
  // (delete it; a null header pointer deletes it here) and *payload (free it with
  // free()); payload must be given.
  int rx_get_frame(krel_rpc::krel_proto_framer_frameinfo **header, unsigned char **payload, uint32_t *length);

  // The failure text, or null while all is well.
  const char *get_failure_reason();

 private:
  void append_failure(const char *what, const char *reason);
  int take_block(int step, unsigned char **block, uint32_t *length);

  krel_line_framer_basic block_framer;
  krel_string_buffer failure_text;
  krel_rpc::krel_proto_framer_frameinfo *pending_header;
  unsigned char *pending_payload;
  uint32_t payload_length;
};
