// The client side of the negotiation line: after its REQUEST has left, the client takes
// whatever a server sends, split into pieces where the input says. Whatever arrives,
// the client ends negotiated, still waiting or failed with a reason; a negotiated
// client speaks a protocol its own REQUEST offered; frames that came along come out
// whole or not at all.
//
// Input: one byte of preference, one byte of piece size (0: all at once), then the
// server's bytes.

#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "krel_rpc/krel_proto_framer_frameinfo.pb.h"
#include "krel_rpc/rpc_channel_base.h"
#include "runtime/words.h"

namespace {

bool offered(int32_t preference, int32_t protocol) {
  switch (preference) {
    case krel_rpc_prefer_either:
      return true;
    case krel_rpc_prefer_noauth_only:
      return protocol == krel_rpc_protocol_noauth;
    default:
      return protocol == krel_rpc_protocol_authenticated;
  }
}

void check(krel_rpc_channel_base &client) {
  switch (client.state) {
    case krel_rpc_base_awaiting_ack:
      fuzz_check(client.failure_text == nullptr);
      break;
    case krel_rpc_base_failed:
      fuzz_check(client.get_failure_reason() != nullptr);
      fuzz_check(client.rx_get_space() == 0);
      break;
    case krel_rpc_base_data:
      fuzz_check(offered(client.preference, client.negotiated_protocol));
      fuzz_check(client.reply_line && word_equal(client.reply_line, "ACK"));
      break;
    default:
      // A client may only wait, fail or be negotiated.
      fuzz_check(client.state == krel_rpc_base_awaiting_ack);
  }
  fuzz_check(!client.request_line || strlen(client.request_line) < 64);
  fuzz_check(!client.reply_line || strlen(client.reply_line) <= (size_t)krel_rpc_channel_base::line_capacity);
}

void drain(krel_rpc_channel_base &client) {
  krel_rpc::krel_proto_framer_frameinfo *header = nullptr;
  unsigned char *payload = nullptr;
  uint32_t length = 0;
  for (int frames = 0; client.rx_get_frame(&header, &payload, &length); frames++) {
    fuzz_check(header != nullptr);
    fuzz_check(length == 0 || payload != nullptr);
    delete header;
    free(payload);
    fuzz_check(frames < 1000000);
  }
  char out[4096];
  while (client.tx_get_bytes(out, sizeof out) > 0) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_quiet_reports();
  fuzz_input in(data, size);
  krel_rpc_channel_base client(krel_rpc_role_client);
  client.preference = in.take_int(0, 4);
  client.reset();
  size_t piece = in.take_byte();
  std::string server = in.take_rest();

  char request[64];
  int32_t sent = client.tx_get_bytes(request, sizeof request);
  fuzz_check(sent > 0 && request[sent - 1] == '\n');
  fuzz_check(client.state == krel_rpc_base_awaiting_ack);

  size_t at = 0;
  while (at < server.size()) {
    size_t n = piece ? std::min(piece, server.size() - at) : server.size() - at;
    int32_t taken = client.rx_store_bytes(server.data() + at, (int32_t)n);
    fuzz_check(taken >= 0 && (size_t)taken <= n);
    at += n;
    check(client);
    drain(client);
  }
  check(client);
  return 0;
}
