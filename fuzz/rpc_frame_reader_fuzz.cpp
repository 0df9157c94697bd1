// The frame layer's receive side against a model built from the block model and the
// header message's own parser, with the input cut at fuzzer-chosen offsets; and a
// round trip: frames made from the input and sent by our writer come back identical.
#include <google/protobuf/stubs/logging.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/rpc_framing_model.h"
#include "krel_rpc/krel_proto_framer_frameinfo.pb.h"
#include "krel_rpc/proto_framer.h"
#include "runtime/report.h"

namespace {

using krel_rpc::krel_proto_framer_frameinfo;

struct frame {
  std::string header;  // serialised again after parsing
  std::string payload;
  bool operator==(const frame &other) const = default;
};

int silent(const char *, uint32_t, int32_t) {
  return 0;
}

void take_frames(krel_proto_framer &framer, std::vector<frame> &frames) {
  krel_proto_framer_frameinfo *header = nullptr;
  unsigned char *payload = nullptr;
  uint32_t length = 0;
  while (framer.rx_get_frame(&header, &payload, &length)) {
    if (header == nullptr || payload == nullptr || length > rpc_framing_model::max_block) abort();
    frames.push_back({header->SerializeAsString(), std::string(reinterpret_cast<char *>(payload), length)});
    delete header;
    std::free(payload);
  }
}

std::vector<frame> feed(krel_proto_framer &framer, const rpc_framing_model::fuzz_input &input,
                        const std::string &stream) {
  std::vector<frame> frames;
  input.each_piece(stream, [&](const char *bytes, size_t n) {
    if (framer.rx_store_framed_bytes(bytes, static_cast<uint32_t>(n)) != n) abort();
    take_frames(framer, frames);
  });
  return frames;
}

struct frames_result {
  std::vector<frame> frames;
  bool failed = false;
};

// Blocks pair up into frames; a header block that does not parse is a fault.
frames_result model_frames(const std::string &stream) {
  rpc_framing_model::blocks_result blocks = rpc_framing_model::read_blocks(stream);
  frames_result r;
  r.failed = blocks.failed;
  for (size_t i = 0; i < blocks.blocks.size(); i += 2) {
    krel_proto_framer_frameinfo header;
    if (!header.ParseFromString(blocks.blocks[i])) {
      r.failed = true;
      break;
    }
    if (i + 1 < blocks.blocks.size()) r.frames.push_back({header.SerializeAsString(), blocks.blocks[i + 1]});
  }
  return r;
}

// Printable text from the input, so that the header's strings are valid UTF-8.
std::string printable(const std::string &bytes) {
  std::string out = bytes;
  for (char &c : out) c = static_cast<char>(0x20 + static_cast<unsigned char>(c) % 95);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  krel_set_notify_hook(silent);
  google::protobuf::SetLogHandler(nullptr);
  rpc_framing_model::fuzz_input input(data, size);

  frames_result expected = model_frames(input.stream);
  krel_proto_framer reader;
  std::vector<frame> got = feed(reader, input, input.stream);
  if (got != expected.frames) abort();
  if ((reader.get_failure_reason() != nullptr) != expected.failed) abort();
  if (reader.get_failure_reason() != nullptr && reader.rx_get_block_available()) abort();

  // Round trip: each piece of the input is one frame, its header filled from the
  // piece's bytes.
  krel_proto_framer writer;
  std::vector<frame> sent;
  input.each_piece(input.stream, [&](const char *bytes, size_t n) {
    std::string piece(bytes, n);
    krel_proto_framer_frameinfo header;
    size_t half = piece.size() / 2;
    header.set_proto_name(printable(piece.substr(0, half)));
    header.set_rpc_service_name(printable(piece.substr(half / 2, half)));
    header.set_message_type(static_cast<krel_rpc::rpc_message_type>(static_cast<signed char>(piece[0])));
    header.set_transaction_id(static_cast<uint32_t>(piece.size()) * 2654435761u);
    header.set_timeout_ms(-static_cast<int32_t>(piece.size()));
    header.set_owner(static_cast<krel_rpc::frame_owner>(piece.size() % 3));
    std::string payload = piece.substr(half);
    if (!writer.tx_send_block(&header, payload.data(), static_cast<uint32_t>(payload.size()))) abort();
    sent.push_back({header.SerializeAsString(), payload});
  });
  std::string wire;
  char chunk[1531];
  uint32_t n;
  while ((n = writer.tx_get_bytes(chunk, sizeof chunk)) > 0) wire.append(chunk, n);
  krel_proto_framer back;
  if (feed(back, input, wire) != sent || back.get_failure_reason() != nullptr) abort();
  return 0;
}
