// The fourteen receive channels as the client receives them: the first byte picks
// the channel, the second how the frame header names the message type (exactly, in
// other letter case, with text after a blank, as another type, or with no payload at
// all); the rest is the payload, handed to the channel's own handler, which decodes it
// and calls the main frame. The frame here keeps what it got and the target checks it
// against a parse of its own: a packet reaches the frame once, with the same message,
// exactly when its type name matches and its payload decodes (an empty key/value key
// excepted), and never otherwise.

#include <cctype>
#include <memory>
#include <string>

#include "client/idle_main_frame.h"
#include "client/main_frame_services.h"
#include "client/receive_channels.h"
#include "fuzz/fuzz_support.h"
#include "krel_rpc/krel_proto_framer_frameinfo.pb.h"

namespace {

// Keeps each receive call as one text; the rest does nothing.
class keeping_frame final : public krel_idle_main_frame {
 public:
  void process_rx_text_command(const char *bytes, int32_t count) override {
    fuzz_check(count >= 0);
    got(std::string(bytes, (size_t)count));
  }
  void process_rx_kv_pair(const char *key, const char *value, int32_t number) override {
    fuzz_check(key && *key);
    fuzz_check(!value || *value);
    got(std::string(key) + '\0' + (value ? value : "") + '\0' + std::to_string(number));
  }
  void process_rx_skystate(const wendle_rpc::sky_and_time &m) override { got(m.SerializeAsString()); }
  void process_rx_popup_window_create(const wendle_rpc::popup_window &m) override { got(m.SerializeAsString()); }
  void process_rx_hint_button_data(const wendle_rpc::button_configuration &m) override { got(m.SerializeAsString()); }
  void process_rx_fkey_data(const wendle_rpc::button_configuration &m) override { got(m.SerializeAsString()); }
  void process_rx_hpbar_data(const wendle_rpc::hpbar_data &m) override { got(m.SerializeAsString()); }
  void process_rx_xp2l(const wendle_rpc::exp_to_level &m) override { got(m.SerializeAsString()); }
  void process_rx_enemy_hp_data(const wendle_rpc::enemy_hp_data *m) override {
    fuzz_check(m != nullptr);
    got(m->SerializeAsString());
  }
  void process_rx_icon_bar_data(const wendle_rpc::icon_bar_data &m) override { got(m.SerializeAsString()); }
  void process_rx_audio_playout_data(const krel_client_rpc::audio_playout_data &m) override {
    got(m.SerializeAsString());
  }
  void process_rx_music_playout_data(const krel_soundpack_rpc::music_playout_data &m) override {
    got(m.SerializeAsString());
  }
  void process_rx_channel_send_data(const krel_client_rpc::channel_send_data &m) override {
    got(m.SerializeAsString());
  }
  void process_rx_room_terrain_metadata(const wendle_rpc::room_terrain_metadata &m) override {
    got(m.SerializeAsString());
  }

  int calls = 0;
  std::string last;

 private:
  void got(std::string text) {
    calls++;
    last = std::move(text);
  }
};

keeping_frame *frame() {
  static keeping_frame *const installed = [] {
    keeping_frame *made = new keeping_frame;
    krel_install_main_frame(made);
    return made;
  }();
  return installed;
}

// What the frame should get for the payload, by the channel's message class.
template <class T>
bool expected_message(const std::string &payload, bool has_payload, std::string *out) {
  T message;
  if (has_payload && !payload.empty() && !message.ParseFromString(payload)) return false;
  *out = message.SerializeAsString();
  return true;
}

bool expected_for(int channel, const std::string &payload, bool has_payload, std::string *out) {
  switch (channel) {
    case 0: {
      krel_client_rpc::text_block m;
      if (has_payload && !payload.empty() && !m.ParseFromString(payload)) return false;
      *out = m.text();
      return true;
    }
    case 1: {
      krel_client_rpc::generic_kv_event m;
      if (has_payload && !payload.empty() && !m.ParseFromString(payload)) return false;
      // A key that is empty as a C text is ignored.
      if (!*m.key().c_str()) return false;
      *out = std::string(m.key().c_str()) + '\0' + m.kvalue().c_str() + '\0' + std::to_string(m.ivalue());
      return true;
    }
    case 2:
      return expected_message<wendle_rpc::sky_and_time>(payload, has_payload, out);
    case 3:
      return expected_message<wendle_rpc::popup_window>(payload, has_payload, out);
    case 4:
    case 5:
      return expected_message<wendle_rpc::button_configuration>(payload, has_payload, out);
    case 6:
      return expected_message<wendle_rpc::hpbar_data>(payload, has_payload, out);
    case 7:
      return expected_message<wendle_rpc::exp_to_level>(payload, has_payload, out);
    case 8:
      return expected_message<wendle_rpc::enemy_hp_data>(payload, has_payload, out);
    case 9:
      return expected_message<wendle_rpc::icon_bar_data>(payload, has_payload, out);
    case 10:
      return expected_message<krel_client_rpc::audio_playout_data>(payload, has_payload, out);
    case 11:
      return expected_message<krel_soundpack_rpc::music_playout_data>(payload, has_payload, out);
    case 12:
      return expected_message<krel_client_rpc::channel_send_data>(payload, has_payload, out);
    default:
      return expected_message<wendle_rpc::room_terrain_metadata>(payload, has_payload, out);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_quiet_reports();
  keeping_frame *keeper = frame();
  fuzz_input input(data, size);
  int channel = input.take_byte() % wendle_rpc_receive_channel_count;
  int naming = input.take_byte() % 5;
  std::string payload((const char *)data + (size - input.remaining()), input.remaining());

  const wendle_rpc_receive_channel &row = wendle_rpc_receive_channels[channel];
  std::unique_ptr<krel_rpc_channel_packet_handler_base> handler(row.make(row.service, nullptr));
  std::string type_name = handler->proto_type_name;
  krel_rpc::krel_proto_framer_frameinfo header;
  bool matches = true;
  bool has_payload = true;
  switch (naming) {
    case 1:
      for (char &c : type_name) c = (char)toupper((unsigned char)c);
      break;
    case 2:
      type_name += " trailing words";
      break;
    case 3:
      type_name = channel == 0 ? "krel_client_rpc.version_info" : "krel_client_rpc.text_block";
      matches = false;
      break;
    case 4:
      has_payload = false;
      break;
    default:
      break;
  }
  header.set_proto_name(type_name);

  keeper->calls = 0;
  const uint8_t *bytes = has_payload ? (const uint8_t *)payload.data() : nullptr;
  // The payload is its own heap block, so a read past its end is caught.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[payload.size() + 1]);
  if (bytes) {
    std::copy(payload.begin(), payload.end(), copy.get());
    bytes = copy.get();
  }
  int handled = handler->handle_packet(nullptr, &header, bytes, has_payload ? (int32_t)payload.size() : 0);

  std::string expected;
  bool decodes = expected_for(channel, payload, has_payload, &expected);
  bool parsed = true;
  if (channel == 1 && matches) {
    // handle_packet answers 1 for a decoded packet even when its empty key is ignored.
    krel_client_rpc::generic_kv_event m;
    parsed = !has_payload || payload.empty() || m.ParseFromString(payload);
  } else {
    parsed = decodes;
  }
  fuzz_check(handled == (matches && parsed ? 1 : 0));
  if (!matches || !decodes) {
    fuzz_check(keeper->calls == 0);
    return 0;
  }
  fuzz_check(keeper->calls == 1);
  fuzz_check(keeper->last == expected);
  return 0;
}
