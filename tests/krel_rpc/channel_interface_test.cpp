// The channel interface's packet side: the outgoing frame queue, registration of
// handlers, dispatch of received frames by message type and service name, and the
// failure record.
#include "krel_rpc/channel_interface.h"

#include <gtest/gtest.h>

#include <string>

#include "krel_rpc/keepalive_service.h"
#include "krel_rpc/rpc_error.h"
#include "runtime/log_quote.h"
#include "support/report_recorder.h"
#include "tests/krel_rpc/channel_wire.h"

namespace {

using krel_rpc::krel_proto_framer_frameinfo;
using krel_server_rpc::keepalive_info;

// An rtt of 0 is the field's default and is left off the wire, so ping_with(0) serialises to no
// bytes at all; tests that need a visible payload use another number.
keepalive_info ping_with(int rtt) {
  keepalive_info message;
  message.set_rtt_ms(rtt);
  return message;
}

// A frame header whose serialised size is exactly size bytes (a one-field message: tag,
// four-byte length, text).
// Sends a temporary message, which the interface only reads.
int send_packet(krel_rpc_channel_interface &interface, const char *service, const keepalive_info &message) {
  return interface.tx_send_packet(service, &message);
}

// The 5 bytes taken off are one for the tag and four for the length. The length takes four bytes
// only for texts of 2097152 to 268435455 bytes, so the helper is exact only for sizes in that
// region, such as the 4000000 used below.
krel_proto_framer_frameinfo message_of_size(size_t size) {
  krel_proto_framer_frameinfo message;
  message.set_proto_name(std::string(size - 5, 'x'));
  return message;
}

// Service and type are given separately, so a test can pair a registered service with a type its
// handler does not expect.
krel_proto_framer_frameinfo packet_header(const std::string &service, const std::string &type) {
  krel_proto_framer_frameinfo header;
  header.set_message_type(krel_rpc::RPC_MESSAGE_TYPE_PACKET);
  header.set_rpc_service_name(service);
  header.set_proto_name(type);
  return header;
}

// Hands a received frame straight to the interface and returns its answer. The payload pointer is
// not null even for an empty string, so a frame without a payload has to be given to
// rx_store_block directly.
int store(krel_rpc_channel_interface &interface, const krel_proto_framer_frameinfo &header,
          const std::string &payload) {
  return interface.rx_store_block(&header, reinterpret_cast<const uint8_t *>(payload.data()),
                                  static_cast<int32_t>(payload.size()));
}

// The type name in the header comes from the message and the service name from the caller, which
// is why a keepalive_info can travel under the name "text_block". The transaction fields and the
// owner stay at their defaults in a packet.
TEST(channel_interface_queue, a_packet_becomes_a_packet_frame_with_the_exact_payload) {
  krel_rpc_channel_interface interface;
  ASSERT_EQ(send_packet(interface, "text_block", ping_with(42)), 1);
  std::vector<wire_frame> frames = drain_frames(interface);
  ASSERT_EQ(frames.size(), 1u);
  const krel_proto_framer_frameinfo &header = frames[0].header;
  EXPECT_EQ(header.message_type(), krel_rpc::RPC_MESSAGE_TYPE_PACKET);
  EXPECT_EQ(header.proto_name(), "krel_server_rpc.keepalive_info");
  EXPECT_EQ(header.rpc_service_name(), "text_block");
  EXPECT_EQ(header.transaction_id(), 0u);
  EXPECT_EQ(header.timeout_ms(), 0);
  EXPECT_EQ(header.owner(), krel_rpc::OWNER_NONE);
  EXPECT_EQ(frames[0].payload, serialised(ping_with(42)));
}

// Packets and transaction answers share one queue: a failure response queued between two packets
// comes out between them, with the request's transaction id and no payload.
TEST(channel_interface_queue, frames_leave_in_queue_order_and_an_empty_queue_gives_nothing) {
  krel_rpc_channel_interface interface;
  send_packet(interface, "one", ping_with(1));
  krel_proto_framer_frameinfo request;
  request.set_transaction_id(77);
  interface.send_transaction_failure_response(&request, krel_rpc_failure_not_found, "gone");
  send_packet(interface, "three", ping_with(3));
  std::vector<wire_frame> frames = drain_frames(interface);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].header.rpc_service_name(), "one");
  EXPECT_EQ(frames[1].header.transaction_id(), 77u);
  EXPECT_FALSE(frames[1].has_payload);
  EXPECT_EQ(frames[2].header.rpc_service_name(), "three");

  // Marker values that are never dereferenced. They show what a call on an empty queue does to its
  // outputs: the header pointer is set to null, while payload and length keep what they held.
  krel_proto_framer_frameinfo *header = reinterpret_cast<krel_proto_framer_frameinfo *>(1);
  uint8_t *payload = reinterpret_cast<uint8_t *>(2);
  int32_t length = 99;
  EXPECT_EQ(interface.tx_get_block_available(), 0);
  EXPECT_EQ(interface.tx_get_block(&header, &payload, &length), 0);
  EXPECT_EQ(header, nullptr);
  EXPECT_EQ(payload, reinterpret_cast<uint8_t *>(2));
  EXPECT_EQ(length, 99);
}

// A message with only default values has zero bytes, yet the frame must still carry a payload
// pointer, which drain_frames records as has_payload. That sets it apart from the failure response
// above, which has none.
TEST(channel_interface_queue, an_empty_message_travels_as_an_empty_payload_and_arrives_empty) {
  krel_rpc_channel_interface sender, receiver;
  // The log is shared because the interface deletes the handler it accepted; the test can still
  // read the log afterwards.
  auto record = std::make_shared<keepalive_packet_handler::log>();
  ASSERT_EQ(receiver.register_packet_handler(new keepalive_packet_handler("sound", record)), 1);
  ASSERT_EQ(send_packet(sender, "sound", ping_with(0)), 1);
  std::vector<wire_frame> frames = drain_frames(sender);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_TRUE(frames[0].has_payload);
  EXPECT_EQ(frames[0].payload.size(), 0u);
  EXPECT_EQ(deliver_frame(receiver, frames[0]), 1);
  ASSERT_EQ(record->messages.size(), 1u);
  EXPECT_EQ(record->messages[0].rtt_ms(), 0);
}

// The limit is inclusive and applies to the serialised message: 4000000 bytes are queued, 4000001
// are refused with a report and leave nothing in the queue.
TEST(channel_interface_queue, the_frame_size_limit_is_four_million_bytes) {
  report_recorder reports;
  krel_rpc_channel_interface interface;
  // A frame header serves as the message here only because the length of its text sets its size to
  // the byte.
  krel_proto_framer_frameinfo largest = message_of_size(4000000);
  // Checks the helper's arithmetic first, so that a wrong size is not mistaken for a wrong limit.
  ASSERT_EQ(largest.ByteSizeLong(), 4000000u);
  EXPECT_EQ(interface.tx_send_packet("big", &largest), 1);
  krel_proto_framer_frameinfo too_large = message_of_size(4000001);
  EXPECT_EQ(interface.tx_send_packet("big", &too_large), 0);
  EXPECT_EQ(reports.count_text("Error in krel_rpc_channel_interface::tx_send_packet(), service 'big', proto frame "
                               "size 4000001 is too large."),
            1u);
  std::vector<wire_frame> frames = drain_frames(interface);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].payload.size(), 4000000u);
}

// fail_all_pending_transactions also closes the interface to new packets. A response to a request
// that came in earlier must still get out, so send_transaction_response is not held back by that
// state.
TEST(channel_interface_queue, a_closing_interface_refuses_packets_but_still_answers) {
  report_recorder reports;
  krel_rpc_channel_interface interface;
  interface.fail_all_pending_transactions();
  EXPECT_EQ(send_packet(interface, "text_block", ping_with(1)), 0);
  EXPECT_EQ(reports.count_text("Warning in krel_rpc_channel_interface::tx_send_packet(), service 'text_block', "
                               "interface is disabled."),
            1u);
  // The refusal is logged as a soft failure, a milder level than an error, as its text begins with
  // "Warning".
  EXPECT_EQ(reports.reports()[0].level, krel_log_softfail);
  krel_proto_framer_frameinfo request;
  request.set_transaction_id(5);
  keepalive_info answer = ping_with(9);
  interface.send_transaction_response(&request, &answer);
  std::vector<wire_frame> frames = drain_frames(interface);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].header.message_type(), krel_rpc::RPC_MESSAGE_TYPE_TRANSACTION_RESPONSE);
}

// Both calls return 0 and leave the queue empty. The missing service name is reported as '(null)';
// the count of 1 shows that the second call, which has a name, does not add to it.
TEST(channel_interface_queue, a_missing_service_name_or_message_is_refused_not_sent) {
  report_recorder reports;
  krel_rpc_channel_interface interface;
  EXPECT_EQ(send_packet(interface, nullptr, ping_with(1)), 0);
  EXPECT_EQ(interface.tx_send_packet("sound", nullptr), 0);
  EXPECT_EQ(interface.tx_get_block_available(), 0);
  EXPECT_EQ(reports.count_containing("service '(null)'"), 1u);
}

TEST(channel_interface_queue, destruction_releases_queued_frames_and_handlers) {
  auto record = std::make_shared<keepalive_packet_handler::log>();
  {
    // The inner scope destroys the interface while a frame is still queued and a handler
    // registered. The handler's destructor sets deleted in the log, which the test still holds.
    krel_rpc_channel_interface interface;
    interface.register_packet_handler(new keepalive_packet_handler("sound", record));
    send_packet(interface, "sound", ping_with(5));
  }
  // Leaks of the queued frame would show under the leak checker.
  EXPECT_TRUE(record->deleted);
}

// Registration hands the handler to the interface only when it returns 1. On a duplicate name the
// caller keeps it and has to delete it.
TEST(channel_interface_registration, names_are_unique_regardless_of_case) {
  report_recorder reports;
  krel_rpc_channel_interface interface;
  auto first = std::make_shared<keepalive_packet_handler::log>();
  auto second = std::make_shared<keepalive_packet_handler::log>();
  ASSERT_EQ(interface.register_packet_handler(new keepalive_packet_handler("SOUND", first)), 1);
  keepalive_packet_handler *refused = new keepalive_packet_handler("sound", second);
  EXPECT_EQ(interface.register_packet_handler(refused), 0);
  // The report names the handler that is already registered, 'SOUND', and not the spelling of the
  // refused one, 'sound'.
  EXPECT_EQ(reports.count_text("Error in krel_rpc_channel_interface::register_packet_handler(), duplicate service "
                               "name 'SOUND'."),
            1u);
  // The refused handler is still the caller's.
  EXPECT_FALSE(second->deleted);
  delete refused;
  EXPECT_TRUE(second->deleted);
}

// A handler with a null name and a null handler are refused alike, with the same report, hence the
// count of 2. The real handler was not taken over, so the test deletes it.
TEST(channel_interface_registration, a_handler_without_a_name_is_refused) {
  report_recorder reports;
  krel_rpc_channel_interface interface;
  auto record = std::make_shared<keepalive_packet_handler::log>();
  keepalive_packet_handler *handler = new keepalive_packet_handler(nullptr, record);
  EXPECT_EQ(interface.register_packet_handler(handler), 0);
  EXPECT_EQ(interface.register_packet_handler(nullptr), 0);
  EXPECT_EQ(reports.count_text("Error in krel_rpc_channel_interface::register_packet_handler(), null service name?"),
            2u);
  delete handler;
}

TEST(channel_interface_registration, a_packet_and_a_transaction_handler_may_share_a_name) {
  krel_rpc_channel_interface interface;
  auto record = std::make_shared<keepalive_packet_handler::log>();
  EXPECT_EQ(interface.register_packet_handler(new keepalive_packet_handler("rpc/ping", record)), 1);
  report_recorder reports;
  // The packet handler was accepted under 'rpc/ping', but a transaction handler of that name is a
  // duplicate. Being refused, it stays with the test, which deletes it while the interface it was
  // built with still exists.
  rpc_channel_keepalive_service *second_ping = new rpc_channel_keepalive_service(&interface);
  EXPECT_EQ(interface.register_transaction_handler(second_ping), 0);
  EXPECT_EQ(reports.count_text("Error in krel_rpc_channel_interface::register_transaction_handler(), duplicate "
                               "service name 'rpc/ping'."),
            1u);
  delete second_ping;
}

// One service name as received, the answer expected from rx_store_block, and whether the handler
// should see the message.
struct dispatch_case {
  const char *service;
  int result;
  bool delivered;
};

// A space or a tab ends the first word, but a carriage return does not, so "sound\r" is looked up
// with it and not found. The word must match in full: "sounds" fails. A leading space makes the
// first word empty, so " sound" fails as well.
TEST(channel_interface_dispatch, packets_find_their_handler_by_the_first_word_without_regard_to_case) {
  const dispatch_case cases[] = {
      {"sound", 1, true},       {"SOUND", 1, true},    {"Sound extra words", 1, true},
      {"sound\tmore", 1, true}, {"sound\r", 0, false}, {"sounds", 0, false},
      {"", 0, false},           {" sound", 0, false},  {"music", 0, false},
  };
  for (const dispatch_case &c : cases) {
    SCOPED_TRACE(c.service);
    report_recorder reports;
    // A new interface, log and recorder for each case keep the counts below from adding up over
    // the table.
    krel_rpc_channel_interface interface;
    auto record = std::make_shared<keepalive_packet_handler::log>();
    interface.register_packet_handler(new keepalive_packet_handler("sound", record));
    EXPECT_EQ(store(interface, packet_header(c.service, "krel_server_rpc.keepalive_info"), serialised(ping_with(7))),
              c.result);
    EXPECT_EQ(record->messages.size(), c.delivered ? 1u : 0u);
    if (!c.delivered) {
      // The expected text goes through krel_log_quote as well, so a name with a control character,
      // such as "sound\r", is compared in the form a report gives it.
      EXPECT_EQ(reports.count_text(std::string("Warning in krel_rpc_channel_interface::handle_received_packet(), "
                                               "unknown packet service name '") +
                                   krel_log_quote(c.service).text + "'."),
                1u);
      EXPECT_EQ(interface.tx_get_block_available(), 0);  // the peer is not told
    }
  }
}

// The service is a registered one, so the message type alone causes the drop. The answer is still
// 1, unlike the 0 for an unknown service name; only the report and the empty log show that nothing
// was delivered.
TEST(channel_interface_dispatch, frames_of_no_known_kind_are_dropped) {
  for (int type : {0, 5, 6, 1000, -1}) {
    SCOPED_TRACE(type);
    report_recorder reports;
    krel_rpc_channel_interface interface;
    auto record = std::make_shared<keepalive_packet_handler::log>();
    interface.register_packet_handler(new keepalive_packet_handler("sound", record));
    krel_proto_framer_frameinfo header = packet_header("sound", "krel_server_rpc.keepalive_info");
    header.set_message_type(static_cast<krel_rpc::rpc_message_type>(type));
    EXPECT_EQ(store(interface, header, ""), 1);
    EXPECT_EQ(reports.count_text("Error in krel_rpc_channel_interface::rx_store_block(), got bogus message type?"), 1u);
    EXPECT_TRUE(record->messages.empty());
  }
}

// Four frames go to one handler. Each store returns 1 because the service was found, even when the
// handler then refuses the message, so the refusals show only in the reports and in the log.
TEST(channel_interface_dispatch, the_handler_checks_the_type_and_the_payload) {
  report_recorder reports;
  krel_rpc_channel_interface interface;
  auto record = std::make_shared<keepalive_packet_handler::log>();
  interface.register_packet_handler(new keepalive_packet_handler("sound", record));

  // Letter case of the type name does not matter; another type is refused.
  EXPECT_EQ(store(interface, packet_header("sound", "KREL_SERVER_RPC.Keepalive_Info"), serialised(ping_with(3))), 1);
  EXPECT_EQ(store(interface, packet_header("sound", "krel_client_rpc.text_block"), serialised(ping_with(4))), 1);
  EXPECT_EQ(reports.count_text("Error in krel_rpc_channel_packet_handler::try_extract_proto(), expected proto type "
                               "'krel_server_rpc.keepalive_info', got type 'krel_client_rpc.text_block'."),
            1u);
  // A cut-off varint does not parse.
  EXPECT_EQ(store(interface, packet_header("sound", "krel_server_rpc.keepalive_info"), std::string("\x08\xff", 2)), 1);
  // In the payload above, 0x08 announces a varint for field 1 and 0xff says that another byte
  // follows, but none does.
  EXPECT_EQ(reports.count_text("Error in krel_rpc_channel_packet_handler::try_extract_proto(), parse failed for type "
                               "'krel_server_rpc.keepalive_info'."),
            1u);
  // No payload at all gives an empty message.
  krel_proto_framer_frameinfo header = packet_header("sound", "krel_server_rpc.keepalive_info");
  // A null payload of length 0 is accepted and counts as a message with every field at its
  // default.
  EXPECT_EQ(interface.rx_store_block(&header, nullptr, 0), 1);
  // Only the first and the last frame got through, so rtt_ms reads 3 and then 0; the 4 of the
  // wrong type is not there.
  ASSERT_EQ(record->messages.size(), 2u);
  EXPECT_EQ(record->messages[0].rtt_ms(), 3);
  EXPECT_EQ(record->messages[1].rtt_ms(), 0);
}

// Inputs a peer could send to upset the receiver: an oversized name, a negative payload length and
// a missing header. None may reach the handler.
TEST(channel_interface_dispatch, hostile_frames_are_refused_without_harm) {
  report_recorder reports;
  krel_rpc_channel_interface interface;
  auto record = std::make_shared<keepalive_packet_handler::log>();
  interface.register_packet_handler(new keepalive_packet_handler("sound", record));
  // A service name far longer than any report: the name is quoted cut with its length,
  // the frame dropped.
  std::string long_name(100000, 's');
  EXPECT_EQ(store(interface, packet_header(long_name, "krel_server_rpc.keepalive_info"), ""), 0);
  std::vector<recorded_report> list = reports.reports();
  // The single report holds the first 200 characters and the full length, so a long name from the
  // peer cannot swell the log.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].text,
            "Warning in krel_rpc_channel_interface::handle_received_packet(), unknown packet service name '" +
                std::string(200, 's') + "... (100000 bytes)'.");
  // A payload length that cannot describe bytes.
  krel_proto_framer_frameinfo header = packet_header("sound", "krel_server_rpc.keepalive_info");
  uint8_t byte = 0;
  // A negative length is answered with 1 like other frames for a known service, but the handler is
  // not called. The missing header below is answered with 0.
  EXPECT_EQ(interface.rx_store_block(&header, &byte, -5), 1);
  EXPECT_TRUE(record->messages.empty());
  EXPECT_EQ(interface.rx_store_block(nullptr, nullptr, 0), 0);
}

// Each row sets one code without a text and reads back all that is derived from it. In the table
// only 30 and 71 are retryable and only 51 means not authorized. Codes without a name, such as 5
// and -30, get the placeholder text but still count as failures; 0 alone does not.
TEST(rpc_error, code_names_and_kinds) {
  struct {
    int32_t code;
    const char *name;
    int retryable;
  } cases[] = {
      {0, "none - no error", 0},
      {1, "unknown", 0},
      {2, "response too large", 0},
      {3, "request parse failure - bad proto", 0},
      {4, "response parse failure - bad proto", 0},
      {30, "timeout", 1},
      {50, "unknown service name", 0},
      {51, "not authorized", 0},
      {52, "invalid args", 0},
      {53, "not found", 0},
      {54, "won't complete", 0},
      {70, "application error", 0},
      {71, "server overloaded", 1},
      {5, "(undefined, please update krel_rpc_error::get_failure_code_name())", 0},
      {-30, "(undefined, please update krel_rpc_error::get_failure_code_name())", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.code);
    krel_rpc_error error;
    error.set_failure(c.code, nullptr);
    EXPECT_STREQ(error.get_failure_code_name(), c.name);
    EXPECT_EQ(error.is_retryable(), c.retryable);
    EXPECT_EQ(error.is_failure(), c.code != 0 ? 1 : 0);
    EXPECT_EQ(error.is_not_authorized(), c.code == 51 ? 1 : 0);
  }
}

// The code's name and the free text are quoted separately. Clearing the text keeps the code, and
// the missing text is written as '(null)'.
TEST(rpc_error, append_text_names_code_and_text) {
  krel_rpc_error error;
  error.set_failure(30, "transaction timeout");
  krel_string_buffer text;
  error.append_text(&text);
  EXPECT_STREQ(text.text(), "failure code 30 'timeout' 'transaction timeout'");
  error.set_failure_text(nullptr);
  // append_text adds to what the buffer holds, so the second check needs a buffer of its own.
  krel_string_buffer without;
  error.append_text(&without);
  EXPECT_STREQ(without.text(), "failure code 30 'timeout' '(null)'");
  // Replacing the text with itself keeps it.
  error.set_failure(53, "gone");
  // The argument points at the error's own text. A setter that released the old text before
  // copying would read memory it had just given up.
  error.set_failure_text(error.failure_text);
  EXPECT_STREQ(error.failure_text, "gone");
}

}  // namespace
