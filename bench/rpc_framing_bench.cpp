// One RPC packet through the whole frame path, sender to receiver: serialise the
// message, frame header and payload into two checksummed blocks, move the bytes in
// socket-sized chunks, check and join the blocks, parse the frame header and the
// payload. Beside it, in the same run, what the path cannot do without: protobuf
// serialise + parse of the same messages, and the CRC-32s of the same bytes.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "krel_rpc/krel_proto_framer_frameinfo.pb.h"
#include "krel_rpc/krel_rpc_channel_auth.pb.h"
#include "krel_rpc/proto_framer.h"
#include "runtime/crc32.h"

namespace {

// A message whose serialised size is close to the payload size asked for.
krel_rpc::krel_rpc_channel_auth make_message(int64_t size) {
  krel_rpc::krel_rpc_channel_auth m;
  m.set_message_type(krel_rpc::CLIENT_NONCE);
  m.set_client_nonce("0123456789abcdef");
  std::string key(static_cast<size_t>(size > 40 ? size - 40 : 1), 'k');
  for (size_t i = 0; i < key.size(); i++) key[i] = static_cast<char>('a' + i % 26);
  m.set_client_public_key(key);
  return m;
}

krel_rpc::krel_proto_framer_frameinfo make_header() {
  krel_rpc::krel_proto_framer_frameinfo h;
  h.set_proto_name("krel_rpc.krel_rpc_channel_auth");
  h.set_rpc_service_name("text_block");
  h.set_message_type(krel_rpc::RPC_MESSAGE_TYPE_PACKET);
  return h;
}

void set_figures(benchmark::State &state, size_t payload_bytes) {
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * payload_bytes));
  state.counters["packets/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void framed_packet(benchmark::State &state) {
  krel_rpc::krel_rpc_channel_auth message = make_message(state.range(0));
  krel_rpc::krel_proto_framer_frameinfo header = make_header();
  krel_proto_framer sender;
  krel_proto_framer receiver;
  std::string serialised;
  static char chunk[31996];
  krel_rpc::krel_rpc_channel_auth parsed;
  for (auto _ : state) {
    message.SerializeToString(&serialised);
    sender.tx_send_block(&header, serialised.data(), static_cast<uint32_t>(serialised.size()));
    uint32_t n;
    while ((n = sender.tx_get_bytes(chunk, sizeof chunk)) > 0) receiver.rx_store_framed_bytes(chunk, n);
    krel_rpc::krel_proto_framer_frameinfo *got_header = nullptr;
    unsigned char *payload = nullptr;
    uint32_t length = 0;
    if (!receiver.rx_get_frame(&got_header, &payload, &length)) state.SkipWithError("no frame");
    if (got_header->proto_name() != parsed.GetTypeName() || !parsed.ParseFromArray(payload, static_cast<int>(length)))
      state.SkipWithError("bad frame");
    delete got_header;
    std::free(payload);
    benchmark::DoNotOptimize(parsed);
  }
  set_figures(state, serialised.size());
}

// The protobuf work of the same packet: the payload message and the frame header,
// each serialised and parsed once.
void protobuf_only_baseline(benchmark::State &state) {
  krel_rpc::krel_rpc_channel_auth message = make_message(state.range(0));
  krel_rpc::krel_proto_framer_frameinfo header = make_header();
  std::string serialised, header_bytes;
  krel_rpc::krel_rpc_channel_auth parsed;
  for (auto _ : state) {
    message.SerializeToString(&serialised);
    header.SerializeToString(&header_bytes);
    krel_rpc::krel_proto_framer_frameinfo *got_header = new krel_rpc::krel_proto_framer_frameinfo();
    if (!got_header->ParseFromString(header_bytes) || !parsed.ParseFromString(serialised))
      state.SkipWithError("bad message");
    delete got_header;
    benchmark::DoNotOptimize(parsed);
  }
  set_figures(state, serialised.size());
}

// The checksums of the same packet, as the framing computes them on each side: for
// each of the two blocks, the CRC-32 of its data and of its 8 header bytes.
void crc32_only_baseline(benchmark::State &state) {
  std::string payload = make_message(state.range(0)).SerializeAsString();
  std::string header = make_header().SerializeAsString();
  unsigned char block_header[8] = {};
  for (auto _ : state) {
    for (int side = 0; side < 2; side++) {
      for (const std::string *data : {&header, &payload}) {
        uint32_t crc = krel_crc32(data->data(), static_cast<int64_t>(data->size()));
        block_header[4] = static_cast<unsigned char>(crc);
        benchmark::DoNotOptimize(krel_crc32(block_header, 8));
      }
    }
  }
  set_figures(state, payload.size());
}

}  // namespace

BENCHMARK(framed_packet)->Arg(100)->Arg(16384);
BENCHMARK(protobuf_only_baseline)->Arg(100)->Arg(16384);
BENCHMARK(crc32_only_baseline)->Arg(100)->Arg(16384);

BENCHMARK_MAIN();
