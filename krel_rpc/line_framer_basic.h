#pragma once
// The block framer: the lowest layer of every RPC connection. It cuts the byte stream
// into blocks, each a 10-byte header (data length in 3 bytes, a 0 byte, the CRC-32 of
// the data, the low 16 bits of the CRC-32 of header bytes 0-7) followed by the data,
// and joins received bytes back into verified blocks. It does no I/O: the layers above
// hand it what the socket read and take what the socket is to write.
//
// A damaged header, a bad data checksum or an over-long block fails the receive side
// for good ("receive data corruption"): block boundaries are lost, so there is no
// resynchronising; the connection above is closed.
//
// One framer belongs to one connection and is used only on the main loop's thread.

#include <cstdint>

#include "runtime/data_queue.h"

class krel_line_framer_basic {
 public:
  // The largest data length of one block, on either side.
  static constexpr uint32_t max_block_size = 4000000;
  static constexpr uint32_t header_size = 10;

  // Receive states.
  enum : int32_t {
    rx_failed = 0,
    rx_awaiting_header = 1,
    rx_awaiting_data = 2,
    rx_block_ready = 3,
  };

  krel_line_framer_basic();
  ~krel_line_framer_basic();
  krel_line_framer_basic(const krel_line_framer_basic &) = delete;
  krel_line_framer_basic &operator=(const krel_line_framer_basic &) = delete;

  // Empties both queues, frees a pending block and awaits a header again.
  void reset();

  // Frames one block of n bytes into the outgoing queue (a null data pointer is an
  // empty block) -> 1 stored, 0 refused (n above the limit); nothing is stored then.
  int tx_store_data_block(const void *data, uint32_t n);
  // -> 1 when framed bytes wait to be sent.
  int tx_has_data();
  // Moves up to n framed bytes into buffer -> the count moved.
  uint32_t tx_get_bytes(void *buffer, uint32_t n);

  // Takes received bytes -> the count taken. A complete header is checked at once.
  uint32_t rx_store_framed_bytes(const void *data, uint32_t n);
  // -> 1 when a verified block is ready to be taken.
  int rx_block_available();
  // Takes the ready block -> 1, or 0 when none is ready. The caller owns *buffer
  // (free it with free()); a null buffer pointer frees the block instead.
  int rx_get_data_block(unsigned char **buffer, uint32_t *n);

  // The two steps of the receive state machine.
  int rx_get_pull_frame_header();
  int rx_get_data_block_available();

  // "receive data corruption" once the receive side failed, otherwise null.
  const char *get_failure_reason() const;
  uint32_t get_max_block_size() const { return max_block_size; }

  // The incoming queue's free space (-1: no limit).
  int rx_get_space() { return incoming.get_remaining_space(); }
  int32_t get_receive_state() const { return receive_state; }

 private:
  void fail_receive();

  krel_data_queue outgoing;
  krel_data_queue incoming;
  int32_t receive_state;
  uint32_t header_length;
  uint32_t header_data_crc;
  unsigned char *pending_block;
};
