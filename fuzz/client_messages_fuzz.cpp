// Payloads of the fourteen receive channels of the game connection: the first byte picks
// the channel, the rest is parsed as that channel's message class with the lite runtime,
// as the channel's handler would. A payload that parses must hold valid UTF-8 in every
// string field, write out in as many bytes as its size computation says, and parse back
// from those bytes to a message that writes the same bytes again.

#include <memory>
#include <string>

#include "client/krel_soundpack_rpc.pb.h"
#include "client/wendle_rpc_messages.pb.h"
#include "fuzz/fuzz_support.h"
#include "krel_mud/client_interface/kci_rpc_base.pb.h"
#include "krel_mud/client_interface/kci_rpc_socket_generic.pb.h"

namespace {

using google::protobuf::MessageLite;

// The structure of UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF),
// written out here so that the parser's own check is not its own witness.
bool valid_utf8(const std::string &text) {
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = (unsigned char)text[i];
    int follow;
    unsigned char low = 0x80, high = 0xBF;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      follow = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      follow = 2;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      follow = 3;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (text.size() - i <= (size_t)follow) return false;
    for (int k = 1; k <= follow; ++k) {
      unsigned char f = (unsigned char)text[i + k];
      if (f < (k == 1 ? low : 0x80) || f > (k == 1 ? high : 0xBF)) return false;
    }
    i += follow + 1;
  }
  return true;
}

// Each string field of a message that parsed, as its class names it.
void check_texts(const MessageLite &message, int channel) {
  switch (channel) {
    case 0:
      fuzz_check(valid_utf8(static_cast<const krel_client_rpc::text_block &>(message).extra_info()));
      break;
    case 1: {
      const auto &m = static_cast<const krel_client_rpc::generic_kv_event &>(message);
      fuzz_check(valid_utf8(m.key()) && valid_utf8(m.kvalue()));
      break;
    }
    case 2:
      fuzz_check(valid_utf8(static_cast<const wendle_rpc::sky_and_time &>(message).printed_time_of_day_string()));
      break;
    case 3: {
      const auto &m = static_cast<const wendle_rpc::popup_window &>(message);
      fuzz_check(valid_utf8(m.name()) && valid_utf8(m.display_name()) && valid_utf8(m.command()) &&
                 valid_utf8(m.options()));
      break;
    }
    case 4:
    case 5: {
      const auto &m = static_cast<const wendle_rpc::button_configuration &>(message);
      fuzz_check(valid_utf8(m.display_string()) && valid_utf8(m.action_string()) && valid_utf8(m.tt_string()));
      break;
    }
    case 8:
      fuzz_check(valid_utf8(static_cast<const wendle_rpc::enemy_hp_data &>(message).enemy_name()));
      break;
    case 10:
      fuzz_check(valid_utf8(static_cast<const krel_client_rpc::audio_playout_data &>(message).short_clip_filename()));
      break;
    case 11: {
      const auto &m = static_cast<const krel_soundpack_rpc::music_playout_data &>(message);
      fuzz_check(valid_utf8(m.channel_name()) && valid_utf8(m.filename()));
      break;
    }
    case 12: {
      const auto &m = static_cast<const krel_client_rpc::channel_send_data &>(message);
      fuzz_check(valid_utf8(m.channel_name()) && valid_utf8(m.sent_message()));
      break;
    }
    default:
      break;  // numbers and lists only
  }
}

// The channels in registration order; "hint" and "fkey" share one class.
MessageLite *new_message(int channel) {
  switch (channel) {
    case 0:
      return new krel_client_rpc::text_block;
    case 1:
      return new krel_client_rpc::generic_kv_event;
    case 2:
      return new wendle_rpc::sky_and_time;
    case 3:
      return new wendle_rpc::popup_window;
    case 4:
    case 5:
      return new wendle_rpc::button_configuration;
    case 6:
      return new wendle_rpc::hpbar_data;
    case 7:
      return new wendle_rpc::exp_to_level;
    case 8:
      return new wendle_rpc::enemy_hp_data;
    case 9:
      return new wendle_rpc::icon_bar_data;
    case 10:
      return new krel_client_rpc::audio_playout_data;
    case 11:
      return new krel_soundpack_rpc::music_playout_data;
    case 12:
      return new krel_client_rpc::channel_send_data;
    default:
      return new wendle_rpc::room_terrain_metadata;
  }
}

// The runtime logs every UTF-8 failure; at fuzzing speed that is only noise.
void quiet_protobuf_log(google::protobuf::LogLevel, const char *, int, const std::string &) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool quiet = [] {
    google::protobuf::SetLogHandler(&quiet_protobuf_log);
    return true;
  }();
  (void)quiet;
  if (size == 0 || size - 1 > 1 << 20) return 0;
  int channel = data[0] % 14;
  std::unique_ptr<MessageLite> message(new_message(channel));
  if (!message->ParseFromArray(data + 1, (int)(size - 1))) return 0;
  check_texts(*message, channel);

  // Known fields come out in number order, followed by the unknown ones as they came,
  // so the written form can grow (packed lists, ten-byte negatives) but never by more
  // than a fixed factor of the input.
  std::string wire = message->SerializeAsString();
  fuzz_check(message->ByteSizeLong() == wire.size());
  fuzz_check(wire.size() <= 2 * (size - 1) + 16);

  std::unique_ptr<MessageLite> again(new_message(channel));
  fuzz_check(again->ParseFromString(wire));
  fuzz_check(again->SerializeAsString() == wire);
  fuzz_check(again->GetTypeName() == message->GetTypeName());
  return 0;
}
