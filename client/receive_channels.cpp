/*
 * Carries messages received from the game server to the main frame.
 * wendle_rpc_register_receive_channels walks a table that pairs each service name with a maker
 * function; the maker builds the handler, tells it which message type to expect and ties it to the
 * socket. When a message arrives, the handler's do_packet_handler asks frame() for the target and
 * calls the matching process_rx operation during that same call. Most handlers pass the message on
 * unchanged, while the text and key-value ones first turn it into plain C arguments.
 */
#include "client/receive_channels.h"

#include <cstdint>

#include "client/main_frame_services.h"
#include "client/rpc_socket.h"
#include "runtime/logfile.h"
#include "runtime/report.h"

// The socket's own frame wins over the installed one, and a handler without a socket also falls
// back to the installed one. The choice is made anew for each message, so a frame set or installed
// later receives the next message without registering again. The body is visible only in this
// file, so a handler defined elsewhere that calls frame() would need an explicit instantiation
// here.
template <class T>
krel_main_frame_services *wendle_rpc_receive_handler<T>::frame() const {
  if (socket && socket->frame) return socket->frame;
  return krel_main_frame();
}

void wendle_rpc_receive_text_command::do_packet_handler(krel_rpc_channel_interface *,
                                                        const krel_rpc::krel_proto_framer_frameinfo *,
                                                        krel_client_rpc::text_block *message) {
  // The frame layer bounds a payload far below 2 GB; a text that would not fit the
  // count is dropped rather than cut mid-sequence.
  const std::string &text = message->text();
  if (text.size() > (size_t)INT32_MAX) return;
  // The length travels with the pointer, so NUL bytes inside the text do not cut it short; an
  // empty text is still passed on, with a count of 0.
  frame()->process_rx_text_command(text.data(), (int32_t)text.size());
}

void wendle_rpc_receive_kv_pair::do_packet_handler(krel_rpc_channel_interface *,
                                                   const krel_rpc::krel_proto_framer_frameinfo *,
                                                   krel_client_rpc::generic_kv_event *message) {
  // The frame takes C texts, which end at the first NUL: a key or value that starts
  // with one is as empty as one the server left out.
  const char *key = message->key().c_str();
  if (!*key) {
    if (krel_debug_level > 0) {
      krel_log_printf("wendle_rpc_receive_kv_pair::do_packet_handler() - got null key?  Ignoring.\n");
    }
    return;
  }
  const char *value = message->kvalue().c_str();
  // Null tells the frame that no value came. A message with key "gold", an empty kvalue and ivalue
  // 5 becomes process_rx_kv_pair("gold", nullptr, 5).
  if (!*value) value = nullptr;
  // Both pointers refer to strings inside the message, so they are good only as long as it is; a
  // frame that wants them later must copy the text.
  frame()->process_rx_kv_pair(key, value, message->ivalue());
}

void wendle_rpc_receive_skystate::do_packet_handler(krel_rpc_channel_interface *,
                                                    const krel_rpc::krel_proto_framer_frameinfo *,
                                                    wendle_rpc::sky_and_time *message) {
  frame()->process_rx_skystate(*message);
}

void wendle_rpc_receive_popup_window_create::do_packet_handler(krel_rpc_channel_interface *,
                                                               const krel_rpc::krel_proto_framer_frameinfo *,
                                                               wendle_rpc::popup_window *message) {
  frame()->process_rx_popup_window_create(*message);
}

// Hint and function-key data share one message type, so only the service name a handler is
// registered under keeps the two apart.
void wendle_rpc_receive_hint_button_data::do_packet_handler(krel_rpc_channel_interface *,
                                                            const krel_rpc::krel_proto_framer_frameinfo *,
                                                            wendle_rpc::button_configuration *message) {
  frame()->process_rx_hint_button_data(*message);
}

void wendle_rpc_receive_fkey_data::do_packet_handler(krel_rpc_channel_interface *,
                                                     const krel_rpc::krel_proto_framer_frameinfo *,
                                                     wendle_rpc::button_configuration *message) {
  frame()->process_rx_fkey_data(*message);
}

void wendle_rpc_receive_hpbar_data::do_packet_handler(krel_rpc_channel_interface *,
                                                      const krel_rpc::krel_proto_framer_frameinfo *,
                                                      wendle_rpc::hpbar_data *message) {
  frame()->process_rx_hpbar_data(*message);
}

void wendle_rpc_receive_xp2l_data::do_packet_handler(krel_rpc_channel_interface *,
                                                     const krel_rpc::krel_proto_framer_frameinfo *,
                                                     wendle_rpc::exp_to_level *message) {
  frame()->process_rx_xp2l(*message);
}

// Passes the pointer itself, where the neighbouring handlers pass a reference, because the frame's
// operation also accepts null as its signal to clear the enemy bar.
void wendle_rpc_receive_enemy_hp_data::do_packet_handler(krel_rpc_channel_interface *,
                                                         const krel_rpc::krel_proto_framer_frameinfo *,
                                                         wendle_rpc::enemy_hp_data *message) {
  frame()->process_rx_enemy_hp_data(message);
}

void wendle_rpc_receive_icon_bar_data::do_packet_handler(krel_rpc_channel_interface *,
                                                         const krel_rpc::krel_proto_framer_frameinfo *,
                                                         wendle_rpc::icon_bar_data *message) {
  frame()->process_rx_icon_bar_data(*message);
}

void wendle_rpc_receive_audio_playout_data::do_packet_handler(krel_rpc_channel_interface *,
                                                              const krel_rpc::krel_proto_framer_frameinfo *,
                                                              krel_client_rpc::audio_playout_data *message) {
  frame()->process_rx_audio_playout_data(*message);
}

void wendle_rpc_receive_music_playout_data::do_packet_handler(krel_rpc_channel_interface *,
                                                              const krel_rpc::krel_proto_framer_frameinfo *,
                                                              krel_soundpack_rpc::music_playout_data *message) {
  frame()->process_rx_music_playout_data(*message);
}

void wendle_rpc_receive_channel_send_data::do_packet_handler(krel_rpc_channel_interface *,
                                                             const krel_rpc::krel_proto_framer_frameinfo *,
                                                             krel_client_rpc::channel_send_data *message) {
  frame()->process_rx_channel_send_data(*message);
}

void wendle_rpc_receive_room_terrain_metadata::do_packet_handler(krel_rpc_channel_interface *,
                                                                 const krel_rpc::krel_proto_framer_frameinfo *,
                                                                 wendle_rpc::room_terrain_metadata *message) {
  frame()->process_rx_room_terrain_metadata(*message);
}

namespace {

// A handler of class H expecting the full type name of its message class.
template <class H>
krel_rpc_channel_packet_handler_base *make_handler(const char *service, rpc_socket *socket) {
  H *handler = new H(service);
  // The expected name is taken from the message class itself, so it follows H::message_type and
  // cannot drift from it; the text_block handler, for instance, expects
  // krel_client_rpc.text_block.
  handler->set_proto_type_name(H::message_type::default_instance().GetTypeName().c_str());
  // frame() reads through this pointer for each message, so the socket must still exist whenever
  // the handler runs.
  handler->socket = socket;
  return handler;
}

}  // namespace

// The service names are what the socket's handlers are registered under, so they must match the
// server's spelling exactly. To add a channel, add a row and raise the count in step: too many
// rows do not compile, but too few leave a trailing row without a maker, which the registration
// loop would then call.
const wendle_rpc_receive_channel wendle_rpc_receive_channels[wendle_rpc_receive_channel_count] = {
    {"text_block", make_handler<wendle_rpc_receive_text_command>},
    {"kvp", make_handler<wendle_rpc_receive_kv_pair>},
    {"skystate", make_handler<wendle_rpc_receive_skystate>},
    {"popup_window_create", make_handler<wendle_rpc_receive_popup_window_create>},
    {"hint", make_handler<wendle_rpc_receive_hint_button_data>},
    {"fkey", make_handler<wendle_rpc_receive_fkey_data>},
    {"hpbar", make_handler<wendle_rpc_receive_hpbar_data>},
    {"xp2l", make_handler<wendle_rpc_receive_xp2l_data>},
    {"enemyhp", make_handler<wendle_rpc_receive_enemy_hp_data>},
    {"iconbar", make_handler<wendle_rpc_receive_icon_bar_data>},
    {"sound", make_handler<wendle_rpc_receive_audio_playout_data>},
    {"music", make_handler<wendle_rpc_receive_music_playout_data>},
    {"channelsend", make_handler<wendle_rpc_receive_channel_send_data>},
    {"room_terrain_metadata", make_handler<wendle_rpc_receive_room_terrain_metadata>},
};

// A null socket registers nothing. Each call makes a fresh set of handlers, one per table row and
// bound to this socket, so two sockets do not share a handler.
void wendle_rpc_register_receive_channels(rpc_socket *socket) {
  if (!socket) return;
  for (const wendle_rpc_receive_channel &channel : wendle_rpc_receive_channels) {
    // The new handler is handed straight to the socket; no other pointer to it is kept here.
    socket->register_packet_handler(channel.make(channel.service, socket));
  }
}
