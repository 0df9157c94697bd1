#pragma once
// The fourteen receive channels of the game connection. Each is a packet handler
// registered under its service name once the connection is authenticated; it checks
// the message type named in the frame header, decodes the payload into its message
// class and hands the message to one processing method of the main frame, which uses
// it only during the call. A packet of the wrong type or one that does not decode is
// reported and dropped; the connection stays up.
//
// The channels are a table (receive_channels.cpp): service name and the handler that
// a new connection registers, in registration order. Once registered a handler
// belongs to the socket's channel interface and dies with it.

#include <cstdint>

#include "client/krel_soundpack_rpc.pb.h"
#include "client/wendle_rpc_messages.pb.h"
#include "krel_mud/client_interface/kci_rpc_base.pb.h"
#include "krel_mud/client_interface/kci_rpc_socket_generic.pb.h"
#include "krel_rpc/packet_handler.h"

class rpc_socket;
class krel_main_frame_services;

// A handler of the game connection for messages of type T.
template <class T>
class wendle_rpc_receive_handler : public krel_rpc_channel_packet_handler<T> {
 public:
  using message_type = T;
  using krel_rpc_channel_packet_handler<T>::krel_rpc_channel_packet_handler;

  // The frame of the socket that registered the handler; without a socket, the
  // installed main frame.
  krel_main_frame_services *frame() const;

  rpc_socket *socket = nullptr;
};

// One class per channel; each passes its message to the frame method of the same
// name (process_rx_...).
#define WENDLE_RPC_RECEIVE_HANDLER(name, message_class)                                                                \
  class name final : public wendle_rpc_receive_handler<message_class> {                                                \
   public:                                                                                                             \
    using wendle_rpc_receive_handler<message_class>::wendle_rpc_receive_handler;                                       \
    void do_packet_handler(krel_rpc_channel_interface *interface, const krel_rpc::krel_proto_framer_frameinfo *header, \
                           message_class *message) override;                                                           \
  }

WENDLE_RPC_RECEIVE_HANDLER(wendle_rpc_receive_text_command, krel_client_rpc::text_block);
WENDLE_RPC_RECEIVE_HANDLER(wendle_rpc_receive_kv_pair, krel_client_rpc::generic_kv_event);
WENDLE_RPC_RECEIVE_HANDLER(wendle_rpc_receive_skystate, wendle_rpc::sky_and_time);
WENDLE_RPC_RECEIVE_HANDLER(wendle_rpc_receive_popup_window_create, wendle_rpc::popup_window);
WENDLE_RPC_RECEIVE_HANDLER(wendle_rpc_receive_hint_button_data, wendle_rpc::button_configuration);
WENDLE_RPC_RECEIVE_HANDLER(wendle_rpc_receive_fkey_data, wendle_rpc::button_configuration);
WENDLE_RPC_RECEIVE_HANDLER(wendle_rpc_receive_hpbar_data, wendle_rpc::hpbar_data);
WENDLE_RPC_RECEIVE_HANDLER(wendle_rpc_receive_xp2l_data, wendle_rpc::exp_to_level);
WENDLE_RPC_RECEIVE_HANDLER(wendle_rpc_receive_enemy_hp_data, wendle_rpc::enemy_hp_data);
WENDLE_RPC_RECEIVE_HANDLER(wendle_rpc_receive_icon_bar_data, wendle_rpc::icon_bar_data);
WENDLE_RPC_RECEIVE_HANDLER(wendle_rpc_receive_audio_playout_data, krel_client_rpc::audio_playout_data);
WENDLE_RPC_RECEIVE_HANDLER(wendle_rpc_receive_music_playout_data, krel_soundpack_rpc::music_playout_data);
WENDLE_RPC_RECEIVE_HANDLER(wendle_rpc_receive_channel_send_data, krel_client_rpc::channel_send_data);
WENDLE_RPC_RECEIVE_HANDLER(wendle_rpc_receive_room_terrain_metadata, wendle_rpc::room_terrain_metadata);

#undef WENDLE_RPC_RECEIVE_HANDLER

// One row of the channel table.
struct wendle_rpc_receive_channel {
  const char *service;
  // A new handler for the service, with its expected type name and socket set.
  krel_rpc_channel_packet_handler_base *(*make)(const char *service, rpc_socket *socket);
};

inline constexpr int wendle_rpc_receive_channel_count = 14;
extern const wendle_rpc_receive_channel wendle_rpc_receive_channels[wendle_rpc_receive_channel_count];

// Registers a new handler of every channel on the socket, in table order.
void wendle_rpc_register_receive_channels(rpc_socket *socket);
