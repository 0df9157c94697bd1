// The wire form of the game's messages: every class with every field set gives known
// bytes, parses back to the same message, and protoc (reading the same schemas) encodes
// the same bytes and decodes ours to the same fields; then the proto3 rules a second
// implementation must share: defaults left out, ten-byte negatives, last value wins,
// lists packed or single, unknown fields kept, UTF-8 checks per string field, and
// damaged input refused.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/krel_soundpack_rpc.pb.h"
#include "client/wendle_rpc_messages.pb.h"
#include "krel_mud/client_interface/kci_rpc_base.pb.h"
#include "krel_mud/client_interface/kci_rpc_socket_generic.pb.h"
#include "message_wire.h"

namespace {

using google::protobuf::MessageLite;

// One shared table, message_cases(), pairs a factory for a filled message with the bytes and the
// text expected of it. Several tests loop over that table: one exercises the generated classes
// alone, one runs protoc in both directions, and others reuse the factories to get messages that
// already hold data before an empty or damaged payload is parsed into them. The remaining tests
// put small payloads together from bytes(), field() and negative_field() and compare results
// through hex(). The table is built once and only read afterwards, so the tests can run in any
// order. The paths here name the schemas handed to protoc.
const char base_schema[] = "krel_mud/client_interface/kci_rpc_base.proto";
const char generic_schema[] = "krel_mud/client_interface/kci_rpc_socket_generic.proto";
const char wendle_schema[] = "client/wendle_rpc_messages.proto";
const char music_schema[] = "client/krel_soundpack_rpc.proto";

// A field holding a small negative int32: the tag byte, then its ten-byte varint, whose
// first byte carries the low seven bits (0xFF for -1, 0xFB for -5).
std::string negative_field(int tag, int first) {
  // The value is sign-extended to 64 bits before encoding, so seven-bit groups two to nine are all
  // ones and the tenth byte holds the one bit left. Changing only the first byte therefore covers
  // -128 to -1: for -5 the low seven bits are 0x7B, and the continuation bit makes that 0xFB.
  return bytes({tag, first, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01});
}

// One row of the table. Both wire and text list the fields by ascending field number, whatever
// order the factory sets them in, because serializing and protoc's printing both follow the
// number.
struct message_case {
  std::string type_name;
  const char *schema;
  // A plain function pointer, so the lambdas in the table can capture nothing. Each call hands the
  // caller a new message to own and change.
  std::unique_ptr<MessageLite> (*make)();  // every field set
  std::string wire;                        // its bytes
  std::string text;                        // protoc's text form of it
};

// The rows are built on the first call and live until the program ends, so the returned reference
// stays valid. The decode_raw test picks rows by position, so a row inserted anywhere but at the
// end shifts its indexes.
const std::vector<message_case> &message_cases() {
  static const std::vector<message_case> cases = {
      {"krel_client_rpc.text_block", generic_schema,
       []() -> std::unique_ptr<MessageLite> {
         auto m = std::make_unique<krel_client_rpc::text_block>();
         // 0xFF can never occur in UTF-8, so this row works only because text is a bytes field.
         // protoc prints that byte as the octal escape \377.
         m->set_text(std::string("look\xFF\n"));
         m->set_extra_info("x");
         return m;
       },
       field(0x0A, "look\xFF\n") + field(0x12, "x"), "text: \"look\\377\\n\"\nextra_info: \"x\"\n"},
      {"krel_client_rpc.version_info", generic_schema,
       []() -> std::unique_ptr<MessageLite> {
         auto m = std::make_unique<krel_client_rpc::version_info>();
         m->set_client_version("1.105-g64-rc1");
         m->set_client_uuid("u-1");
         m->set_client_protocol("Wendle");
         return m;
       },
       field(0x0A, "1.105-g64-rc1") + field(0x12, "u-1") + field(0x1A, "Wendle"),
       "client_version: \"1.105-g64-rc1\"\nclient_uuid: \"u-1\"\nclient_protocol: \"Wendle\"\n"},
      {"krel_client_rpc.generic_kv_event", base_schema,
       []() -> std::unique_ptr<MessageLite> {
         auto m = std::make_unique<krel_client_rpc::generic_kv_event>();
         m->set_key("login");
         m->set_kvalue("v");
         // A negative number makes this row cover the ten-byte form, under tag 0x18 (field 3,
         // varint).
         m->set_ivalue(-1);
         return m;
       },
       field(0x0A, "login") + field(0x12, "v") + negative_field(0x18, 0xFF),
       "key: \"login\"\nkvalue: \"v\"\nivalue: -1\n"},
      {"krel_client_rpc.audio_playout_data", base_schema,
       []() -> std::unique_ptr<MessageLite> {
         auto m = std::make_unique<krel_client_rpc::audio_playout_data>();
         m->set_short_clip_filename("door");
         return m;
       },
       field(0x0A, "door"), "short_clip_filename: \"door\"\n"},
      {"krel_client_rpc.channel_send_data", base_schema,
       []() -> std::unique_ptr<MessageLite> {
         auto m = std::make_unique<krel_client_rpc::channel_send_data>();
         m->set_channel_name("gossip");
         m->set_sent_message("hi");
         return m;
       },
       field(0x0A, "gossip") + field(0x12, "hi"), "channel_name: \"gossip\"\nsent_message: \"hi\"\n"},
      {"wendle_rpc.sky_and_time", wendle_schema,
       []() -> std::unique_ptr<MessageLite> {
         auto m = std::make_unique<wendle_rpc::sky_and_time>();
         // The fields are set from the highest number down to the lowest, while the expected bytes
         // run from field 1 to field 6, so writing in call order would fail here.
         m->set_printed_time_of_day_string("12:00");
         // 720 is 5 * 128 + 80, so it takes two bytes: 80 with the continuation bit is 0xD0, then
         // 0x05.
         m->set_time_of_day(720);
         m->set_sky_aux(7);
         m->set_overcast(1);
         m->set_sky_visible(1);
         m->set_outdoors(1);
         return m;
       },
       bytes({0x08, 1, 0x10, 1, 0x18, 1, 0x20, 7, 0x28, 0xD0, 0x05}) + field(0x32, "12:00"),
       "outdoors: 1\nsky_visible: 1\novercast: 1\nsky_aux: 7\ntime_of_day: 720\n"
       "printed_time_of_day_string: \"12:00\"\n"},
      {"wendle_rpc.popup_window", wendle_schema,
       []() -> std::unique_ptr<MessageLite> {
         auto m = std::make_unique<wendle_rpc::popup_window>();
         m->set_options("nowrap menuonly");
         m->set_command("look");
         // rows is the one negative number in this row. It needs ten bytes after its tag, while
         // columns, at 100, fits in one.
         m->set_rows(-5);
         m->set_columns(100);
         m->set_display_name("Map");
         m->set_name("map");
         return m;
       },
       field(0x0A, "map") + field(0x12, "Map") + bytes({0x18, 100}) + negative_field(0x20, 0xFB) + field(0x2A, "look") +
           field(0x32, "nowrap menuonly"),
       "name: \"map\"\ndisplay_name: \"Map\"\ncolumns: 100\nrows: -5\ncommand: \"look\"\n"
       "options: \"nowrap menuonly\"\n"},
      {"wendle_rpc.hpbar_data", wendle_schema,
       []() -> std::unique_ptr<MessageLite> {
         auto m = std::make_unique<wendle_rpc::hpbar_data>();
         // The one value here above 127, and so the one that needs two bytes: 300 is 2 * 128 + 44,
         // giving 0xAC 0x02.
         m->set_move_max(300);
         m->set_move(50);
         m->set_mana_max(40);
         m->set_mana(30);
         m->set_hp_max(20);
         m->set_hp(10);
         return m;
       },
       bytes({0x08, 10, 0x10, 20, 0x18, 30, 0x20, 40, 0x28, 50, 0x30, 0xAC, 0x02}),
       "hp: 10\nhp_max: 20\nmana: 30\nmana_max: 40\nmove: 50\nmove_max: 300\n"},
      {"wendle_rpc.enemy_hp_data", wendle_schema,
       []() -> std::unique_ptr<MessageLite> {
         auto m = std::make_unique<wendle_rpc::enemy_hp_data>();
         m->set_health_percent(55);
         m->set_enemy_name("orc");
         return m;
       },
       field(0x0A, "orc") + bytes({0x10, 55}), "enemy_name: \"orc\"\nhealth_percent: 55\n"},
      {"wendle_rpc.icon_bar_data", wendle_schema,
       []() -> std::unique_ptr<MessageLite> {
         auto m = std::make_unique<wendle_rpc::icon_bar_data>();
         m->set_icon6(6);
         m->set_icon5(5);
         m->set_icon4(4);
         m->set_icon3(3);
         m->set_icon2(2);
         m->set_icon1(1);
         return m;
       },
       bytes({0x08, 1, 0x10, 2, 0x18, 3, 0x20, 4, 0x28, 5, 0x30, 6}),
       "icon1: 1\nicon2: 2\nicon3: 3\nicon4: 4\nicon5: 5\nicon6: 6\n"},
      {"wendle_rpc.exp_to_level", wendle_schema,
       []() -> std::unique_ptr<MessageLite> {
         auto m = std::make_unique<wendle_rpc::exp_to_level>();
         // Both numbers share one packed run: tag 0x0A, a length of 4, then 500 as F4 03 (3 * 128
         // + 116) and 250 as FA 01 (1 * 128 + 122). The length counts bytes, not elements.
         m->add_progress(500);
         m->add_progress(250);
         return m;
       },
       bytes({0x0A, 0x04, 0xF4, 0x03, 0xFA, 0x01}), "progress: 500\nprogress: 250\n"},
      {"wendle_rpc.button_configuration", wendle_schema,
       []() -> std::unique_ptr<MessageLite> {
         auto m = std::make_unique<wendle_rpc::button_configuration>();
         m->set_tt_string("Look around");
         m->set_action_string("look");
         m->set_display_string("Look");
         m->set_button_number(3);
         return m;
       },
       bytes({0x08, 3}) + field(0x12, "Look") + field(0x1A, "look") + field(0x22, "Look around"),
       "button_number: 3\ndisplay_string: \"Look\"\naction_string: \"look\"\ntt_string: \"Look around\"\n"},
      {"wendle_rpc.room_terrain_metadata", wendle_schema,
       []() -> std::unique_ptr<MessageLite> {
         auto m = std::make_unique<wendle_rpc::room_terrain_metadata>();
         // 0xFFFFFF has 24 bits, so it fills three groups of seven and leaves three bits over: FF
         // FF FF 07.
         m->add_highlight_colors(0xFFFFFF);
         // A zero inside a list is still written, as 1A 01 00. Leaving out defaults applies to
         // single fields; dropping an element would change the list's size.
         m->add_shade_colors(0);
         m->add_extra_colors(2);
         // 0x112233 splits into the groups 0x33, 0x44 and 0x44, lowest first, which gives B3 C4
         // 44. With the 1 added next, the run is four bytes long.
         m->add_base_colors(0x112233);
         m->add_base_colors(1);
         return m;
       },
       bytes({0x0A, 0x04, 0xB3, 0xC4, 0x44, 0x01, 0x12, 0x01, 0x02, 0x1A, 0x01, 0x00, 0x22, 0x04, 0xFF, 0xFF, 0xFF,
              0x07}),
       "base_colors: 1122867\nbase_colors: 1\nextra_colors: 2\nshade_colors: 0\nhighlight_colors: 16777215\n"},
      {"krel_soundpack_rpc.music_playout_data", music_schema,
       []() -> std::unique_ptr<MessageLite> {
         auto m = std::make_unique<krel_soundpack_rpc::music_playout_data>();
         m->set_filename("x");
         m->set_loop(1);
         // 7200 is 56 * 128 + 32, which gives A0 38.
         m->set_fadeout(7200);
         m->set_fadein(5);
         // An enum travels as a plain varint, 10 for this name, while protoc's text form shows the
         // name itself.
         m->set_op(krel_soundpack_rpc::SOFT_START_PLAYOUT);
         // The numbering jumps from field 5 to filename at field 10, whose tag is 10 * 8 + 2 =
         // 0x52, still a single byte.
         m->set_channel_name("bgm");
         return m;
       },
       field(0x0A, "bgm") + bytes({0x10, 10, 0x18, 5, 0x20, 0xA0, 0x38, 0x28, 1}) + field(0x52, "x"),
       "channel_name: \"bgm\"\nop: SOFT_START_PLAYOUT\nfadein: 5\nfadeout: 7200\nloop: 1\nfilename: \"x\"\n"},
  };
  return cases;
}

TEST(game_messages, every_class_with_every_field_has_its_bytes_and_round_trips) {
  for (const message_case &c : message_cases()) {
    SCOPED_TRACE(c.type_name);
    std::unique_ptr<MessageLite> message = c.make();
    EXPECT_EQ(message->GetTypeName(), c.type_name);
    std::string wire = message->SerializeAsString();
    // Comparing hex strings keeps a failure readable, since the wire holds unprintable bytes.
    EXPECT_EQ(hex(wire), hex(c.wire));
    // The size is computed separately from the writing, so it gets its own check against the
    // expected length.
    EXPECT_EQ(message->ByteSizeLong(), c.wire.size());

    // New() makes an empty message of the same concrete class behind the base pointer, and the
    // unique_ptr takes ownership of it.
    std::unique_ptr<MessageLite> parsed(message->New());
    // A failed parse ends the whole test, not just this row, because the checks below would
    // compare a message that was never filled properly.
    ASSERT_TRUE(parsed->ParseFromArray(wire.data(), static_cast<int>(wire.size())));
    EXPECT_EQ(hex(parsed->SerializeAsString()), hex(c.wire));
    EXPECT_EQ(parsed->GetTypeName(), c.type_name);

    // A copy through the common base and a clear give the same bytes and nothing.
    std::unique_ptr<MessageLite> copy(message->New());
    // Both sides must be of the same concrete class, which holds because both come from New() on
    // one message. Merging into an empty message amounts to a copy.
    copy->CheckTypeAndMergeFrom(*parsed);
    EXPECT_EQ(hex(copy->SerializeAsString()), hex(c.wire));
    copy->Clear();
    EXPECT_EQ(copy->SerializeAsString(), "");
  }
}

TEST(game_messages, protoc_encodes_the_same_bytes_and_decodes_ours) {
  for (const message_case &c : message_cases()) {
    SCOPED_TRACE(c.type_name);
    std::string wire = c.make()->SerializeAsString();
    // Text goes in and bytes come out. protoc has to find the type by its full name in the given
    // schema, so a renamed type or a moved schema shows up as a non-zero status, with its output
    // printed.
    program_result encoded = protoc("encode", c.type_name, c.schema, c.text);
    ASSERT_EQ(encoded.status, 0) << encoded.output;
    EXPECT_EQ(hex(encoded.output), hex(wire));

    // The other direction starts from the bytes our class wrote, so the text must match in field
    // names, order and values, not merely in what our own parser accepts.
    program_result decoded = protoc("decode", c.type_name, c.schema, wire);
    ASSERT_EQ(decoded.status, 0) << decoded.output;
    EXPECT_EQ(decoded.output, c.text);
  }
}

// Without the schema protoc still sees our field numbers and wire types.
TEST(game_messages, protoc_decode_raw_sees_our_fields) {
  struct raw_case {
    size_t index;  // into message_cases()
    std::string raw;
  };
  // Without types, varints print as unsigned 64-bit numbers: -1 becomes 2^64 - 1 and -5 becomes
  // 2^64 - 5. The enum is just 10, and the packed list appears as its four raw bytes in octal, F4
  // 03 FA 01.
  const raw_case cases[] = {
      {2, "1: \"login\"\n2: \"v\"\n3: 18446744073709551615\n"},
      {6, "1: \"map\"\n2: \"Map\"\n3: 100\n4: 18446744073709551611\n5: \"look\"\n6: \"nowrap menuonly\"\n"},
      {10, "1: \"\\364\\003\\372\\001\"\n"},
      {13, "1: \"bgm\"\n2: 10\n3: 5\n4: 7200\n5: 1\n10: \"x\"\n"},
  };
  for (const raw_case &c : cases) {
    // at() throws on an index past the end, so a shortened table gives a failure instead of a read
    // out of range.
    const message_case &m = message_cases().at(c.index);
    SCOPED_TRACE(m.type_name);
    // No type or schema is named here, as raw decoding works from the tags alone.
    program_result decoded = protoc("decode_raw", "", "", m.make()->SerializeAsString());
    ASSERT_EQ(decoded.status, 0) << decoded.output;
    EXPECT_EQ(decoded.output, c.raw);
  }
}

// An empty payload is a message of defaults, and a message of defaults writes nothing.
TEST(game_messages, empty_payload_is_all_defaults) {
  for (const message_case &c : message_cases()) {
    SCOPED_TRACE(c.type_name);
    // The message starts with every field set, so the parse below also has to remove old values
    // and not just add nothing.
    std::unique_ptr<MessageLite> message = c.make();
    std::unique_ptr<MessageLite> empty(message->New());
    EXPECT_EQ(empty->SerializeAsString(), "");
    // Parsing clears the message first. Zero bytes are a valid payload, hence success is expected.
    ASSERT_TRUE(message->ParseFromArray("", 0));
    EXPECT_EQ(message->SerializeAsString(), "");
  }
  wendle_rpc::hpbar_data vitals;
  ASSERT_TRUE(vitals.ParseFromString(""));
  // Or-ing the six values gives 0 only if each of them is 0, since a set bit in any one survives.
  EXPECT_EQ(vitals.hp() | vitals.hp_max() | vitals.mana() | vitals.mana_max() | vitals.move() | vitals.move_max(), 0);
  krel_soundpack_rpc::music_playout_data music;
  ASSERT_TRUE(music.ParseFromString(""));
  // proto3 requires the first enum name to have the value 0, and that one is what an absent field
  // reads as.
  EXPECT_EQ(music.op(), krel_soundpack_rpc::INVALID);
  EXPECT_EQ(music.channel_name(), "");
  krel_client_rpc::version_info version;
  // Setting a string to empty is the same as never setting it: these fields have no presence of
  // their own, so nothing is counted or written.
  version.set_client_version("");
  version.set_client_uuid("");
  version.set_client_protocol("");
  EXPECT_EQ(version.ByteSizeLong(), 0u);
}

TEST(game_messages, negative_numbers_take_ten_bytes_and_come_back) {
  // hp, hp_max and move are signed 32-bit fields. The cases below pair the widest encoding with
  // the two ways a longer varint is narrowed to 32 bits.
  wendle_rpc::hpbar_data vitals;
  vitals.set_hp(-1);
  EXPECT_EQ(hex(vitals.SerializeAsString()), hex(negative_field(0x08, 0xFF)));
  wendle_rpc::hpbar_data back;
  ASSERT_TRUE(back.ParseFromString(negative_field(0x08, 0xFF)));
  EXPECT_EQ(back.hp(), -1);

  krel_soundpack_rpc::music_playout_data music;
  music.set_fadein(-1);
  EXPECT_EQ(hex(music.SerializeAsString()), hex(negative_field(0x18, 0xFF)));

  // A number field keeps the low 32 bits of a wider varint (2^32 + 5 here).
  ASSERT_TRUE(back.ParseFromString(bytes({0x10, 0x85, 0x80, 0x80, 0x80, 0x10})));
  // The fifth byte starts at bit 28, so 0x10 there adds 16 * 2^28 = 2^32. That lies above the 32
  // bits kept, which leaves the 5 from the first byte.
  EXPECT_EQ(back.hp_max(), 5);
  // A five-byte varint of 2^31 reads as the smallest int32.
  ASSERT_TRUE(back.ParseFromString(bytes({0x28, 0x80, 0x80, 0x80, 0x80, 0x08})));
  // 0x08 in the fifth byte is 8 * 2^28 = 2^31, the sign bit of an int32.
  EXPECT_EQ(back.move(), INT32_MIN);
}

TEST(game_messages, repeated_fields_last_value_wins_and_lists_concatenate) {
  wendle_rpc::popup_window popup;
  // Name and columns each arrive twice, interleaved, so each field must keep its own latest value
  // rather than depend on its neighbour in the input.
  ASSERT_TRUE(popup.ParseFromString(field(0x0A, "one") + bytes({0x18, 5}) + field(0x0A, "two") + bytes({0x18, 9})));
  EXPECT_EQ(popup.name(), "two");
  EXPECT_EQ(popup.columns(), 9);

  // The same values packed, one by one, and split across two packed runs.
  const std::string forms[] = {
      bytes({0x0A, 0x04, 0xF4, 0x03, 0xFA, 0x01}),
      bytes({0x08, 0xF4, 0x03, 0x08, 0xFA, 0x01}),
      bytes({0x0A, 0x02, 0xF4, 0x03, 0x08, 0xFA, 0x01}),
  };
  for (const std::string &wire : forms) {
    // A new message for each form, so the size check counts this input's elements alone.
    wendle_rpc::exp_to_level experience;
    // A parser has to accept both list encodings for the same field, even mixed in one message:
    // the third form is a packed run holding 500, then 250 by itself under tag 0x08.
    ASSERT_TRUE(experience.ParseFromString(wire)) << hex(wire);
    ASSERT_EQ(experience.progress_size(), 2) << hex(wire);
    EXPECT_EQ(experience.progress(0), 500u);
    EXPECT_EQ(experience.progress(1), 250u);
    // Whatever form came in, the list goes out as one packed run, so rewriting a message can
    // change its bytes without changing its content.
    EXPECT_EQ(hex(experience.SerializeAsString()), hex(forms[0]));
  }

  wendle_rpc::room_terrain_metadata terrain;
  // Two lists arrive interleaved: highlight 7, base 1, highlight 8 unpacked (tag 0x20), base 2.
  // Each list keeps its own arrival order and is written as one run, with field 1 ahead of field
  // 4.
  ASSERT_TRUE(terrain.ParseFromString(bytes({0x22, 0x01, 0x07, 0x0A, 0x01, 0x01, 0x20, 0x08, 0x0A, 0x01, 0x02})));
  ASSERT_EQ(terrain.base_colors_size(), 2);
  EXPECT_EQ(terrain.base_colors(1), 2u);
  ASSERT_EQ(terrain.highlight_colors_size(), 2);
  EXPECT_EQ(terrain.highlight_colors(1), 8u);
  EXPECT_EQ(hex(terrain.SerializeAsString()), "0A 02 01 02 22 02 07 08");
}

TEST(game_messages, unknown_fields_are_kept_and_written_after_the_known_ones) {
  struct unknown_case {
    const char *what;
    // This owning pointer makes the struct move-only, which is why the rows are pushed one at a
    // time; a braced list for the vector would have to copy them.
    std::unique_ptr<MessageLite> message;
    std::string wire;
    std::string rewritten;
  };
  std::vector<unknown_case> cases;
  // The unknown field comes first in the input and last in the output, which shows that the known
  // field was recognised and the other set aside.
  cases.push_back({"field 7 of sky_and_time", std::make_unique<wendle_rpc::sky_and_time>(),
                   bytes({0x38, 0x05, 0x08, 0x01}), bytes({0x08, 0x01, 0x38, 0x05})});
  // The number is known but the wire type is not the one a string uses, so the entry is treated as
  // unknown instead of failing the parse.
  cases.push_back({"field 1 of popup_window as a varint", std::make_unique<wendle_rpc::popup_window>(),
                   bytes({0x08, 0x2A}) + field(0x12, "T"), field(0x12, "T") + bytes({0x08, 0x2A})});
  // 0x35 is 6 * 8 + 5, the fixed 32-bit type: the parser must step over exactly four bytes to find
  // the next tag. The two known fields also arrive in reverse and leave in number order.
  cases.push_back({"field 6 of music_playout_data, fixed 32 bits",
                   std::make_unique<krel_soundpack_rpc::music_playout_data>(),
                   bytes({0x35, 1, 2, 3, 4}) + field(0x52, "f") + bytes({0x10, 26}),
                   bytes({0x10, 26}) + field(0x52, "f") + bytes({0x35, 1, 2, 3, 4})});
  cases.push_back(
      {"field 3 of text_block, two unknowns in arrival order", std::make_unique<krel_client_rpc::text_block>(),
       field(0x1A, "u") + field(0x0A, "t") + bytes({0x20, 1}), field(0x0A, "t") + field(0x1A, "u") + bytes({0x20, 1})});
  // A list of numbers is accepted packed or as single varints. A fixed 64-bit value under the same
  // number is neither, so it is kept whole as an unknown field.
  cases.push_back({"packed list sent as a fixed 64-bit", std::make_unique<wendle_rpc::exp_to_level>(),
                   bytes({0x09, 1, 2, 3, 4, 5, 6, 7, 8}), bytes({0x09, 1, 2, 3, 4, 5, 6, 7, 8})});
  for (unknown_case &c : cases) {
    ASSERT_TRUE(c.message->ParseFromString(c.wire)) << c.what;
    EXPECT_EQ(hex(c.message->SerializeAsString()), hex(c.rewritten)) << c.what;
  }
  wendle_rpc::popup_window popup;
  ASSERT_TRUE(popup.ParseFromString(bytes({0x08, 0x2A})));
  // The mismatched entry leaves the field itself at its default.
  EXPECT_EQ(popup.name(), "");
}

// Merging appends unknown fields and lists, and replaces strings and numbers only by
// non-default values; copying, clearing and swapping complete the generated interface.
TEST(game_messages, merge_copy_clear_and_swap) {
  wendle_rpc::button_configuration target;
  // 0x28 is field 5, which this message does not have, so target and source each carry one unknown
  // entry into the merge.
  ASSERT_TRUE(target.ParseFromString(bytes({0x08, 2}) + field(0x12, "A") + field(0x1A, "a") + bytes({0x28, 1})));
  wendle_rpc::button_configuration source;
  ASSERT_TRUE(source.ParseFromString(field(0x1A, "b") + bytes({0x28, 2})));
  target.MergeFrom(source);
  // The source never had a button number, and its 0 does not overwrite the 2. A merge therefore
  // cannot reset a field to its default.
  EXPECT_EQ(target.button_number(), 2);
  EXPECT_EQ(target.display_string(), "A");
  EXPECT_EQ(target.action_string(), "b");
  EXPECT_EQ(hex(target.SerializeAsString()),
            hex(bytes({0x08, 2}) + field(0x12, "A") + field(0x1A, "b") + bytes({0x28, 1, 0x28, 2})));

  wendle_rpc::exp_to_level list_a, list_b;
  list_a.add_progress(1);
  list_b.add_progress(2);
  list_a.MergeFrom(list_b);
  EXPECT_EQ(hex(list_a.SerializeAsString()), "0A 02 01 02");

  wendle_rpc::button_configuration copy;
  // The source has no tt_string, so this old text would survive a plain merge. It must be gone
  // after CopyFrom, which clears first.
  copy.set_tt_string("old");
  copy.CopyFrom(source);
  EXPECT_EQ(hex(copy.SerializeAsString()), hex(source.SerializeAsString()));
  // Copying a message onto itself must leave it alone; clearing before reading the source would
  // empty both.
  copy.CopyFrom(copy);
  EXPECT_EQ(hex(copy.SerializeAsString()), hex(source.SerializeAsString()));

  copy.Swap(&target);
  EXPECT_EQ(copy.display_string(), "A");
  // After the swap, target holds what copy had taken from source, and that has no display string.
  EXPECT_EQ(target.display_string(), "");
  copy.Clear();
  EXPECT_EQ(copy.SerializeAsString(), "");
}

// Text that is not UTF-8.
const std::string bad_text("ok\xFF");

// Gives each lambda below the same return type. Without it a lambda would return a pointer to its
// own class and could not convert to the single function pointer type in the table. The local
// pointer is moved out, so ownership passes to the caller.
template <class T>
std::unique_ptr<MessageLite> lite(std::unique_ptr<T> message) {
  return message;
}

// Every string field refuses bytes that are not UTF-8 when parsing; writing such a text
// reports the field by its full name and writes it all the same. The game text's bytes
// field takes any byte.
TEST(game_messages, string_fields_check_utf8) {
  using namespace krel_client_rpc;
  using namespace wendle_rpc;
  using krel_soundpack_rpc::music_playout_data;
  // Each factory sets one field and no other, so the whole message on the wire is that field under
  // its tag. The full name is the one expected in the log.
  struct utf8_case {
    std::unique_ptr<MessageLite> (*make_bad)();
    int tag;
    const char *full_name;
  };
  // There is one row for each string field of the classes in message_cases(); text_block.text is
  // absent because it is a bytes field. A string field added to a schema needs a row here too.
  const utf8_case cases[] = {
      {[] {
         auto m = std::make_unique<generic_kv_event>();
         m->set_key(bad_text);
         return lite(std::move(m));
       },
       0x0A, "krel_client_rpc.generic_kv_event.key"},
      {[] {
         auto m = std::make_unique<generic_kv_event>();
         m->set_kvalue(bad_text);
         return lite(std::move(m));
       },
       0x12, "krel_client_rpc.generic_kv_event.kvalue"},
      {[] {
         auto m = std::make_unique<audio_playout_data>();
         m->set_short_clip_filename(bad_text);
         return lite(std::move(m));
       },
       0x0A, "krel_client_rpc.audio_playout_data.short_clip_filename"},
      {[] {
         auto m = std::make_unique<channel_send_data>();
         m->set_channel_name(bad_text);
         return lite(std::move(m));
       },
       0x0A, "krel_client_rpc.channel_send_data.channel_name"},
      {[] {
         auto m = std::make_unique<channel_send_data>();
         m->set_sent_message(bad_text);
         return lite(std::move(m));
       },
       0x12, "krel_client_rpc.channel_send_data.sent_message"},
      {[] {
         auto m = std::make_unique<text_block>();
         m->set_extra_info(bad_text);
         return lite(std::move(m));
       },
       0x12, "krel_client_rpc.text_block.extra_info"},
      {[] {
         auto m = std::make_unique<version_info>();
         m->set_client_version(bad_text);
         return lite(std::move(m));
       },
       0x0A, "krel_client_rpc.version_info.client_version"},
      {[] {
         auto m = std::make_unique<version_info>();
         m->set_client_uuid(bad_text);
         return lite(std::move(m));
       },
       0x12, "krel_client_rpc.version_info.client_uuid"},
      {[] {
         auto m = std::make_unique<version_info>();
         m->set_client_protocol(bad_text);
         return lite(std::move(m));
       },
       0x1A, "krel_client_rpc.version_info.client_protocol"},
      {[] {
         auto m = std::make_unique<sky_and_time>();
         m->set_printed_time_of_day_string(bad_text);
         return lite(std::move(m));
       },
       0x32, "wendle_rpc.sky_and_time.printed_time_of_day_string"},
      {[] {
         auto m = std::make_unique<popup_window>();
         m->set_name(bad_text);
         return lite(std::move(m));
       },
       0x0A, "wendle_rpc.popup_window.name"},
      {[] {
         auto m = std::make_unique<popup_window>();
         m->set_display_name(bad_text);
         return lite(std::move(m));
       },
       0x12, "wendle_rpc.popup_window.display_name"},
      {[] {
         auto m = std::make_unique<popup_window>();
         m->set_command(bad_text);
         return lite(std::move(m));
       },
       0x2A, "wendle_rpc.popup_window.command"},
      {[] {
         auto m = std::make_unique<popup_window>();
         m->set_options(bad_text);
         return lite(std::move(m));
       },
       0x32, "wendle_rpc.popup_window.options"},
      {[] {
         auto m = std::make_unique<enemy_hp_data>();
         m->set_enemy_name(bad_text);
         return lite(std::move(m));
       },
       0x0A, "wendle_rpc.enemy_hp_data.enemy_name"},
      {[] {
         auto m = std::make_unique<button_configuration>();
         m->set_display_string(bad_text);
         return lite(std::move(m));
       },
       0x12, "wendle_rpc.button_configuration.display_string"},
      {[] {
         auto m = std::make_unique<button_configuration>();
         m->set_action_string(bad_text);
         return lite(std::move(m));
       },
       0x1A, "wendle_rpc.button_configuration.action_string"},
      {[] {
         auto m = std::make_unique<button_configuration>();
         m->set_tt_string(bad_text);
         return lite(std::move(m));
       },
       0x22, "wendle_rpc.button_configuration.tt_string"},
      {[] {
         auto m = std::make_unique<music_playout_data>();
         m->set_channel_name(bad_text);
         return lite(std::move(m));
       },
       0x0A, "krel_soundpack_rpc.music_playout_data.channel_name"},
      {[] {
         auto m = std::make_unique<music_playout_data>();
         m->set_filename(bad_text);
         return lite(std::move(m));
       },
       0x52, "krel_soundpack_rpc.music_playout_data.filename"},
  };
  for (const utf8_case &c : cases) {
    SCOPED_TRACE(c.full_name);
    std::unique_ptr<MessageLite> message = c.make_bad();
    std::string wire;
    {
      // The inner block limits the catcher to this one call, so the text searched below belongs to
      // the write and not to a later parse.
      protobuf_log_catcher log;
      wire = message->SerializeAsString();
      // The quotes on both sides keep a longer field name that merely contains this one from
      // matching.
      EXPECT_NE(log.text().find(std::string("'") + c.full_name + "'"), std::string::npos) << log.text();
    }
    // The bad bytes go out unchanged, neither dropped nor replaced, which is what makes this wire
    // usable as the refused input below.
    EXPECT_EQ(hex(wire), hex(field(c.tag, bad_text)));
    {
      protobuf_log_catcher log;
      EXPECT_FALSE(message->ParseFromString(wire));
      EXPECT_NE(log.text().find("invalid UTF-8"), std::string::npos) << log.text();
    }
    {
      protobuf_log_catcher log;
      // 0xC3 opens a two-byte character and needs a follower between 0x80 and 0xBF; 0x28 is
      // outside that range. ED A0 80 in the next check would decode to U+D800, which UTF-8
      // excludes although its bit pattern is well formed.
      EXPECT_FALSE(message->ParseFromString(field(c.tag, "\xC3\x28"))) << "a lead byte without its follower";
      EXPECT_FALSE(message->ParseFromString(field(c.tag, "\xED\xA0\x80"))) << "a surrogate";
    }
    // Valid characters of two and three bytes, U+00E9 and U+20AC, must pass, so the check is more
    // than a ban on bytes above 0x7F. It also shows that a message can be parsed into again after
    // a refusal.
    EXPECT_TRUE(message->ParseFromString(field(c.tag, "\xC3\xA9\xE2\x82\xAC")));
  }

  krel_client_rpc::text_block block;
  // The explicit length of 12 takes in the literal's eleven characters and its closing zero, so a
  // zero byte goes through the field along with the others.
  std::string game_text("\x1B[1m\xFF\xFB\x01\xE9t\xE9\n", 12);
  {
    protobuf_log_catcher log;
    ASSERT_TRUE(block.ParseFromString(field(0x0A, game_text)));
    // An empty log shows that the bytes field is not checked at all, rather than checked and let
    // through with a warning.
    EXPECT_EQ(log.text(), "");
  }
  EXPECT_EQ(block.text(), game_text);
}

// Damaged input fails the parse, and a length or count that the input cannot hold sizes
// nothing: each of these is a few bytes claiming far more.
TEST(game_messages, damaged_input_is_refused) {
  struct bad_case {
    const char *what;
    std::string wire;
  };
  // Each input uses field 1 or an invalid tag. Lengths are varints too: FF FF FF FF 07 is 2^31 - 1
  // and FF FF FF FF 0F is 2^32 - 1, each followed by at most one byte. The varint of eleven bytes
  // is one longer than 64 bits can ever need.
  const bad_case cases[] = {
      {"cut-off varint", bytes({0x08, 0x80})},
      {"varint of eleven bytes", bytes({0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})},
      {"string longer than the input", bytes({0x0A, 5, 'a'})},
      {"string of 2 GiB claimed", bytes({0x0A, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 'a'})},
      {"string of 4 GiB claimed", bytes({0x0A, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F})},
      {"packed list longer than the input", bytes({0x0A, 0x7F, 0x01, 0x02})},
      {"packed list of 2 GiB claimed", bytes({0x0A, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0x01})},
      {"field number 0", bytes({0x00, 1})},
      {"end-group tag without a group", bytes({0x0C})},
      {"group that never ends", bytes({0x0B, 0x08, 0x01})},
      {"fixed 32 bits cut off", bytes({0x0D, 1, 2})},
  };
  // Each input is tried on each class. Field 1 is a string in some, a number or a list in others,
  // so the same bytes may reach the known field or the skipping of unknown ones, and both paths
  // must refuse them.
  for (const message_case &m : message_cases()) {
    for (const bad_case &c : cases) {
      // A new message for each pair keeps what one refused parse left behind away from the next.
      std::unique_ptr<MessageLite> message = m.make();
      protobuf_log_catcher log;
      EXPECT_FALSE(message->ParseFromString(c.wire)) << m.type_name << ": " << c.what;
    }
  }
  // Inside a packed list the bytes must be whole varints.
  wendle_rpc::exp_to_level experience;
  // The run's length of 2 is honest, but its second byte has the continuation bit set and the run
  // ends there. The varint must not go on into whatever follows the run.
  EXPECT_FALSE(experience.ParseFromString(bytes({0x0A, 0x02, 0x01, 0x80})));
  wendle_rpc::room_terrain_metadata terrain;
  // The same rule for another list, here with the unfinished varint as the sole byte of the run.
  EXPECT_FALSE(terrain.ParseFromString(bytes({0x1A, 0x01, 0x80})));
}

}  // namespace
