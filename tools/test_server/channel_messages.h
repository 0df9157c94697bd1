#pragma once
// The fourteen channels the client listens on, as data: each service name with its
// message type and the fields a scenario may set by name. A message is built from
// "field=value" texts by writing its wire bytes from the field table and parsing
// them into a fresh message of the channel's type, so the generated class checks
// what the table wrote (UTF-8 of string fields included) and the result is exactly
// what a game server built from the same schema would send.

#include <memory>
#include <string>
#include <vector>

namespace google::protobuf {
class MessageLite;
}

enum class field_kind {
  int32,        // signed decimal
  uint32_list,  // packed; comma-separated decimals
  text,         // string: must be valid UTF-8
  bytes,        // raw 8-bit bytes
  music_op,     // the music operation: a name of the enumeration or a number
};

struct channel_field {
  const char *name;
  int number;
  field_kind kind;
};

struct channel_definition {
  const char *service;
  // A fresh, empty message of the channel's type.
  google::protobuf::MessageLite *(*make)();
  std::vector<channel_field> fields;
};

// The fourteen channels in the client's registration order.
const std::vector<channel_definition> &channel_definitions();
// The channel of a service name (exact), or null.
const channel_definition *find_channel(const std::string &service);

// One "field=value" of a scenario line.
struct field_assignment {
  std::string name;
  std::string value;
};

// Builds the message of channel from the assignments; null with the reason in error
// when a field is unknown, a value does not fit its kind or the message refuses the
// bytes.
std::unique_ptr<google::protobuf::MessageLite> build_channel_message(const channel_definition &channel,
                                                                     const std::vector<field_assignment> &assignments,
                                                                     std::string *error);

// The music operation names with their values; false for an unknown name.
bool music_op_value(const std::string &name, int *value);
