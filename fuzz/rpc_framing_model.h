#pragma once
// Shared by the RPC framing fuzz targets: a plain model of the block stream (its own
// bit-by-bit CRC-32, written from the wire layout) and the cutting of one input into
// the pieces a socket might deliver.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rpc_framing_model {

constexpr uint32_t max_block = 4000000;

inline uint32_t crc32(const unsigned char *p, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; i++) {
    crc ^= p[i];
    for (int bit = 0; bit < 8; bit++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

struct blocks_result {
  std::vector<std::string> blocks;
  bool failed = false;
};

// Every complete block of the stream, until the first fault; a block still missing
// bytes at the end is neither a block nor a fault.
inline blocks_result read_blocks(const std::string &stream) {
  blocks_result r;
  const unsigned char *s = reinterpret_cast<const unsigned char *>(stream.data());
  size_t at = 0;
  while (stream.size() - at >= 10) {
    const unsigned char *h = s + at;
    uint32_t check = crc32(h, 8);
    if (h[8] != (check & 0xFF) || h[9] != ((check >> 8) & 0xFF)) {
      r.failed = true;
      break;
    }
    uint32_t n = h[0] | h[1] << 8 | h[2] << 16;
    if (n > max_block) {
      r.failed = true;
      break;
    }
    if (stream.size() - at - 10 < n) break;
    uint32_t data_crc = h[4] | h[5] << 8 | h[6] << 16 | static_cast<uint32_t>(h[7]) << 24;
    if (crc32(h + 10, n) != data_crc) {
      r.failed = true;
      break;
    }
    r.blocks.emplace_back(reinterpret_cast<const char *>(h + 10), n);
    at += 10 + n;
  }
  return r;
}

// An input is: one byte k, then k cut bytes (k below 16), then the stream. The cut
// bytes give the sizes of the pieces, in turn, from 1 to 256 bytes.
struct fuzz_input {
  std::vector<unsigned char> cuts;
  std::string stream;

  fuzz_input(const uint8_t *data, size_t size) {
    if (size == 0) return;
    size_t k = data[0] % 16;
    if (k > size - 1) k = size - 1;
    cuts.assign(data + 1, data + 1 + k);
    stream.assign(reinterpret_cast<const char *>(data + 1 + k), size - 1 - k);
  }

  // Calls f(bytes, count) for each piece of text, cut by the cut bytes (one piece
  // when there are none).
  template <typename F>
  void each_piece(const std::string &text, F f) const {
    size_t at = 0, turn = 0;
    while (at < text.size()) {
      size_t n = cuts.empty() ? text.size() : 1 + cuts[turn++ % cuts.size()];
      if (n > text.size() - at) n = text.size() - at;
      f(text.data() + at, n);
      at += n;
    }
  }
};

}  // namespace rpc_framing_model
