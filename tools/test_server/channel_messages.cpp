/*
 * Turns named text values into a protobuf message by writing the wire format by hand and letting
 * the generated class parse it. build_channel_message walks a channel's field table, encode_field
 * picks the encoder for each kind, and the encoders append tag and value to one shared string. An
 * encoder that returns false ends the build with a message worded by kind_text. The tables are
 * constant, so pointers and references into them stay valid while the program runs.
 */
#include "tools/test_server/channel_messages.h"

#include <google/protobuf/message_lite.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "client/krel_soundpack_rpc.pb.h"
#include "client/wendle_rpc_messages.pb.h"
#include "krel_mud/client_interface/kci_rpc_base.pb.h"
#include "krel_mud/client_interface/kci_rpc_socket_generic.pb.h"

namespace {

// Each instantiation has the plain function type that the table's make pointer needs. The caller
// owns the new message.
template <class T>
google::protobuf::MessageLite *make_message() {
  return new T();
}

constexpr field_kind i32 = field_kind::int32;
constexpr field_kind list = field_kind::uint32_list;
constexpr field_kind text = field_kind::text;

// Names are matched only against this table, while the parser sees only the numbers, so each
// number must agree with the message's schema: a wrong one can land in another field or be kept as
// unknown without an error. Fields are listed in ascending number order because
// build_channel_message writes them in table order.
const std::vector<channel_definition> channels = {
    {"text_block",
     make_message<krel_client_rpc::text_block>,
     {{"text", 1, field_kind::bytes}, {"extra_info", 2, text}}},
    {"kvp",
     make_message<krel_client_rpc::generic_kv_event>,
     {{"key", 1, text}, {"kvalue", 2, text}, {"ivalue", 3, i32}}},
    {"skystate",
     make_message<wendle_rpc::sky_and_time>,
     {{"outdoors", 1, i32},
      {"sky_visible", 2, i32},
      {"overcast", 3, i32},
      {"sky_aux", 4, i32},
      {"time_of_day", 5, i32},
      {"printed_time_of_day_string", 6, text}}},
    {"popup_window_create",
     make_message<wendle_rpc::popup_window>,
     {{"name", 1, text},
      {"display_name", 2, text},
      {"columns", 3, i32},
      {"rows", 4, i32},
      {"command", 5, text},
      {"options", 6, text}}},
    {"hint",
     make_message<wendle_rpc::button_configuration>,
     {{"button_number", 1, i32}, {"display_string", 2, text}, {"action_string", 3, text}, {"tt_string", 4, text}}},
    {"fkey",
     make_message<wendle_rpc::button_configuration>,
     {{"button_number", 1, i32}, {"display_string", 2, text}, {"action_string", 3, text}, {"tt_string", 4, text}}},
    {"hpbar",
     make_message<wendle_rpc::hpbar_data>,
     {{"hp", 1, i32},
      {"hp_max", 2, i32},
      {"mana", 3, i32},
      {"mana_max", 4, i32},
      {"move", 5, i32},
      {"move_max", 6, i32}}},
    {"xp2l", make_message<wendle_rpc::exp_to_level>, {{"progress", 1, list}}},
    {"enemyhp", make_message<wendle_rpc::enemy_hp_data>, {{"enemy_name", 1, text}, {"health_percent", 2, i32}}},
    {"iconbar",
     make_message<wendle_rpc::icon_bar_data>,
     {{"icon1", 1, i32},
      {"icon2", 2, i32},
      {"icon3", 3, i32},
      {"icon4", 4, i32},
      {"icon5", 5, i32},
      {"icon6", 6, i32}}},
    {"sound", make_message<krel_client_rpc::audio_playout_data>, {{"short_clip_filename", 1, text}}},
    {"music",
     make_message<krel_soundpack_rpc::music_playout_data>,
     {{"channel_name", 1, text},
      {"op", 2, field_kind::music_op},
      {"fadein", 3, i32},
      {"fadeout", 4, i32},
      {"loop", 5, i32},
      {"filename", 10, text}}},
    {"channelsend",
     make_message<krel_client_rpc::channel_send_data>,
     {{"channel_name", 1, text}, {"sent_message", 2, text}}},
    {"room_terrain_metadata",
     make_message<wendle_rpc::room_terrain_metadata>,
     {{"base_colors", 1, list}, {"extra_colors", 2, list}, {"shade_colors", 3, list}, {"highlight_colors", 4, list}}},
};

struct music_op_name {
  const char *name;
  int value;
};

const music_op_name music_ops[] = {
    {"INVALID", 0},         {"CHANNEL_CREATE", 1},      {"CHANNEL_DELETE", 2},
    {"CONFIGURE", 3},       {"SET_FADEIN", 4},          {"SET_FADEOUT", 5},
    {"SET_LOOP", 6},        {"SOFT_START_PLAYOUT", 10}, {"HARD_START_PLAYOUT", 11},
    {"SOFT_SUSPEND", 15},   {"HARD_SUSPEND", 16},       {"SOFT_UNSUSPEND", 20},
    {"HARD_UNSUSPEND", 21}, {"SOFT_STOP", 25},          {"HARD_STOP", 26},
};

// Seven bits go out at a time, lowest first, with the top bit set on every byte but the last: 300
// becomes AC 02. Zero still takes one byte.
void put_varint(std::string *out, uint64_t value) {
  while (value >= 0x80) {
    out->push_back((char)((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out->push_back((char)value);
}

// The low three bits hold the wire type: field 10 with type 2 gives 82, the single byte 52 in
// hexadecimal.
void put_tag(std::string *out, int number, int wire_type) {
  put_varint(out, ((uint64_t)number << 3) | (uint64_t)wire_type);
}

// A whole decimal number between low and high; nothing else on the text.
bool parse_number(const std::string &text, long long low, long long high, long long *value) {
  // Empty text needs its own refusal, since strtoll would return 0 with end on the terminator.
  // Twenty characters are enough for the longest 64-bit value, sign included.
  if (text.empty() || text.size() > 20) return false;
  errno = 0;
  char *end = nullptr;
  long long parsed = strtoll(text.c_str(), &end, 10);
  // errno catches values beyond 64 bits, and the end check catches trailing characters such as the
  // "a" of "12a".
  if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return false;
  *value = parsed;
  return true;
}

// Zero is accepted but writes nothing, because an absent proto3 number reads as zero. A value of
// -1 takes ten varint bytes after its tag.
bool encode_int32(const std::string &value, int number, std::string *out) {
  long long parsed = 0;
  if (!parse_number(value, INT32_MIN, INT32_MAX, &parsed)) return false;
  if (parsed == 0) return true;
  put_tag(out, number, 0);
  // Negative values travel as their 64-bit sign extension.
  put_varint(out, (uint64_t)(int64_t)parsed);
  return true;
}

// Packs the list into one length-delimited field: "3,270" for field 1 becomes 0A 03 03 8E 02. The
// elements are collected apart because their byte length must precede them, and out stays
// untouched when one is refused.
bool encode_list(const std::string &value, int number, std::string *out) {
  std::string elements;
  size_t start = 0;
  // The <= lets an empty last element be seen: for "1," start reaches 2, the size, and the empty
  // piece is refused. After a final element start is size + 1, which ends the loop.
  while (start <= value.size()) {
    size_t comma = value.find(',', start);
    if (comma == std::string::npos) comma = value.size();
    long long parsed = 0;
    if (!parse_number(value.substr(start, comma - start), 0, UINT32_MAX, &parsed)) return false;
    put_varint(&elements, (uint64_t)parsed);
    start = comma + 1;
  }
  put_tag(out, number, 2);
  put_varint(out, elements.size());
  out->append(elements);
  return true;
}

// An empty list, text or bytes value succeeds and writes nothing, leaving the field at its
// default; an empty number is refused by parse_number.
bool encode_field(const channel_field &field, const std::string &value, std::string *out) {
  switch (field.kind) {
    case field_kind::int32:
      return encode_int32(value, field.number, out);
    case field_kind::uint32_list:
      return value.empty() || encode_list(value, field.number, out);
    case field_kind::text:
    // Both kinds have the same wire form; the UTF-8 check on text happens later, when the message
    // is parsed.
    case field_kind::bytes:
      if (value.empty()) return true;
      put_tag(out, field.number, 2);
      put_varint(out, value.size());
      out->append(value);
      return true;
    // Names are tried first, so "SOFT_STOP" is encoded as 25. Other text must be a 32-bit number,
    // which need not be in the table.
    case field_kind::music_op: {
      int op = 0;
      if (music_op_value(value, &op)) return encode_int32(std::to_string(op), field.number, out);
      return encode_int32(value, field.number, out);
    }
  }
  return false;
}

const char *kind_text(field_kind kind) {
  switch (kind) {
    case field_kind::int32:
      return "a whole number (32-bit)";
    case field_kind::uint32_list:
      return "comma-separated whole numbers from 0 to 4294967295";
    case field_kind::music_op:
      return "a music operation name or number";
    default:
      return "a text";
  }
}

}  // namespace

const std::vector<channel_definition> &channel_definitions() {
  return channels;
}

const channel_definition *find_channel(const std::string &service) {
  for (const channel_definition &channel : channels) {
    if (service == channel.service) return &channel;
  }
  return nullptr;
}

// The match is exact, and value is left alone when the name is unknown.
bool music_op_value(const std::string &name, int *value) {
  for (const music_op_name &op : music_ops) {
    if (name == op.name) {
      *value = op.value;
      return true;
    }
  }
  return false;
}

std::unique_ptr<google::protobuf::MessageLite> build_channel_message(const channel_definition &channel,
                                                                     const std::vector<field_assignment> &assignments,
                                                                     std::string *error) {
  // Fields go out in ascending number order whatever the order of the assignments,
  // the last assignment of a field winning, as a proto3 writer does.
  std::string wire;
  for (const channel_field &field : channel.fields) {
    // Only the last assignment of a field is encoded, so a malformed earlier value that is
    // overridden causes no error.
    const field_assignment *last = nullptr;
    for (const field_assignment &assignment : assignments) {
      if (assignment.name == field.name) last = &assignment;
    }
    if (last && !encode_field(field, last->value, &wire)) {
      *error = std::string("field ") + field.name + " of " + channel.service + " takes " + kind_text(field.kind);
      return nullptr;
    }
  }
  // This runs after the encoding, so a bad value is reported ahead of an unknown name.
  for (const field_assignment &assignment : assignments) {
    bool known = false;
    for (const channel_field &field : channel.fields) known = known || assignment.name == field.name;
    if (!known) {
      *error = "no field " + assignment.name + " on " + channel.service;
      return nullptr;
    }
  }
  // With no assignments wire is empty and parses into a message with default values.
  std::unique_ptr<google::protobuf::MessageLite> message(channel.make());
  if (!message->ParseFromString(wire)) {
    *error = std::string("the ") + message->GetTypeName() + " message refuses these values (a text that is not UTF-8?)";
    return nullptr;
  }
  return message;
}
