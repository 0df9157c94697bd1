/*
 * Turns data blocks into checksummed frames on one queue and received bytes back into blocks on
 * another. Receiving is a state machine: stored bytes wait until a header is complete, the header
 * fixes the length and checksum to expect, and the data is then copied out, verified and held as
 * the one pending block until rx_get_data_block() takes it. Later frames stay queued meanwhile. A
 * receive error discards the incoming bytes and sticks until reset(), while the sending side
 * carries on independently.
 */
#include "krel_rpc/line_framer_basic.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "runtime/crc32.h"
#include "runtime/report.h"

namespace {

void report(const char *text, uint32_t level) {
  notify_hook(text, level, krel_fac_rpc_basic_framer);
}

// Least significant byte first on any host: 0x11223344 is written as 44 33 22 11.
void put_le32(unsigned char *out, uint32_t value) {
  for (int i = 0; i < 4; i++) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint32_t get_le32(const unsigned char *in) {
  // Each byte is widened to unsigned before shifting, since a byte of 0x80 or more shifted by 24
  // as a signed int would overflow.
  return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 | static_cast<uint32_t>(in[2]) << 16 |
         static_cast<uint32_t>(in[3]) << 24;
}

}  // namespace

krel_line_framer_basic::krel_line_framer_basic()
    : receive_state(rx_awaiting_header), header_length(0), header_data_crc(0), pending_block(nullptr) {}

krel_line_framer_basic::~krel_line_framer_basic() {
  std::free(pending_block);
}

// The only way out of rx_failed. Framed bytes that were not yet sent are dropped too.
void krel_line_framer_basic::reset() {
  outgoing.clear();
  incoming.clear();
  std::free(pending_block);
  pending_block = nullptr;
  receive_state = rx_awaiting_header;
  header_length = 0;
  header_data_crc = 0;
}

int krel_line_framer_basic::tx_store_data_block(const void *data, uint32_t n) {
  if (data == nullptr) n = 0;
  if (n > max_block_size) {
    char text[128];
    snprintf(text, sizeof text,
             "Error in krel_line_framer_basic::tx_store_data_block(), data frame size %u is too large.", n);
    report(text, krel_log_hardfail);
    return 0;
  }
  int space = outgoing.get_remaining_space();
  // Room for header and data is checked together, so a full queue never ends up with a header
  // lacking its data. A block of 100 bytes needs 110 free; a negative space means no limit.
  if (space >= 0 && static_cast<uint32_t>(space) < n + header_size) {
    report("Warning in krel_line_framer_basic::tx_store_data_block(), out of space in outgoing data queue.",
           krel_log_sanity);
    return 0;
  }
  unsigned char header[header_size];
  // Three bytes are enough for the largest block: 4000000 is 0x3D0900 and goes out as 00 09 3D.
  header[0] = static_cast<unsigned char>(n);
  header[1] = static_cast<unsigned char>(n >> 8);
  header[2] = static_cast<unsigned char>(n >> 16);
  header[3] = 0;
  put_le32(header + 4, krel_crc32(data, n));
  // Covers the length and the data checksum, so both must already be in place.
  uint32_t header_crc = krel_crc32(header, 8);
  header[8] = static_cast<unsigned char>(header_crc);
  header[9] = static_cast<unsigned char>(header_crc >> 8);
  // The queue has already reported a failed node allocation.
  if (outgoing.append_bytes(header, header_size) != static_cast<int>(header_size)) return 0;
  if (n > 0 && outgoing.append_bytes(data, static_cast<int>(n)) != static_cast<int>(n)) return 0;
  return 1;
}

int krel_line_framer_basic::tx_has_data() {
  return outgoing.is_empty() ? 0 : 1;
}

uint32_t krel_line_framer_basic::tx_get_bytes(void *buffer, uint32_t n) {
  if (buffer == nullptr) {
    if (n > 0) report("Error in krel_line_framer_basic::tx_get_bytes(), NULL buffer.", krel_log_sanity);
    return 0;
  }
  // The count is capped at INT_MAX because read_block() takes an int.
  return static_cast<uint32_t>(outgoing.read_block(buffer, static_cast<int>(std::min<uint32_t>(n, INT_MAX))));
}

// Nothing reads the incoming queue once the receive side failed, so bytes that arrive
// then are counted as taken and dropped: a peer cannot grow it after a failure.
uint32_t krel_line_framer_basic::rx_store_framed_bytes(const void *data, uint32_t n) {
  if (n == 0) return 0;
  if (data == nullptr) {
    report("Error in krel_line_framer_basic::rx_store_framed_bytes(), NULL data.", krel_log_sanity);
    return 0;
  }
  if (receive_state == rx_failed) return n;
  uint32_t asked = n;
  // Only a queue without a limit gets this cap. The shortened count then falls below asked, so
  // storing 5000000 bytes keeps at most 4000000 and fails the receive side just below.
  if (n > max_block_size && incoming.get_remaining_space() < 0) {
    char text[128];
    snprintf(text, sizeof text, "Error in krel_line_framer_basic::rx_store_framed_bytes(), tried to store %u bytes?",
             n);
    report(text, krel_log_sanity);
    n = max_block_size;
  }
  uint32_t stored = static_cast<uint32_t>(incoming.append_bytes(data, static_cast<int>(n)));
  if (stored < asked) {
    char text[160];
    snprintf(text, sizeof text,
             "Error in krel_line_framer_basic::rx_store_framed_bytes(), tried to store %u bytes but only stored %u.",
             asked, stored);
    report(text, krel_log_softfail);
    // Bytes missing from the middle of the stream would shift every block boundary
    // after them; the stream cannot be trusted from here on.
    fail_receive();
    return stored;
  }
  // A damaged header is found here without waiting for the data. The count is still returned in
  // that case, so the failure shows only in the state and in get_failure_reason().
  if (receive_state == rx_awaiting_header && static_cast<uint32_t>(incoming.get_available_bytes()) >= header_size) {
    rx_get_pull_frame_header();
  }
  return stored;
}

int krel_line_framer_basic::rx_get_pull_frame_header() {
  unsigned char header[header_size];
  if (receive_state != rx_awaiting_header || static_cast<uint32_t>(incoming.get_available_bytes()) < header_size) {
    return 0;
  }
  incoming.read_block(header, header_size);
  uint32_t crc = krel_crc32(header, 8);
  unsigned char low = static_cast<unsigned char>(crc);
  unsigned char high = static_cast<unsigned char>(crc >> 8);
  // Checked before the length is used, so a corrupted length is not acted on. The message calls
  // the header's own value "expected" and the calculated one "got".
  if (header[8] != low || header[9] != high) {
    char text[192];
    snprintf(text, sizeof text,
             "Error in krel_line_framer_basic::rx_get_pull_frame_header(), expected header checksum of 0x%02x%02x, got "
             "0x%02x%02x instead.",
             header[8], header[9], low, high);
    report(text, krel_log_perr);
    fail_receive();
    return 0;
  }
  header_length =
      static_cast<uint32_t>(header[0]) | static_cast<uint32_t>(header[1]) << 8 | static_cast<uint32_t>(header[2]) << 16;
  header_data_crc = get_le32(header + 4);
  // Three bytes can express up to 16777215, well above the limit, so a header with a valid
  // checksum can still be refused.
  if (header_length > max_block_size) {
    char text[192];
    snprintf(
        text, sizeof text,
        "Error in krel_line_framer_basic::rx_get_pull_frame_header(), received frame size %u exceeds hardcoded max "
        "of %u.",
        header_length, max_block_size);
    report(text, krel_log_perr);
    fail_receive();
    return 0;
  }
  receive_state = rx_awaiting_data;
  return 1;
}

int krel_line_framer_basic::rx_get_data_block_available() {
  if (receive_state != rx_awaiting_data) return receive_state == rx_block_ready ? 1 : 0;
  // Nothing is consumed until the whole block has arrived. The length and checksum stay in their
  // fields, so later calls can simply try again.
  if (static_cast<uint32_t>(incoming.get_available_bytes()) < header_length) return 0;
  // One byte at least, so that an empty block is not mistaken for a failed allocation.
  unsigned char *block = static_cast<unsigned char *>(std::malloc(std::max<uint32_t>(header_length, 1)));
  if (block == nullptr) {
    char text[160];
    snprintf(text, sizeof text,
             "Error in krel_line_framer_basic::rx_get_data_block_available(), unable to allocate space for frame of "
             "size %u.",
             header_length);
    report(text, krel_log_hardfail);
    fail_receive();
    return 0;
  }
  incoming.read_block(block, static_cast<int>(header_length));
  uint32_t crc = krel_crc32(block, header_length);
  if (crc != header_data_crc) {
    std::free(block);
    char text[192];
    snprintf(text, sizeof text,
             "Error in krel_line_framer_basic::rx_get_data_block_available(), frame of size %u, expected checksum of "
             "0x%08x but got 0x%08x instead.",
             header_length, header_data_crc, crc);
    report(text, krel_log_perr);
    fail_receive();
    return 0;
  }
  pending_block = block;
  receive_state = rx_block_ready;
  return 1;
}

// One call can go through both steps, from queued header to verified block. A failed receive side
// takes the default branch and yields 0.
int krel_line_framer_basic::rx_block_available() {
  switch (receive_state) {
    case rx_block_ready:
      return 1;
    case rx_awaiting_header:
      if (!rx_get_pull_frame_header()) return 0;
      return rx_get_data_block_available();
    case rx_awaiting_data:
      return rx_get_data_block_available();
    default:
      return 0;
  }
}

int krel_line_framer_basic::rx_get_data_block(unsigned char **buffer, uint32_t *n) {
  if (!rx_block_available() || pending_block == nullptr) return 0;
  unsigned char *block = pending_block;
  pending_block = nullptr;
  receive_state = rx_awaiting_header;
  if (buffer != nullptr) {
    *buffer = block;
  } else {
    std::free(block);
  }
  // header_length still describes the block just taken, because the next header is read only by a
  // later call. An empty block gives a non-null buffer with a length of 0.
  if (n != nullptr) *n = header_length;
  return 1;
}

const char *krel_line_framer_basic::get_failure_reason() const {
  return receive_state == rx_failed ? "receive data corruption" : nullptr;
}

void krel_line_framer_basic::fail_receive() {
  receive_state = rx_failed;
  // With the block boundaries lost, the queued bytes are useless, and an untaken block is freed
  // with them.
  incoming.clear();
  std::free(pending_block);
  pending_block = nullptr;
}
