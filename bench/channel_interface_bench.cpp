// One packet through the channel interface: queued by tx_send_packet (serialise into a
// heap payload, heap frame header, pooled node), taken by tx_get_block and dispatched
// by rx_store_block to one of fourteen handlers by service name (the client's count),
// which parses it. Baseline: the same message serialised and parsed alone.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "krel_rpc/channel_interface.h"
#include "krel_rpc/krel_rpc_keepalive.pb.h"

namespace {

using krel_server_rpc::keepalive_info;

const char *const services[14] = {"text_block", "hpbar",   "enemybar", "expbar", "skybar", "fkey",  "hint",
                                  "popup",      "kv_pair", "group",    "sound",  "music",  "input", "channel"};

class counting_handler : public krel_rpc_channel_packet_handler<keepalive_info> {
 public:
  counting_handler(const char *service, int64_t *sum)
      : krel_rpc_channel_packet_handler<keepalive_info>(service), sum(sum) {
    set_proto_type_name("krel_server_rpc.keepalive_info");
  }
  void do_packet_handler(krel_rpc_channel_interface *, const krel_rpc::krel_proto_framer_frameinfo *,
                         keepalive_info *message) override {
    *sum += message->rtt_ms();
  }
  int64_t *sum;
};

void packet_through_interface(benchmark::State &state) {
  const char *service = services[state.range(0)];
  int64_t sum = 0;
  krel_rpc_channel_interface interface;
  for (const char *name : services) interface.register_packet_handler(new counting_handler(name, &sum));
  keepalive_info message;
  message.set_rtt_ms(80);
  for (auto _ : state) {
    interface.tx_send_packet(service, &message);
    krel_rpc::krel_proto_framer_frameinfo *header = nullptr;
    uint8_t *payload = nullptr;
    int32_t length = 0;
    interface.tx_get_block(&header, &payload, &length);
    interface.rx_store_block(header, payload, length);
    delete header;
    free(payload);
  }
  benchmark::DoNotOptimize(sum);
}
// Registered first is found last (the list is newest first).
BENCHMARK(packet_through_interface)->Arg(0)->Arg(13);

void serialise_and_parse_alone(benchmark::State &state) {
  keepalive_info message;
  message.set_rtt_ms(80);
  int64_t sum = 0;
  for (auto _ : state) {
    std::string bytes = message.SerializeAsString();
    keepalive_info parsed;
    parsed.ParseFromString(bytes);
    sum += parsed.rtt_ms();
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(serialise_and_parse_alone);

}  // namespace

BENCHMARK_MAIN();
