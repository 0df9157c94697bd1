// The wire form of the RPC layer's messages: exact bytes of known frames, one tag per
// field, open enumerations, unknown fields and UTF-8 checks, and protoc as an outside
// encoder and decoder of the same schemas.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "krel_rpc/krel_proto_framer_frameinfo.pb.h"
#include "krel_rpc/krel_rpc_channel_auth.pb.h"
#include "krel_rpc/krel_rpc_keepalive.pb.h"
#include "support/wire_bytes.h"

namespace {

using krel_rpc::krel_proto_framer_frameinfo;
using krel_rpc::krel_rpc_channel_auth;
using krel_server_rpc::keepalive_info;

// Each string field is a tag, a length and the text: 2 + 26 and 2 + 10 bytes. The message type
// takes 3, since field 20 needs a two-byte tag (20 << 3 = 160, written A0 01). Together that makes
// 43.
TEST(frame_header_message, packet_header_is_the_known_43_bytes) {
  krel_proto_framer_frameinfo header;
  header.set_proto_name("krel_client_rpc.text_block");
  header.set_rpc_service_name("text_block");
  header.set_message_type(krel_rpc::RPC_MESSAGE_TYPE_PACKET);
  std::string wire = header.SerializeAsString();
  std::string expected = bytes({0x0A, 0x1A}) + "krel_client_rpc.text_block" + bytes({0x52, 0x0A}) + "text_block" +
                         bytes({0xA0, 0x01, 0x01});
  ASSERT_EQ(expected.size(), 43u);
  EXPECT_EQ(hex(wire), hex(expected));
  EXPECT_EQ(header.ByteSizeLong(), 43u);
  EXPECT_EQ(header.GetTypeName(), "krel_rpc.krel_proto_framer_frameinfo");
}

// The type name takes 2 + 30 bytes and the owner, field 99, takes 3, so 35 in all. The message
// type is not set, and a default value leaves no bytes.
TEST(frame_header_message, authentication_header_is_the_known_35_bytes) {
  krel_proto_framer_frameinfo header;
  header.set_proto_name(krel_rpc_channel_auth().GetTypeName());
  header.set_owner(krel_rpc::OWNER_AUTH);
  std::string expected = bytes({0x0A, 0x1E}) + "krel_rpc.krel_rpc_channel_auth" + bytes({0x98, 0x06, 0x01});
  ASSERT_EQ(expected.size(), 35u);
  EXPECT_EQ(hex(header.SerializeAsString()), hex(expected));
}

// Each field alone gives its tag; all together come out in ascending field order.
TEST(frame_header_message, each_field_has_its_tag_and_order) {
  // A setter for one field and the exact bytes that field alone must give.
  struct field_case {
    void (*set)(krel_proto_framer_frameinfo &);
    std::string wire;
  };
  // Rows must stay in ascending field order, because their bytes joined in this order are the
  // expected form of the full message. Two-byte values are varints with the low seven bits first:
  // 300 is AC 02, or 44 + 2 * 128, and 15000 is 98 75, or 24 + 117 * 128.
  const std::vector<field_case> cases = {
      {[](krel_proto_framer_frameinfo &h) { h.set_proto_name("a"); }, bytes({0x0A, 1, 'a'})},
      {[](krel_proto_framer_frameinfo &h) { h.set_aux_int_2(1); }, bytes({0x10, 1})},
      {[](krel_proto_framer_frameinfo &h) { h.set_rpc_service_name("b"); }, bytes({0x52, 1, 'b'})},
      {[](krel_proto_framer_frameinfo &h) { h.set_aux_int_11(1); }, bytes({0x58, 1})},
      {[](krel_proto_framer_frameinfo &h) {
         h.set_message_type(krel_rpc::RPC_MESSAGE_TYPE_TRANSACTION_ERROR_RESPONSE);
       },
       bytes({0xA0, 0x01, 4})},
      {[](krel_proto_framer_frameinfo &h) { h.set_transaction_id(300); }, bytes({0xF0, 0x01, 0xAC, 0x02})},
      {[](krel_proto_framer_frameinfo &h) { h.set_timeout_ms(15000); }, bytes({0xF8, 0x01, 0x98, 0x75})},
      {[](krel_proto_framer_frameinfo &h) { h.set_failure_type(krel_rpc::RPC_FAILURE_TYPE_OVERLOADED); },
       bytes({0xD0, 0x05, 71})},
      {[](krel_proto_framer_frameinfo &h) { h.set_failure_message("c"); }, bytes({0xDA, 0x05, 1, 'c'})},
      {[](krel_proto_framer_frameinfo &h) { h.set_owner(krel_rpc::OWNER_AUTH); }, bytes({0x98, 0x06, 1})},
  };
  krel_proto_framer_frameinfo all;
  std::string all_wire;
  // Set in reverse so that the order on the wire cannot come from the order of setting.
  for (auto it = cases.rbegin(); it != cases.rend(); ++it) it->set(all);
  for (const field_case &c : cases) {
    krel_proto_framer_frameinfo one;
    c.set(one);
    EXPECT_EQ(hex(one.SerializeAsString()), hex(c.wire));
    all_wire += c.wire;
  }
  EXPECT_EQ(hex(all.SerializeAsString()), hex(all_wire));
  // With no field set, nothing is written.
  krel_proto_framer_frameinfo empty;
  EXPECT_EQ(empty.SerializeAsString(), "");
}

// A negative int32 is extended to 64 bits before it is written, so -1 takes ten bytes after its
// two-byte tag.
TEST(frame_header_message, negative_and_out_of_table_values) {
  krel_proto_framer_frameinfo header;
  header.set_timeout_ms(-1);
  EXPECT_EQ(hex(header.SerializeAsString()), "F8 01 FF FF FF FF FF FF FF FF FF 01");

  // An enumeration number outside the table survives a parse and is written back.
  std::string wire = bytes({0xA0, 0x01, 9, 0xD0, 0x05, 5});
  // The bytes above set message_type to 9 and failure_type to 5, neither of which has a name. Open
  // enumerations keep such numbers, so a frame from a peer with a longer table is not spoiled by
  // reading and writing it.
  krel_proto_framer_frameinfo parsed;
  ASSERT_TRUE(parsed.ParseFromString(wire));
  EXPECT_EQ(static_cast<int>(parsed.message_type()), 9);
  EXPECT_EQ(static_cast<int>(parsed.failure_type()), 5);
  EXPECT_EQ(parsed.SerializeAsString(), wire);

  EXPECT_TRUE(krel_rpc::rpc_message_type_IsValid(4));
  EXPECT_FALSE(krel_rpc::rpc_message_type_IsValid(5));
  // The failure codes have gaps: 5 is not one of them, while 54 is. A number without a name gives
  // an empty string below, here for 31.
  EXPECT_FALSE(krel_rpc::rpc_failure_type_IsValid(5));
  EXPECT_TRUE(krel_rpc::rpc_failure_type_IsValid(54));
  EXPECT_EQ(krel_rpc::rpc_failure_type_Name(krel_rpc::RPC_FAILURE_TYPE_TIMEOUT), "RPC_FAILURE_TYPE_TIMEOUT");
  EXPECT_EQ(krel_rpc::rpc_failure_type_Name(static_cast<krel_rpc::rpc_failure_type>(31)), "");
  krel_rpc::frame_owner owner;
  EXPECT_TRUE(krel_rpc::frame_owner_Parse("OWNER_AUTH", &owner));
  EXPECT_EQ(owner, krel_rpc::OWNER_AUTH);
  // Names are matched exactly, including letter case.
  EXPECT_FALSE(krel_rpc::frame_owner_Parse("owner_auth", &owner));
}

// Fields that the schema does not know survive a parse and are written after the known ones, in
// the order in which they arrived.
TEST(frame_header_message, unknown_fields_are_kept_after_the_known_ones) {
  // Field 5 (varint 7) before field 1, field 200 (length-delimited) after it.
  std::string wire = bytes({0x28, 7, 0x0A, 1, 'x', 0xC2, 0x0C, 2, 'h', 'i'});
  krel_proto_framer_frameinfo parsed;
  ASSERT_TRUE(parsed.ParseFromString(wire));
  EXPECT_EQ(parsed.proto_name(), "x");
  // Field 5 came first but is now behind field 1; field 200 still follows field 5.
  EXPECT_EQ(hex(parsed.SerializeAsString()), hex(bytes({0x0A, 1, 'x', 0x28, 7, 0xC2, 0x0C, 2, 'h', 'i'})));

  // Field 1 with the varint wire type is unknown too.
  keepalive_info ping;
  // 0x0D is field 1 with wire type 5, four fixed bytes, while rtt_ms is a varint. Those bytes are
  // therefore kept as unknown, and the 08 05 after them sets rtt_ms to 5.
  ASSERT_TRUE(ping.ParseFromString(bytes({0x0D, 1, 2, 3, 4, 0x08, 5})));
  EXPECT_EQ(ping.rtt_ms(), 5);
  EXPECT_EQ(hex(ping.SerializeAsString()), "08 05 0D 01 02 03 04");
}

// Each input breaks one rule of the format, so the whole parse must fail. 0xC3 opens a two-byte
// character that 0x28 cannot complete, 0xFF never occurs in UTF-8, and 0x80 cannot start a
// character.
TEST(frame_header_message, bad_input_fails_to_parse) {
  struct bad_case {
    const char *what;
    std::string wire;
  };
  const bad_case cases[] = {
      {"cut-off varint", bytes({0xA0, 0x01, 0x80})},
      {"string longer than the block", bytes({0x0A, 5, 'a'})},
      {"invalid UTF-8 in proto_name", bytes({0x0A, 2, 0xC3, 0x28})},
      {"invalid UTF-8 in rpc_service_name", bytes({0x52, 1, 0xFF})},
      {"invalid UTF-8 in failure_message", bytes({0xDA, 0x05, 1, 0x80})},
      {"field number 0", bytes({0x00, 1})},
      {"end-group tag without a group", bytes({0x0C})},
  };
  for (const bad_case &c : cases) {
    krel_proto_framer_frameinfo header;
    EXPECT_FALSE(header.ParseFromString(c.wire)) << c.what;
  }
  krel_rpc_channel_auth auth;
  EXPECT_FALSE(auth.ParseFromString(bytes({0x52, 1, 0xFF}))) << "client_nonce";
  EXPECT_FALSE(auth.ParseFromString(bytes({0xB2, 0x01, 1, 0xFF}))) << "server_public_key";
  // The same field as in the client_nonce check, now with a complete two-byte character, shows
  // that the bytes above were refused for their content and not for being outside ASCII.
  EXPECT_TRUE(auth.ParseFromString(bytes({0x52, 2, 0xC3, 0xA9}))) << "valid two-byte UTF-8";
}

// The fields are set from the highest number to the lowest, and must still be written in ascending
// order. Client values are capital letters and server values small ones, so two fields swapped
// between the sides would show in the bytes.
TEST(frame_header_message, authentication_message_tags) {
  krel_rpc_channel_auth auth;
  auth.set_connect_status(krel_rpc::CONNECT_FAIL);
  auth.set_server_fail_string("f");
  auth.set_server_public_key("k");
  auth.set_server_hash("h");
  auth.set_server_nonce("n");
  auth.set_client_public_key("K");
  auth.set_client_hash("H");
  auth.set_client_nonce("N");
  auth.set_message_type(krel_rpc::MESSAGE_TYPE_ABORT);
  std::string expected = bytes({0x08, 5,    0x52, 1,   'N',  0x5A, 1, 'H', 0x62, 1,    'K', 0xA2, 0x01, 1, 'n',
                                0xAA, 0x01, 1,    'h', 0xB2, 0x01, 1, 'k', 0xF0, 0x01, 2,   0xFA, 0x01, 1, 'f'});
  EXPECT_EQ(hex(auth.SerializeAsString()), hex(expected));
  EXPECT_EQ(auth.GetTypeName(), "krel_rpc.krel_rpc_channel_auth");
  EXPECT_EQ(auth.GetTypeName().size(), 30u);
  // The message types end at 5, the ABORT written above, and the connect states at 2,
  // CONNECT_FAIL.
  EXPECT_TRUE(krel_rpc::auth_message_type_IsValid(5));
  EXPECT_FALSE(krel_rpc::auth_message_type_IsValid(6));
  EXPECT_FALSE(krel_rpc::auth_connect_status_IsValid(3));
}

// A fresh message is empty on the wire, 42 fits in one byte (2A), and -2 takes the full ten bytes
// after the tag.
TEST(frame_header_message, keepalive_message) {
  keepalive_info ping;
  EXPECT_EQ(ping.GetTypeName(), "krel_server_rpc.keepalive_info");
  EXPECT_EQ(ping.SerializeAsString(), "");
  ping.set_rtt_ms(42);
  EXPECT_EQ(hex(ping.SerializeAsString()), "08 2A");
  ping.set_rtt_ms(-2);
  EXPECT_EQ(hex(ping.SerializeAsString()), "08 FE FF FF FF FF FF FF FF FF 01");
}

// protoc reads the same schema files: its encoding of a text form must equal ours,
// and it must decode ours back to the same fields.
TEST(frame_header_message, protoc_agrees) {
  // Used both as protoc's input and as the output expected from it, so it must keep the form
  // protoc prints: one field a line, in field order, enumerations by name. The transaction id is
  // the largest uint32 and the timeout is negative, to cover the ends where encoders might differ.
  const std::string text =
      "proto_name: \"krel_client_rpc.text_block\"\n"
      "rpc_service_name: \"text_block\"\n"
      "message_type: RPC_MESSAGE_TYPE_TRANSACTION_REQUEST\n"
      "transaction_id: 4294967295\n"
      "timeout_ms: -15000\n"
      "failure_type: RPC_FAILURE_TYPE_APP_ERROR\n"
      "failure_message: \"x\"\n"
      "owner: OWNER_AUTH\n";
  program_result encoded =
      protoc("encode", "krel_rpc.krel_proto_framer_frameinfo", "krel_rpc/krel_proto_framer_frameinfo.proto", text);
  // Stops the test if protoc did not succeed, and shows what it printed; the comparisons below
  // would mean nothing then.
  ASSERT_EQ(encoded.status, 0) << encoded.output;
  krel_proto_framer_frameinfo header;
  header.set_proto_name("krel_client_rpc.text_block");
  header.set_rpc_service_name("text_block");
  header.set_message_type(krel_rpc::RPC_MESSAGE_TYPE_TRANSACTION_REQUEST);
  header.set_transaction_id(4294967295u);
  header.set_timeout_ms(-15000);
  header.set_failure_type(krel_rpc::RPC_FAILURE_TYPE_APP_ERROR);
  header.set_failure_message("x");
  header.set_owner(krel_rpc::OWNER_AUTH);
  EXPECT_EQ(hex(encoded.output), hex(header.SerializeAsString()));

  // The opposite direction: protoc reads the bytes this program wrote and must give the same text
  // back.
  program_result decoded = protoc("decode", "krel_rpc.krel_proto_framer_frameinfo",
                                  "krel_rpc/krel_proto_framer_frameinfo.proto", header.SerializeAsString());
  ASSERT_EQ(decoded.status, 0) << decoded.output;
  EXPECT_EQ(decoded.output, text);

  program_result auth = protoc("encode", "krel_rpc.krel_rpc_channel_auth", "krel_rpc/krel_rpc_channel_auth.proto",
                               "message_type: SERVER_RESPONSE\nconnect_status: CONNECT_SUCCESS\n");
  ASSERT_EQ(auth.status, 0) << auth.output;
  // Message type 4 in field 1, then connect status 1 in field 30, whose tag is F0 01.
  EXPECT_EQ(hex(auth.output), "08 04 F0 01 01");

  program_result ping =
      protoc("encode", "krel_server_rpc.keepalive_info", "krel_rpc/krel_rpc_keepalive.proto", "rtt_ms: 1000\n");
  ASSERT_EQ(ping.status, 0) << ping.output;
  // 1000 is 104 + 7 * 128, so the varint is E8 07.
  EXPECT_EQ(hex(ping.output), "08 E8 07");
}

}  // namespace
