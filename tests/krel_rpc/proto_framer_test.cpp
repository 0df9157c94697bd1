// The frame layer: frames of header and payload blocks on the wire, checked against
// an independent block model (zlib and python3) and protoc; frames put back together
// from streams split at every offset; damaged header blocks and the failed state.
#include "krel_rpc/proto_framer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "krel_rpc/krel_proto_framer_frameinfo.pb.h"
#include "support/block_oracle.h"
#include "support/report_recorder.h"
#include "support/run_program.h"

namespace {

using krel_rpc::krel_proto_framer_frameinfo;

// Takes ints so that values above 0x7F can be listed without a cast; each is narrowed to one char.
// Appending one by one keeps zero bytes, which building from a C string would cut off.
std::string bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out += static_cast<char>(b);
  return out;
}

// The header is kept as serialised bytes, so the defaulted comparison is byte for byte and also
// covers unknown fields that a field-by-field check would miss.
struct frame {
  std::string header;  // serialised
  std::string payload;
  bool operator==(const frame &other) const = default;
};

// Pulls pieces until the framer returns 0, so afterwards the send side is empty and the result is
// the whole wire stream. A piece may end anywhere inside a block, so the pieces mean nothing until
// joined.
std::string drain_tx(krel_proto_framer &framer) {
  std::string out;
  char chunk[31996];
  uint32_t n;
  while ((n = framer.tx_get_bytes(chunk, sizeof chunk)) > 0) out.append(chunk, n);
  return out;
}

uint32_t store(krel_proto_framer &framer, const std::string &data) {
  return framer.rx_store_framed_bytes(data.data(), static_cast<uint32_t>(data.size()));
}

// The caller owns both results and releases them differently: the header is a C++ object to
// delete, the payload is a buffer to free. The payload pointer must be non-null even for a length
// of 0. The loop ends both when no whole frame is waiting and when the receive side has failed, so
// tests that care must look at get_failure_reason() as well.
std::vector<frame> take_frames(krel_proto_framer &framer) {
  std::vector<frame> frames;
  krel_proto_framer_frameinfo *header = nullptr;
  unsigned char *payload = nullptr;
  uint32_t length = 0;
  while (framer.rx_get_frame(&header, &payload, &length)) {
    EXPECT_NE(header, nullptr);
    EXPECT_NE(payload, nullptr);
    frames.push_back({header->SerializeAsString(), std::string(reinterpret_cast<char *>(payload), length)});
    delete header;
    std::free(payload);
  }
  return frames;
}

krel_proto_framer_frameinfo packet_header(const std::string &type, const std::string &service) {
  krel_proto_framer_frameinfo h;
  h.set_proto_name(type);
  h.set_rpc_service_name(service);
  h.set_message_type(krel_rpc::RPC_MESSAGE_TYPE_PACKET);
  return h;
}

// An empty payload string still passes a non-null pointer with length 0. The null payload case has
// to call tx_send_block() directly.
int send(krel_proto_framer &framer, const krel_proto_framer_frameinfo &header, const std::string &payload) {
  return framer.tx_send_block(&header, payload.data(), static_cast<uint32_t>(payload.size()));
}

TEST(proto_framer, text_block_packet_on_the_wire) {
  krel_proto_framer_frameinfo header = packet_header("krel_client_rpc.text_block", "text_block");
  // The payload of a text block: field 1, the text.
  std::string payload = bytes({0x0A, 5}) + "look\n";
  krel_proto_framer framer;
  ASSERT_EQ(send(framer, header, payload), 1);
  EXPECT_EQ(framer.tx_has_data(), 1);
  std::string wire = drain_tx(framer);
  // The expected header by hand: 0x0A is field 1 as a string and 0x1A its length, 26; 0x52 is
  // field 10 and 0x0A its length, 10; 0xA0 0x01 is the two-byte tag of field 20 as a varint, with
  // value 1. That makes 2 + 26 + 2 + 10 + 3 = 43 bytes.
  std::string header_bytes = bytes({0x0A, 0x1A}) + "krel_client_rpc.text_block" + bytes({0x52, 0x0A}) + "text_block" +
                             bytes({0xA0, 0x01, 0x01});
  ASSERT_EQ(header_bytes.size(), 43u);
  EXPECT_EQ(hex_lower(wire), hex_lower(python_frame_blocks({header_bytes, payload})));
  // Each block costs ten bytes of block header. The payload is 2 + 5 = 7 bytes, so the frame takes
  // 10 + 43 + 10 + 7 = 70 bytes.
  EXPECT_EQ(wire.size(), 10u + 43 + 10 + payload.size());

  // protoc reads the header block back as the same frame header.
  program_result decoded =
      run_program({"protoc", std::string("--proto_path=") + VELLMORA_SOURCE_DIR,
                   "--decode=krel_rpc.krel_proto_framer_frameinfo", "krel_rpc/krel_proto_framer_frameinfo.proto"},
                  wire.substr(10, 43));
  EXPECT_EQ(decoded.output,
            "proto_name: \"krel_client_rpc.text_block\"\nrpc_service_name: \"text_block\"\nmessage_type: "
            "RPC_MESSAGE_TYPE_PACKET\n");

  krel_proto_framer receiver;
  EXPECT_EQ(store(receiver, wire), wire.size());
  std::vector<frame> got = take_frames(receiver);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (frame{header_bytes, payload}));
}

// Four frames (one of the authentication handshake, two with empty payloads, one
// packet) cut in two at every offset come out whole and in order.
TEST(proto_framer, stream_split_at_every_offset) {
  krel_proto_framer_frameinfo auth;
  auth.set_proto_name("krel_rpc.krel_rpc_channel_auth");
  auth.set_owner(krel_rpc::OWNER_AUTH);
  krel_proto_framer_frameinfo failure;
  failure.set_message_type(krel_rpc::RPC_MESSAGE_TYPE_TRANSACTION_ERROR_RESPONSE);
  failure.set_transaction_id(7);
  failure.set_failure_type(krel_rpc::RPC_FAILURE_TYPE_TIMEOUT);
  failure.set_failure_message("transaction timeout");
  // The first payload starts with field 1 as varint 1, then field 10 with length 0x10, which
  // matches the 16 letters that follow. The frame layer carries these bytes without reading them.
  const std::vector<std::pair<krel_proto_framer_frameinfo, std::string>> sent = {
      {auth, "\x08\x01\x52\x10" + std::string(16, 'n')},
      {failure, ""},
      {packet_header("krel_client_rpc.text_block", "text_block"), std::string(300, 't')},
  };
  krel_proto_framer sender;
  std::vector<frame> expected;
  for (const auto &[h, p] : sent) {
    ASSERT_EQ(send(sender, h, p), 1);
    expected.push_back({h.SerializeAsString(), p});
  }
  // A failure response goes out with a null payload.
  ASSERT_EQ(sender.tx_send_block(&failure, nullptr, 0), 1);
  // On the receive side a null payload cannot be told from an empty one: both arrive as a non-null
  // buffer of length 0.
  expected.push_back({failure.SerializeAsString(), ""});
  std::string wire = drain_tx(sender);

  // The bound is inclusive, so the first and last rounds store an empty piece on one side. Taking
  // frames between the two stores makes the receiver cope with being asked while it holds half a
  // frame, for example a complete header block with no payload yet.
  for (size_t cut = 0; cut <= wire.size(); cut++) {
    krel_proto_framer receiver;
    store(receiver, wire.substr(0, cut));
    std::vector<frame> got = take_frames(receiver);
    store(receiver, wire.substr(cut));
    for (frame &f : take_frames(receiver)) got.push_back(f);
    ASSERT_EQ(got, expected) << "cut at " << cut;
    ASSERT_EQ(receiver.get_failure_reason(), nullptr);
  }
}

TEST(proto_framer, header_waits_for_its_payload) {
  std::string payload(9000, 'p');
  // The empty header block is ten bytes long, so the first store below covers it, the payload's
  // ten-byte block header and 4000 of the 9000 payload bytes.
  std::string wire = oracle_block("") + oracle_block(payload);
  krel_proto_framer receiver;
  store(receiver, wire.substr(0, 10 + 10 + 4000));
  // Asking again and again must not lose the header that has already arrived; the later success
  // depends on it still being paired with this payload.
  for (int i = 0; i < 3; i++) EXPECT_EQ(receiver.rx_get_block_available(), 0);
  store(receiver, wire.substr(10 + 10 + 4000));
  EXPECT_EQ(receiver.rx_get_block_available(), 1);
  krel_proto_framer_frameinfo *header = nullptr;
  unsigned char *data = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(receiver.rx_get_frame(&header, &data, &length), 1);
  // Takes ownership before the checks. The raw pointer is passed to rx_get_frame() again at the
  // end, and whatever that call does to it, the first header is still deleted.
  std::unique_ptr<krel_proto_framer_frameinfo> owned(header);
  // An empty header block is a header with every field at its default.
  EXPECT_EQ(header->message_type(), krel_rpc::RPC_MESSAGE_TYPE_BOGUS);
  EXPECT_EQ(header->owner(), krel_rpc::OWNER_NONE);
  EXPECT_EQ(header->proto_name(), "");
  EXPECT_EQ(length, 9000u);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(data), length), payload);
  std::free(data);
  EXPECT_EQ(receiver.rx_get_frame(&header, &data, &length), 0);
}

TEST(proto_framer, unknown_header_fields_reach_the_caller) {
  // 0xC2 0x0C is the tag of field 200 as a string: 0x42 + 12 * 128 = 1602, and 1602 / 8 = 200 with
  // wire type 2. It stands between field 1 and field 20, and field 20 carries 9, which the test
  // reads back as a plain number.
  std::string header_bytes = bytes({0x0A, 1, 'x', 0xC2, 0x0C, 2, 'h', 'i', 0xA0, 0x01, 0x09});
  krel_proto_framer receiver;
  store(receiver, oracle_block(header_bytes) + oracle_block("p"));
  krel_proto_framer_frameinfo *header = nullptr;
  unsigned char *payload = nullptr;
  ASSERT_EQ(receiver.rx_get_frame(&header, &payload, nullptr), 1);
  std::unique_ptr<krel_proto_framer_frameinfo> owned(header);
  std::free(payload);
  EXPECT_EQ(static_cast<int>(header->message_type()), 9);
  // Known fields are written first and unknown ones after them, so field 200 moves behind field
  // 20. Its bytes survive, but their place in the header does not.
  EXPECT_EQ(hex_lower(header->SerializeAsString()),
            hex_lower(bytes({0x0A, 1, 'x', 0xA0, 0x01, 0x09, 0xC2, 0x0C, 2, 'h', 'i'})));
  // A null header pointer deletes the header; the payload still comes.
  store(receiver, oracle_block(header_bytes) + oracle_block("q"));
  ASSERT_EQ(receiver.rx_get_frame(nullptr, &payload, nullptr), 1);
  EXPECT_EQ(payload[0], 'q');
  std::free(payload);
}

// A header block that is not a frame header ends the receive side with "proto parse
// failed"; the frames after it never come out.
TEST(proto_framer, bad_header_block_fails_the_layer) {
  struct bad_case {
    const char *what;
    std::string header;
  };
  // Each header breaks protobuf parsing in its own way: 0x80 promises another varint byte that is
  // not there; 0x20 announces 32 bytes where one follows; 0xC0 0x80 is an overlong form that UTF-8
  // forbids; tag 0x00 names field 0, which is illegal.
  const bad_case cases[] = {
      {"cut-off varint", bytes({0xA0, 0x01, 0x80})},
      {"string past the block", bytes({0x0A, 0x20, 'a'})},
      {"invalid UTF-8 in the service name", bytes({0x52, 2, 0xC0, 0x80})},
      {"field number 0", bytes({0x00, 0x01})},
  };
  for (const bad_case &c : cases) {
    report_recorder reports;
    krel_proto_framer receiver;
    std::string good = oracle_block(packet_header("a.b", "c").SerializeAsString()) + oracle_block("d");
    // oracle_block() gives the broken header correct checksums, so the block layer accepts it and
    // the failure can come from the parse alone. The good frame behind it shows that the receiver
    // does not skip ahead to the next frame.
    store(receiver, oracle_block(c.header) + oracle_block("payload") + good);
    EXPECT_EQ(receiver.rx_get_block_available(), 0) << c.what;
    EXPECT_STREQ(receiver.get_failure_reason(), "proto parse failed") << c.what;
    EXPECT_EQ(reports.count_text("Error in krel_proto_framer::rx_get_block_available(), proto parse failed"), 1u)
        << c.what;
    EXPECT_EQ(reports.reports().back().level, krel_log_perr);
    EXPECT_EQ(reports.reports().back().facility, 201);
    unsigned char *payload = nullptr;
    EXPECT_EQ(receiver.rx_get_frame(nullptr, &payload, nullptr), 0);
    EXPECT_EQ(payload, nullptr);
    // Sending is not affected by a failed receive side.
    EXPECT_EQ(send(receiver, packet_header("a.b", "c"), "x"), 1);
    // Reset clears both directions: the frame queued just above is dropped along with the failure
    // and the unread bytes. The same good frame then comes out once, from the new store.
    receiver.reset();
    EXPECT_EQ(receiver.get_failure_reason(), nullptr);
    EXPECT_EQ(receiver.tx_has_data(), 0);
    store(receiver, good);
    EXPECT_EQ(take_frames(receiver).size(), 1u) << c.what;
  }
}

// A damaged block below turns into the frame layer's failure text at once, whether
// the damage is in a header block or a payload block.
TEST(proto_framer, block_failure_becomes_the_failure_text) {
  std::string header = oracle_block(packet_header("a.b", "c").SerializeAsString());
  std::string payload = oracle_block("payload");
  std::string bad_header = header;
  // Byte 9 belongs to the block header's own check, so this damage shows as soon as ten bytes are
  // in, during the store.
  bad_header[9] ^= 1;
  std::string bad_payload = payload;
  // Byte 12 is the third data byte, turning "payload" into "paxload". The block header stays
  // valid, so the damage shows when the data checksum is compared.
  bad_payload[12] ^= 1;
  {
    report_recorder reports;
    krel_proto_framer receiver;
    store(receiver, bad_header + payload);
    EXPECT_STREQ(receiver.get_failure_reason(), "receive data corruption");
    EXPECT_EQ(reports.count_text("Error in krel_proto_framer::rx_store_framed_bytes(), lower layer failed - receive "
                                 "data corruption"),
              1u);
    EXPECT_EQ(receiver.rx_get_block_available(), 0);
    // Later stores neither repeat the reason in the failure text nor report again.
    for (int i = 0; i < 3; i++) EXPECT_EQ(store(receiver, header + payload), header.size() + payload.size());
    EXPECT_STREQ(receiver.get_failure_reason(), "receive data corruption");
    EXPECT_EQ(reports.count_containing("lower layer failed"), 1u);
  }
  {
    // The payload's data check fails only when the frame is asked for.
    report_recorder reports;
    krel_proto_framer receiver;
    store(receiver, header + bad_payload);
    EXPECT_EQ(receiver.get_failure_reason(), nullptr);
    EXPECT_EQ(receiver.rx_get_block_available(), 0);
    EXPECT_STREQ(receiver.get_failure_reason(), "block unframer failure 2 - receive data corruption");
    EXPECT_EQ(reports.count_text("Error in krel_proto_framer::rx_get_block_available() 2, block unframer failure 2 - "
                                 "receive data corruption"),
              1u);
  }
}

TEST(proto_framer, size_limits_on_send) {
  krel_proto_framer framer;
  krel_proto_framer_frameinfo header = packet_header("a.b", "c");
  std::string payload(4000001, 'z');
  {
    report_recorder reports;
    EXPECT_EQ(framer.tx_send_block(&header, payload.data(), 4000001), 0);
    EXPECT_EQ(reports.count_text("Error in krel_proto_framer::tx_send_block(), data frame size 4000001 is too large."),
              1u);
    // A refused frame must leave nothing queued. Had the header block gone out alone, the peer
    // would take the next block as its payload and pair every later block wrongly.
    EXPECT_EQ(framer.tx_has_data(), 0);
  }
  {
    krel_proto_framer_frameinfo huge;
    // The name alone is within the limit, but its tag takes one byte and its length a four-byte
    // varint, so the serialised header comes to 4000005 bytes.
    huge.set_proto_name(std::string(4000000, 'n'));
    report_recorder reports;
    EXPECT_EQ(framer.tx_send_block(&huge, "x", 1), 0);
    EXPECT_EQ(reports.count_text("Error in krel_proto_framer::tx_send_block(), proto frame size 4000005 is too large."),
              1u);
    EXPECT_EQ(framer.tx_has_data(), 0);
  }
  {
    report_recorder reports;
    EXPECT_EQ(framer.tx_send_block(nullptr, "x", 1), 0);
    EXPECT_EQ(reports.count(), 1u);
    EXPECT_EQ(reports.reports()[0].level, krel_log_sanity);
    EXPECT_EQ(framer.tx_has_data(), 0);
  }
  ASSERT_EQ(framer.tx_send_block(&header, payload.data(), 4000000), 1);
  std::string wire = drain_tx(framer);
  krel_proto_framer receiver;
  // The wire is 10 + 11 + 10 + 4000000 = 4000031 bytes, more than the 4000000 the block framer
  // accepts in one store, so it has to be fed in pieces.
  for (size_t at = 0; at < wire.size(); at += 262144) store(receiver, wire.substr(at, 262144));
  std::vector<frame> got = take_frames(receiver);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].payload.size(), 4000000u);
  EXPECT_EQ(got[0].payload, payload.substr(0, 4000000));
}

// A header block that announces more than a block may hold fails at once; so does a
// payload block.
TEST(proto_framer, over_long_blocks_fail) {
  std::string header = oracle_block(packet_header("a.b", "c").SerializeAsString());
  // The two streams put the over-long length first where a header block belongs, then where a
  // payload block belongs. 0xFFFFFF is the largest length three bytes can hold. No data follows,
  // so the announced length alone must cause the failure.
  for (const std::string &stream : {oracle_block_header(4000001, 0), header + oracle_block_header(0xFFFFFF, 0)}) {
    report_recorder reports;
    krel_proto_framer receiver;
    store(receiver, stream);
    EXPECT_EQ(receiver.rx_get_block_available(), 0);
    EXPECT_NE(receiver.get_failure_reason(), nullptr);
    // Searches for the reason instead of comparing the whole text, because the frame layer may put
    // a prefix of its own before the block layer's reason.
    EXPECT_NE(std::string(receiver.get_failure_reason()).find("receive data corruption"), std::string::npos);
    EXPECT_EQ(reports.count_containing("exceeds hardcoded max of 4000000."), 1u);
  }
}

TEST(proto_framer, null_payload_pointer_is_refused) {
  krel_proto_framer receiver;
  store(receiver, oracle_block("") + oracle_block(""));
  report_recorder reports;
  krel_proto_framer_frameinfo *header = nullptr;
  // Unlike a null header pointer, a null payload pointer makes the call fail. The refusal has to
  // come before anything is handed over, so the header pointer stays null and the frame remains
  // queued.
  EXPECT_EQ(receiver.rx_get_frame(&header, nullptr, nullptr), 0);
  EXPECT_EQ(reports.count(), 1u);
  EXPECT_EQ(header, nullptr);
  // The frame is still there for a proper call.
  EXPECT_EQ(take_frames(receiver).size(), 1u);
}

}  // namespace
