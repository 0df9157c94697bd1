#include "client/rpc_socket.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

#include "client/connection_failure_cause.h"
#include "client/connection_holder.h"
#include "client/main_frame_services.h"
#include "client/receive_channels.h"
#include "krel_mud/client_interface/kci_rpc_socket_generic.pb.h"
#include "runtime/log_quote.h"
#include "runtime/logfile.h"
#include "runtime/report.h"
#include "runtime/string_buffer.h"

namespace {

constexpr char lag_warning[] = "Warning - network lag, unable contact server.  Retrying.";
constexpr char timed_out[] = "Network connection timed out.";

void send_text_block(rpc_socket *socket, const char *bytes, size_t count) {
  krel_client_rpc::text_block message;
  message.set_text(bytes, count);
  socket->interface.tx_send_packet("text_block", &message);
}

}  // namespace

rpc_socket::rpc_socket(krel_main_frame_services *frame, connection_holder *holder, krk *key)
    : krel_server_rpc_socket(0, key, krel_rpc_role_client, rpc_channel_connected_callback),
      frame(frame),
      holder(holder) {
  keepalive_before_authentication = 0;
  delivery_budget_us = message_budget_us;
}

rpc_socket::~rpc_socket() = default;

// ---- connection events

void rpc_socket::start_connection_success() {
  krel_server_rpc_socket::start_connection_success();
  if (held()) report_connection_status(holder, krel_status_connected);
}

// An attempt the player abandoned has been shown as ended already.
void rpc_socket::start_connection_failed(const char *reason) {
  if (held()) report_connection_status(holder, krel_status_failed);
  show_failure_cause(reason);
  transport_failed(nullptr);
}

bool rpc_socket::held() const {
  return holder && holder->socket == this;
}

// The status lines are the same for every failure; the line after them says which
// failure it was, where the player can act on it (trust, keys, the server's port).
void rpc_socket::show_failure_cause(const char *reason) {
  if (!held()) return;
  char endpoint[krel_server_socket::peer_address_size + 16] = {};
  if (peer_address_text[0]) {
    snprintf(endpoint, sizeof endpoint, "%s:%d", peer_address_text, (int)ntohs(peer_address.sin_port));
  }
  krel_string_buffer line;
  krel_connection_failure_cause(reason, endpoint, &line);
  line.append("\n");
  frame->write_main_display(line.text());
}

void rpc_socket::tell_holder_closed() {
  if (held()) socket_disconnect(holder, disconnect_reason);
  disconnect_reason = nullptr;
}

void rpc_socket::do_delayed_close(const char *reason) {
  socket_debug(this, "rpc_socket::do_delayed_close() - do_delayed_close on rpc socket");
  krel_server_rpc_socket::do_delayed_close(reason);
  tell_holder_closed();
}

void rpc_socket::do_transport_failed_close(const char *reason) {
  socket_debug(this, "rpc_socket::do_transport_failed_close() - do_failed_transport_close on rpc socket");
  krel_server_rpc_socket::do_transport_failed_close(reason);
  tell_holder_closed();
}

void rpc_channel_connected_callback(krel_server_rpc_socket *socket, const char *peer_name, const char *failure) {
  rpc_socket *self = static_cast<rpc_socket *>(socket);
  if (!self) return;
  if (failure) {
    if (krel_debug_level > 0) {
      krel_log_printf("rpc_channel_connected_callback reported connect fail, reason '%s'\n",
                      krel_log_quote(failure).text);
    }
    self->start_connection_failed(failure);
    return;
  }
  if (krel_debug_level > 0) krel_log_printf("Client got server username '%s'\n", krel_log_quote(peer_name).text);
  // The version report is queued before any handler exists.
  report_connection_status(self->holder, krel_status_authenticated);
  wendle_rpc_register_receive_channels(self);
}

// ---- keep-alive

void rpc_socket::keepalive_result(int32_t failed, int32_t my_last_latency, int32_t, int32_t, int32_t) {
  if (!failed) {
    report_latency(holder, my_last_latency);
    keepalive_misses = 0;
    return;
  }
  keepalive_misses++;
  if (keepalive_misses < keepalive_miss_limit) {
    report_network_warning(holder, lag_warning);
    return;
  }
  disconnect_reason = timed_out;
  transport_failed("rpc keepalive timeout");
}

// ---- sending

void rpc_socket::send_command(const char *text) {
  if (!text) return;
  // The newline always goes with the line: without it the server would join a long
  // line to the next one. A line that fills the buffer is still logged as an
  // overflow.
  krel_string_buffer line;
  size_t keep = strnlen(text, (size_t)command_text_limit);
  char piece[command_capacity];
  memcpy(piece, text, keep);
  piece[keep] = '\0';
  line.append(piece);
  line.append("\n");
  send_text_block(this, line.text(), (size_t)line.length);
}

void rpc_socket::write_raw_data(const char *bytes, int32_t length) {
  if (!bytes || length <= 0) return;
  send_text_block(this, bytes, (size_t)length);
}
