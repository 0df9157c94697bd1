// The block framer's receive side against a plain model of the wire, with the input
// stream cut at fuzzer-chosen offsets; and a round trip: blocks framed by our writer
// come back identical however the stream is cut.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/rpc_framing_model.h"
#include "krel_rpc/line_framer_basic.h"
#include "runtime/report.h"

namespace {

int silent(const char *, uint32_t, int32_t) {
  return 0;
}

void take_blocks(krel_line_framer_basic &framer, std::vector<std::string> &blocks) {
  unsigned char *buffer = nullptr;
  uint32_t n = 0;
  while (framer.rx_get_data_block(&buffer, &n)) {
    blocks.emplace_back(reinterpret_cast<char *>(buffer), n);
    std::free(buffer);
  }
}

// Feeds the pieces, taking blocks after each as the frame layer does.
std::vector<std::string> feed(krel_line_framer_basic &framer, const rpc_framing_model::fuzz_input &input,
                              const std::string &stream) {
  std::vector<std::string> blocks;
  input.each_piece(stream, [&](const char *bytes, size_t n) {
    if (framer.rx_store_framed_bytes(bytes, static_cast<uint32_t>(n)) != n) abort();
    take_blocks(framer, blocks);
  });
  return blocks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  krel_set_notify_hook(silent);
  rpc_framing_model::fuzz_input input(data, size);

  // Hostile stream: the same blocks and the same verdict as the model.
  rpc_framing_model::blocks_result expected = rpc_framing_model::read_blocks(input.stream);
  krel_line_framer_basic reader;
  std::vector<std::string> got = feed(reader, input, input.stream);
  if (got != expected.blocks) abort();
  if ((reader.get_failure_reason() != nullptr) != expected.failed) abort();

  // Round trip: the stream's bytes cut into blocks, framed, cut again, read back.
  std::vector<std::string> sent;
  input.each_piece(input.stream, [&](const char *bytes, size_t n) { sent.emplace_back(bytes, n); });
  sent.push_back("");
  krel_line_framer_basic writer;
  std::string wire;
  for (const std::string &b : sent) {
    if (!writer.tx_store_data_block(b.data(), static_cast<uint32_t>(b.size()))) abort();
  }
  char chunk[977];
  uint32_t n;
  while ((n = writer.tx_get_bytes(chunk, sizeof chunk)) > 0) wire.append(chunk, n);
  if (writer.tx_has_data()) abort();
  krel_line_framer_basic back;
  if (feed(back, input, wire) != sent || back.get_failure_reason() != nullptr) abort();
  if (rpc_framing_model::read_blocks(wire).blocks != sent) abort();
  return 0;
}
