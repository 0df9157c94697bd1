// The receive channels one packet at a time, through the handlers that a connection
// registers, into the recording main frame: the table's services and type names, the
// type-name rule (letter case and text after a blank accepted, another type refused
// with its report), damaged payloads, packets without payload, and the key/value
// channel's handling of empty keys and values.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/receive_channels.h"
#include "krel_rpc/krel_proto_framer_frameinfo.pb.h"
#include "runtime/report.h"
#include "support/log_capture.h"
#include "support/recording_services.h"
#include "support/report_recorder.h"

namespace {

// The handler's return value and the frame calls made during one packet. They are kept apart
// because a packet can be accepted with result 1 and still cause no call, as an ignored key does.
struct handled {
  int result;
  std::vector<std::string> calls;
};

// The handlers are given no frame. Their calls arrive in services because a recording_services
// object is the installed main frame while it lives. Each test gets a new fixture, so recordings
// do not carry over from one test to the next.
class receive_channel : public testing::Test {
 protected:
  // The packet for the service with the header's type name and the payload (null:
  // none) through a fresh handler of the channel.
  handled deliver(const char *service, const std::string &type_name, const std::string *payload) {
    const wendle_rpc_receive_channel *row = nullptr;
    for (const wendle_rpc_receive_channel &r : wendle_rpc_receive_channels) {
      if (std::string(r.service) == service) row = &r;
    }
    EXPECT_NE(row, nullptr) << service;
    // The expectation above records the failure but does not stop the function, and gtest's ASSERT
    // macros cannot be used in a function that returns a value. This return keeps the null row
    // from being dereferenced and yields result 0 with no calls.
    if (!row) return {};
    std::unique_ptr<krel_rpc_channel_packet_handler_base> handler(row->make(row->service, nullptr));
    krel_rpc::krel_proto_framer_frameinfo header;
    header.set_proto_name(type_name);
    // Cleared just before delivery, so the returned calls belong to this packet alone even when a
    // test delivers several.
    services.clear();
    // No payload is passed as a null pointer with size 0. That differs from an empty string, which
    // would pass a non-null pointer with size 0.
    int result = handler->handle_packet(nullptr, &header, payload ? (const uint8_t *)payload->data() : nullptr,
                                        payload ? (int32_t)payload->size() : 0);
    return {result, services.calls()};
  }

  recording_services services;
  // Not cleared by deliver(), so reports add up over the deliveries of one test unless the test
  // clears them.
  report_recorder reports;
};

// The lists are compared as a whole, so the order of the rows counts as well as their content. A
// new channel needs its line at the same place in the expected list.
TEST_F(receive_channel, the_table_holds_the_fourteen_services_with_the_type_names_of_their_messages) {
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"text_block", "krel_client_rpc.text_block"},
      {"kvp", "krel_client_rpc.generic_kv_event"},
      {"skystate", "wendle_rpc.sky_and_time"},
      {"popup_window_create", "wendle_rpc.popup_window"},
      {"hint", "wendle_rpc.button_configuration"},
      {"fkey", "wendle_rpc.button_configuration"},
      {"hpbar", "wendle_rpc.hpbar_data"},
      {"xp2l", "wendle_rpc.exp_to_level"},
      {"enemyhp", "wendle_rpc.enemy_hp_data"},
      {"iconbar", "wendle_rpc.icon_bar_data"},
      {"sound", "krel_client_rpc.audio_playout_data"},
      {"music", "krel_soundpack_rpc.music_playout_data"},
      {"channelsend", "krel_client_rpc.channel_send_data"},
      {"room_terrain_metadata", "wendle_rpc.room_terrain_metadata"},
  };
  std::vector<std::pair<std::string, std::string>> table;
  for (const wendle_rpc_receive_channel &row : wendle_rpc_receive_channels) {
    // The type name is read from a handler made by the row, which also checks that the row's
    // factory and its service name belong together.
    std::unique_ptr<krel_rpc_channel_packet_handler_base> handler(row.make(row.service, nullptr));
    EXPECT_STREQ(handler->service_name, row.service);
    table.emplace_back(row.service, handler->proto_type_name);
  }
  EXPECT_EQ(table, expected);
}

TEST_F(receive_channel, the_type_name_matches_as_a_first_word_without_regard_to_case) {
  wendle_rpc::hpbar_data hp;
  hp.set_hp(3);
  std::string payload = hp.SerializeAsString();
  struct name_case {
    const char *type_name;
    int result;
  };
  // The fourth name is just the beginning of the right one and is refused, so the whole expected
  // name has to be present. Extra text is accepted after a blank.
  const name_case cases[] = {{"wendle_rpc.hpbar_data", 1},
                             {"WENDLE_RPC.HPBAR_DATA", 1},
                             {"wendle_rpc.hpbar_data and more", 1},
                             {"wendle_rpc.hpbar", 0},
                             {"", 0}};
  for (const name_case &c : cases) {
    SCOPED_TRACE(c.type_name);
    // Without this, the report of one refused name would still be in the list for the next, and
    // the size check below would find two.
    reports.clear();
    handled got = deliver("hpbar", c.type_name, &payload);
    EXPECT_EQ(got.result, c.result);
    // The result doubles as the number of calls: an accepted packet (1) reaches the frame once, a
    // refused one (0) not at all.
    EXPECT_EQ(got.calls.size(), (size_t)c.result);
    if (c.result) continue;
    std::vector<recorded_report> list = reports.reports();
    // Asserted, not merely expected, because the next lines read the first element.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].text, std::string("Error in krel_rpc_channel_packet_handler::try_extract_proto(), expected proto "
                                        "type 'wendle_rpc.hpbar_data', got type '") +
                                c.type_name + "'.");
    EXPECT_EQ(list[0].level, krel_log_perr);
    EXPECT_EQ(list[0].facility, krel_fac_rpc_channel_interface);
  }
}

TEST_F(receive_channel, a_damaged_payload_is_reported_and_dropped_and_no_payload_is_an_empty_message) {
  // 08 is the tag of field 1 as a varint. Both FF bytes have the continuation bit set, so the
  // number never ends and the parse runs out of input.
  const std::string damaged("\x08\xff\xff", 3);
  handled got = deliver("enemyhp", "wendle_rpc.enemy_hp_data", &damaged);
  EXPECT_EQ(got.result, 0);
  EXPECT_TRUE(got.calls.empty());
  EXPECT_EQ(reports.count_text("Error in krel_rpc_channel_packet_handler::try_extract_proto(), parse failed for type "
                               "'wendle_rpc.enemy_hp_data'."),
            1u);

  got = deliver("enemyhp", "wendle_rpc.enemy_hp_data", nullptr);
  EXPECT_EQ(got.result, 1);
  // Empty parentheses mean that the frame got a message with nothing set. The recorder would write
  // "(none)" between them for a null pointer, so the handler does pass a message here.
  EXPECT_EQ(got.calls, std::vector<std::string>{"process_rx_enemy_hp_data()"});
  got = deliver("text_block", "krel_client_rpc.text_block", nullptr);
  EXPECT_EQ(got.calls, std::vector<std::string>{"process_rx_text_command()"});
}

TEST_F(receive_channel, text_blocks_pass_their_bytes_and_key_value_events_their_texts) {
  krel_client_rpc::text_block text;
  // The explicit lengths are needed because a string built from the literal alone would end at the
  // NUL. The expected line has 24 characters up to and including the parenthesis, 5 bytes of text
  // and the closing parenthesis, 30 in all.
  text.set_text(std::string("a\0b\xff\n", 5));
  // Set to show that this field leaves no trace in the frame call.
  text.set_extra_info("unused");
  std::string payload = text.SerializeAsString();
  EXPECT_EQ(deliver("text_block", "krel_client_rpc.text_block", &payload).calls,
            std::vector<std::string>{std::string("process_rx_text_command(a\0b\xff\n)", 30)});

  struct kv_case {
    const char *name;
    std::string key;
    std::string value;
    std::vector<std::string> calls;
  };
  // Keys and values are judged by their first character, so a two-byte text that begins with NUL
  // counts as empty. An empty value becomes null and is still delivered, while an empty key drops
  // the event.
  const kv_case cases[] = {
      {"key and value", "login", "yes", {"process_rx_kv_pair(login,yes,9)"}},
      {"empty value is null", "bclear", "", {"process_rx_kv_pair(bclear,(null),9)"}},
      {"value that starts with NUL is null", "uuid", std::string("\0x", 2), {"process_rx_kv_pair(uuid,(null),9)"}},
      {"empty key is ignored", "", "yes", {}},
      {"key that starts with NUL is ignored", std::string("\0k", 2), "yes", {}},
  };
  log_capture log;
  for (const kv_case &c : cases) {
    SCOPED_TRACE(c.name);
    krel_client_rpc::generic_kv_event kv;
    kv.set_key(c.key);
    kv.set_kvalue(c.value);
    kv.set_ivalue(9);
    std::string bytes = kv.SerializeAsString();
    handled got = deliver("kvp", "krel_client_rpc.generic_kv_event", &bytes);
    // An ignored key still gives 1: the packet was understood, and only the call to the frame is
    // left out.
    EXPECT_EQ(got.result, 1);
    EXPECT_EQ(got.calls, c.calls);
  }
  std::string written = log.text();
  size_t first = written.find("wendle_rpc_receive_kv_pair::do_packet_handler() - got null key?  Ignoring.\n");
  ASSERT_NE(first, std::string::npos) << written;
  EXPECT_NE(written.find("got null key?", first + 1), std::string::npos);
}

}  // namespace
