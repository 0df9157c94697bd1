// The music message: its known bytes, the open operation enumeration with its gaps, and
// the three generated helpers of the enumeration (validity, name, parse by name).
#include <gtest/gtest.h>

#include <string>

#include "client/krel_soundpack_rpc.pb.h"
#include "message_wire.h"

namespace {

using krel_soundpack_rpc::music_playout_data;
using krel_soundpack_rpc::music_playout_op;

// The setters run in a different order from the bytes, because fields are written by field number.
// 0A 03 is field 1 with three bytes, "bgm"; 10 0A is field 2 with the operation 10; 52 01 is field
// 10 with one byte, "x".
TEST(music_message, start_playout_is_the_known_ten_bytes) {
  music_playout_data message;
  message.set_filename("x");
  message.set_op(krel_soundpack_rpc::SOFT_START_PLAYOUT);
  message.set_channel_name("bgm");
  EXPECT_EQ(hex(message.SerializeAsString()), "0A 03 62 67 6D 10 0A 52 01 78");
  EXPECT_EQ(message.GetTypeName(), "krel_soundpack_rpc.music_playout_data");
}

// Every value of the table, by name and number, and the numbers between the groups.
TEST(music_message, operation_values_and_names) {
  struct op_case {
    int value;
    const char *name;
  };
  const op_case table[] = {
      {0, "INVALID"},         {1, "CHANNEL_CREATE"},      {2, "CHANNEL_DELETE"},
      {3, "CONFIGURE"},       {4, "SET_FADEIN"},          {5, "SET_FADEOUT"},
      {6, "SET_LOOP"},        {10, "SOFT_START_PLAYOUT"}, {11, "HARD_START_PLAYOUT"},
      {15, "SOFT_SUSPEND"},   {16, "HARD_SUSPEND"},       {20, "SOFT_UNSUSPEND"},
      {21, "HARD_UNSUSPEND"}, {25, "SOFT_STOP"},          {26, "HARD_STOP"},
  };
  int named = 0;
  // The range passes both ends of the table, so it covers negative numbers, the gaps such as 7 to
  // 9, and the numbers after 26. A null row marks a number without a name, for which the name
  // helper must return an empty string.
  for (int value = -2; value <= 40; ++value) {
    const op_case *row = nullptr;
    for (const op_case &c : table) {
      if (c.value == value) row = &c;
    }
    EXPECT_EQ(krel_soundpack_rpc::music_playout_op_IsValid(value), row != nullptr) << value;
    EXPECT_EQ(krel_soundpack_rpc::music_playout_op_Name(static_cast<music_playout_op>(value)), row ? row->name : "")
        << value;
    if (!row) continue;
    ++named;
    music_playout_op parsed = krel_soundpack_rpc::INVALID;
    EXPECT_TRUE(krel_soundpack_rpc::music_playout_op_Parse(row->name, &parsed));
    EXPECT_EQ(parsed, value);
  }
  // Fails if a row is added or removed without changing this count, or if two rows share a number,
  // since the loop counts each number once.
  EXPECT_EQ(named, 15);
  // Starting from a value other than the default shows that a failed parse leaves the output
  // alone. Names must match exactly: lower case, a trailing blank and an empty name are refused.
  music_playout_op parsed = krel_soundpack_rpc::SET_LOOP;
  EXPECT_FALSE(krel_soundpack_rpc::music_playout_op_Parse("hard_stop", &parsed));
  EXPECT_FALSE(krel_soundpack_rpc::music_playout_op_Parse("HARD_STOP ", &parsed));
  EXPECT_FALSE(krel_soundpack_rpc::music_playout_op_Parse("", &parsed));
  EXPECT_EQ(parsed, krel_soundpack_rpc::SET_LOOP);
}

// The enumeration is open: a number outside the table is kept and written back, as is
// a negative one (ten bytes).
TEST(music_message, operation_outside_the_table_is_kept) {
  // In the second case E8 07 carries 0x68 + 7 * 128 = 104 + 896 = 1000. In the third, -2 is
  // sign-extended to 64 bits before encoding, which is why it takes ten bytes after the tag 10.
  const struct {
    std::string wire;
    int op;
  } cases[] = {
      {field(0x0A, "bgm") + bytes({0x10, 7}), 7},
      {field(0x0A, "bgm") + bytes({0x10, 0xE8, 0x07}), 1000},
      {bytes({0x10, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}), -2},
  };
  for (const auto &c : cases) {
    music_playout_data message;
    ASSERT_TRUE(message.ParseFromString(c.wire)) << hex(c.wire);
    EXPECT_EQ(static_cast<int>(message.op()), c.op);
    EXPECT_FALSE(krel_soundpack_rpc::music_playout_op_IsValid(message.op()));
    EXPECT_EQ(hex(message.SerializeAsString()), hex(c.wire));
  }
  // A missing operation reads as the default, number 0, which is INVALID.
  music_playout_data without_op;
  ASSERT_TRUE(without_op.ParseFromString(field(0x0A, "bgm")));
  EXPECT_EQ(without_op.op(), krel_soundpack_rpc::INVALID);
}

// Checks the schema through protoc as well as the generated class. HARD_STOP is 26, so it encodes
// as 10 1A. The number 7 has no name, so the decoder prints the number itself.
TEST(music_message, protoc_knows_the_operation_names) {
  program_result encoded = protoc("encode", "krel_soundpack_rpc.music_playout_data", "client/krel_soundpack_rpc.proto",
                                  "channel_name: \"bgm\"\nop: HARD_STOP\n");
  ASSERT_EQ(encoded.status, 0) << encoded.output;
  EXPECT_EQ(hex(encoded.output), "0A 03 62 67 6D 10 1A");
  music_playout_data message;
  message.set_op(static_cast<music_playout_op>(7));
  program_result decoded = protoc("decode", "krel_soundpack_rpc.music_playout_data", "client/krel_soundpack_rpc.proto",
                                  message.SerializeAsString());
  ASSERT_EQ(decoded.status, 0) << decoded.output;
  EXPECT_EQ(decoded.output, "op: 7\n");
}

}  // namespace
