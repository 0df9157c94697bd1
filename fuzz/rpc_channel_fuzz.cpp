// Received frames into a channel interface: headers and payloads built around the
// input (or parsed whole from it, as the frame layer would hand them over), dispatched
// to a few packet handlers, the keep-alive service, a transaction handler and pending
// transactions, with ticks and the close in between. Checks that every transaction
// ends at most once, and that every answer the interface sends belongs to a request it
// received.

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "krel_rpc/channel_interface.h"
#include "krel_rpc/krel_proto_framer_frameinfo.pb.h"
#include "krel_rpc/krel_rpc_keepalive.pb.h"

namespace {

using krel_rpc::krel_proto_framer_frameinfo;
using krel_server_rpc::keepalive_info;

// Spellings of the handlers' names in other cases or with a CR, tab or more text after them,
// beside an empty and an unregistered name. Service and type are picked separately, so a known
// service also meets a wrong type.
const char *const service_names[] = {"sound", "SOUND",  "text_block", "rpc/ping", "RPC/PING extra",
                                     "echo",  "Echo\r", "",           "unknown",  "sound\ttail"};
const char *const type_names[] = {"krel_server_rpc.keepalive_info", "KREL_SERVER_RPC.KEEPALIVE_INFO",
                                  "krel_rpc.krel_proto_framer_frameinfo", "krel_client_rpc.text_block", ""};

template <class T>
class counting_packet_handler : public krel_rpc_channel_packet_handler<T> {
 public:
  explicit counting_packet_handler(const char *service) : krel_rpc_channel_packet_handler<T>(service) {
    // The string behind c_str() lasts only until this statement ends, so the callee may not hold
    // on to the pointer. The this-> is needed because the base class depends on T.
    this->set_proto_type_name(T().GetTypeName().c_str());
  }
  void do_packet_handler(krel_rpc_channel_interface *, const krel_proto_framer_frameinfo *, T *message) override {
    fuzz_check(message != nullptr);
    // ByteSizeLong goes through the message's set fields, so the handler really reads what it was
    // given.
    fuzz_check(message->ByteSizeLong() <= 4000000);
  }
};

// Answers some requests, fails others.
class echo_service : public krel_rpc_channel_transaction_handler<keepalive_info, keepalive_info> {
 public:
  echo_service() : krel_rpc_channel_transaction_handler("echo") {
    set_proto_type_name("krel_server_rpc.keepalive_info");
  }
  void do_transaction_handler(krel_rpc_channel_interface *, const krel_proto_framer_frameinfo *,
                              keepalive_info *request, keepalive_info *response, int32_t *failure_code,
                              krel_string_buffer *failure_text) override {
    // An rtt_ms of -2 gives code 52 and the text; -1 gives code 0 with the same text; zero or more
    // leaves both untouched.
    if (request->rtt_ms() < 0) {
      *failure_code = request->rtt_ms() == -1 ? 0 : 52;
      failure_text->append("refused");
    }
    // Filled in even after a refusal, while the main loop insists that an error answer carries no
    // payload.
    response->set_rtt_ms(request->rtt_ms());
  }
};

// Kept outside the transaction, which the interface owns once it is sent, so the harness can still
// read the count afterwards.
struct transaction_state {
  int completions = 0;
};

class counted_transaction : public krel_rpc_channel_transaction_base<keepalive_info, keepalive_info> {
 public:
  counted_transaction(const char *service, std::shared_ptr<transaction_state> state)
      : krel_rpc_channel_transaction_base(service, new keepalive_info(), new keepalive_info()),
        state(std::move(state)) {}
  void transaction_complete() override {
    state->completions++;
    fuzz_check(state->completions == 1);
  }
  std::shared_ptr<transaction_state> state;
};

// A frame header from the input: either its bytes parsed whole, or fields picked.
bool take_header(fuzz_input &in, krel_proto_framer_frameinfo *header, const std::vector<uint32_t> &ids) {
  // An odd byte parses the header whole, and a failed parse makes the caller drop the frame.
  if (in.take_byte() & 1) {
    std::string bytes = in.take_text(256);
    return header->ParseFromString(bytes);
  }
  header->set_message_type(static_cast<krel_rpc::rpc_message_type>(in.take_int(-1, 5)));
  uint8_t service = in.take_byte();
  if (service < 200) {
    header->set_rpc_service_name(service_names[service % std::size(service_names)]);
  } else {
    header->set_rpc_service_name(in.take_text(64));
  }
  header->set_proto_name(type_names[in.take_int(0, std::size(type_names) - 1)]);
  // Ids near those given out, and any other.
  uint8_t pick = in.take_byte();
  // One byte picks both the id and an offset from -1 to 2. With three ids, pick 5 takes the third
  // (5 % 3 = 2) unchanged (5 & 3 = 1, less 1); pick 4 gives the second id less one.
  if (!ids.empty() && pick < 200) {
    header->set_transaction_id(ids[pick % ids.size()] + (pick & 3) - 1);
  } else {
    // Multiplying by 65537 repeats the 16-bit number in both halves: 1 becomes 65537, and 65535
    // becomes 0xFFFFFFFF without overflow.
    header->set_transaction_id(static_cast<uint32_t>(in.take_int(0, 65535)) * 65537u);
  }
  static const int failures[] = {0, 0, 0, 1, 4, 30, 50, 53, 71, 99, -7};
  header->set_failure_type(static_cast<krel_rpc::rpc_failure_type>(failures[in.take_int(0, std::size(failures) - 1)]));
  if (in.take_byte() & 1) header->set_failure_message(in.take_text(32));
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_quiet_reports();
  fuzz_input in(data, size);
  krel_rpc_channel_interface interface;
  interface.register_packet_handler(new counting_packet_handler<keepalive_info>("sound"));
  interface.register_packet_handler(new counting_packet_handler<krel_proto_framer_frameinfo>("text_block"));
  interface.register_transaction_handler(new echo_service());

  // Destroyed before the interface, but a transaction still pending then holds its own share of
  // its state.
  std::vector<std::shared_ptr<transaction_state>> states;
  std::vector<uint32_t> ids;
  std::set<uint32_t> request_ids;
  for (int step = 0; step < 64 && !in.empty(); step++) {
    // 3 to 7 all deliver a frame, so five of the eight choices go to received traffic.
    switch (in.take_int(0, 7)) {
      case 0: {
        auto state = std::make_shared<transaction_state>();
        if (interface.tx_own_and_send_transaction(new counted_transaction("echo", state))) {
          // The counter is taken as the id just given out, so no other send may come between. A
          // refused transaction adds no id, yet its state is still watched.
          ids.push_back(static_cast<uint32_t>(krel_rpc_channel_interface::transaction_counter));
        }
        states.push_back(state);
        break;
      }
      case 1:
        interface.tick_second();
        break;
      case 2:
        // Only 16 of 256 byte values close, so pending transactions usually live long enough to
        // meet answers.
        if (in.take_byte() < 16) interface.fail_all_pending_transactions();
        break;
      default: {
        krel_proto_framer_frameinfo header;
        // Leaves only the switch; the output is still drained below.
        if (!take_header(in, &header, ids)) break;
        std::string payload = in.take_text(512);
        bool absent = in.take_byte() & 1;
        if (header.message_type() == krel_rpc::RPC_MESSAGE_TYPE_TRANSACTION_REQUEST) {
          request_ids.insert(header.transaction_id());
        }
        // An absent payload is a null pointer with the length unchanged. Header and payload die at
        // the end of this block, before the output is drained, so an answer may not point into
        // them.
        interface.rx_store_block(&header, absent ? nullptr : reinterpret_cast<const uint8_t *>(payload.data()),
                                 static_cast<int32_t>(payload.size()));
        break;
      }
    }
    // What goes out: only answers to requests received, and our own requests.
    while (interface.tx_get_block_available()) {
      krel_proto_framer_frameinfo *header = nullptr;
      uint8_t *payload = nullptr;
      // Starts at -1 so that a call which reports success without setting the length is caught.
      int32_t length = -1;
      fuzz_check(interface.tx_get_block(&header, &payload, &length) == 1);
      fuzz_check(header != nullptr && length >= 0);
      switch (header->message_type()) {
        case krel_rpc::RPC_MESSAGE_TYPE_TRANSACTION_REQUEST:
          fuzz_check(payload != nullptr);
          break;
        case krel_rpc::RPC_MESSAGE_TYPE_TRANSACTION_RESPONSE:
          // Tests membership only: an id received twice is stored once, and two answers to it both
          // pass.
          fuzz_check(request_ids.count(header->transaction_id()) == 1);
          fuzz_check(payload != nullptr);
          break;
        case krel_rpc::RPC_MESSAGE_TYPE_TRANSACTION_ERROR_RESPONSE:
          fuzz_check(request_ids.count(header->transaction_id()) == 1);
          // Null is kept for error answers; the other two kinds need a pointer even when the
          // length is 0.
          fuzz_check(payload == nullptr && length == 0);
          fuzz_check(header->failure_type() != 0);
          break;
        default:
          fuzz_check(false);
      }
      // The caller owns both: the header goes back through delete, the payload through free, which
      // accepts the null of an error answer.
      delete header;
      free(payload);
    }
  }
  // Zero is allowed, since the input may run out while a transaction is still pending.
  for (const auto &state : states) fuzz_check(state->completions <= 1);
  return 0;
}
