#pragma once
// The client's connection to the game server: an RPC socket in the client role, one
// per connection attempt, made and started by the connection holder
// (connection_holder.h). On top of its base it
// - turns connection events and keep-alive outcomes into connection statuses and
//   messages for the player, through the holder and the main frame;
// - once authenticated, registers the fourteen receive channels
//   (receive_channels.h), which hand each decoded message to the main frame, at most
//   message_budget_us of them a loop pass;
// - sends typed text as krel_client_rpc.text_block messages on "text_block".
//
// A lagging server is tolerated: two failed keep-alives in a row only warn the
// player; the third closes the connection with "Network connection timed out.". The
// keep-alive starts once the connection is authenticated: until then the server has
// not been asked anything it could answer, and the handshake's own deadline (30
// seconds once TLS is up, krel_server_rpc_socket) ends an attempt that the server
// leaves hanging, as a refused one: status 1 and its texts.
//
// The socket acts on the holder only while the holder still refers to it: a socket
// that already left the holder (its delayed close still running, or an attempt the
// player abandoned) and then fails must neither show the disconnect or a failed
// status a second time nor touch a newer connection.
//
// Main thread only, as the socket list.

#include <cstdint>

#include "client/command_text_limit.h"
#include "krel_rpc/rpc_socket.h"

class connection_holder;
class krel_main_frame_services;

class rpc_socket : public krel_server_rpc_socket {
 public:
  // The longest text of one text_block sent for a typed line, newline included.
  static constexpr int32_t command_capacity = krel_command_text_limit + 1;
  // The most characters of a typed line that go to the server (the newline follows).
  static constexpr int32_t command_text_limit = krel_command_text_limit;
  // Failed keep-alives in a row that end the connection.
  static constexpr int32_t keepalive_miss_limit = 3;
  // Microseconds of the frame's work on server messages after which a loop pass hands
  // on no more of them (the rest waits, in order, for the next pass, which the frame
  // runs at once, and the socket reads nothing more meanwhile, so a server that sends
  // faster than the frame takes is held back by TCP): a read pass of 256 KiB of small
  // messages is thousands of them, and the pass must leave room in the 20 ms tick for
  // the frame's deferred work and a paint.
  static constexpr int64_t message_budget_us = 6000;

  // key: the client key (stays the caller's; may be null, and the handshake then
  // fails). The connection is started by the holder.
  rpc_socket(krel_main_frame_services *frame, connection_holder *holder, krk *key);
  ~rpc_socket() override;

  // One typed line: the text (cut so that the newline always fits) and "\n". A null
  // text sends nothing.
  void send_command(const char *text);
  // Exactly the bytes given, no newline, no limit of its own; nothing for a null
  // pointer or a length below 1.
  void write_raw_data(const char *bytes, int32_t length);

  void do_delayed_close(const char *reason) override;
  void do_transport_failed_close(const char *reason) override;
  void start_connection_success() override;
  void start_connection_failed(const char *reason) override;
  void keepalive_result(int32_t failed, int32_t my_last_latency, int32_t my_average_latency, int32_t peer_last_latency,
                        int32_t peer_average_latency) override;

  krel_main_frame_services *frame;
  connection_holder *holder;
  int32_t keepalive_misses = 0;
  // Shown by the disconnect block of the next close (a constant text), or null for
  // the default text.
  const char *disconnect_reason = nullptr;

 private:
  // Whether the holder still refers to this socket: only then does it speak to the
  // window.
  bool held() const;
  // The holder's part of a close: only while the holder refers to this socket.
  void tell_holder_closed();
  // One line for the player after the failed status: the cause of reason, with the
  // address and port tried. Only while the holder refers to this socket.
  void show_failure_cause(const char *reason);
};

// The connected callback of every rpc_socket: how the authentication ended.
void rpc_channel_connected_callback(krel_server_rpc_socket *socket, const char *peer_name, const char *failure);
