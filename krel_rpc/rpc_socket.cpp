#include "krel_rpc/rpc_socket.h"

#include <cstdio>
#include <cstdlib>

#include "runtime/clock.h"
#include "runtime/log_quote.h"
#include "runtime/loop_clock.h"
#include "runtime/report.h"
#include "runtime/string_buffer.h"

namespace {

void report_rpc_socket(const char *text, uint32_t level) {
  notify_hook(text, level, krel_fac_server_rpc_socket);
}

}  // namespace

krel_server_rpc_socket::krel_server_rpc_socket(int32_t port_number, krk *own_key, int32_t role,
                                               rpc_connected_callback connected)
    : krel_server_socket_writeable(port_number, 1), channel(own_key, role), connected_callback(connected) {
  channel.set_status_callback(status_changed, this);
  interface.set_keepalive_callback(keepalive_forward, this);
}

// The members go in reverse order: the channel, then the interface, which drops its
// pending transactions without completing them and deletes its handlers.
krel_server_rpc_socket::~krel_server_rpc_socket() {
  krel_free_and_clear(&last_failure_text);
}

int krel_server_rpc_socket::start_connection(const char *address_text, int32_t port_number) {
  status_reentry = 0;
  handshake_deadline_ms = 0;
  return krel_server_socket_writeable::start_connection(address_text, port_number);
}

int krel_server_rpc_socket::register_packet_handler(krel_rpc_channel_packet_handler_base *handler) {
  return interface.register_packet_handler(handler);
}

int krel_server_rpc_socket::register_transaction_handler(krel_rpc_channel_transaction_handler_base *handler) {
  return interface.register_transaction_handler(handler);
}

const char *krel_server_rpc_socket::get_name() {
  return channel.get_peer_key_name();
}

// ---- the outcome of a connection attempt

void krel_server_rpc_socket::status_changed(krel_rpc_channel_authenticated *channel, void *owner, const char *failure) {
  krel_server_rpc_socket *self = static_cast<krel_server_rpc_socket *>(owner);
  if (!self) return;
  // Authenticated: a later failure of the channel is the session's, not the handshake's.
  if (!failure) self->handshake_deadline_ms = 0;
  const char *peer = channel ? channel->get_peer_key_name() : nullptr;
  if (self->status_reentry) {
    krel_string_buffer line;
    line.append("Error in krel_server_rpc_socket, reentry of status callback, fail string '");
    line.append(krel_log_quote(failure).text);
    line.append("', last fail string '");
    line.append(krel_log_quote(self->last_failure_text).text);
    line.append("', peer '");
    line.append(krel_log_quote(peer).text);
    line.append("'.");
    report_rpc_socket(line.text(), krel_log_sanity);
    return;
  }
  self->status_reentry = 1;
  if (failure && !self->last_failure_text) self->last_failure_text = krel_strdup(failure);
  if (self->connected_callback) {
    self->connected_callback(self, peer, failure);
    return;
  }
  krel_string_buffer line;
  if (self->last_failure_text) {
    line.append("Warning in krel_server_rpc_socket, connect failed, reason '");
    line.append(krel_log_quote(self->last_failure_text).text);
    line.append("', no handler specified so closing socket.");
    report_rpc_socket(line.text(), krel_log_softfail);
    self->transport_failed(self->last_failure_text);
    return;
  }
  line.append("Warning in krel_server_rpc_socket, connect success, peer '");
  line.append(krel_log_quote(peer).text);
  line.append("', but no handler specified so closing socket.");
  report_rpc_socket(line.text(), krel_log_softfail);
  self->close_delayed("no handler specified");
}

void krel_server_rpc_socket::start_connection_success() {
  handshake_deadline_ms = krel_loop_monotonic_useconds / 1000 + handshake_seconds * 1000LL;
}

// Every pass, on the loop's monotonic millisecond: the once-a-second tick would end an
// attempt that TLS started late in its second up to a second early, and a wall
// clock set back would hold it for the step.
void krel_server_rpc_socket::check_handshake_deadline() {
  if (handshake_deadline_ms == 0 || close_time != 0) return;
  if (krel_loop_monotonic_useconds / 1000 >= handshake_deadline_ms) handshake_timed_out();
}

void krel_server_rpc_socket::handshake_timed_out() {
  handshake_deadline_ms = 0;
  report_rpc_socket("Warning in krel_server_rpc_socket, negotiation and authentication not done in time, closing.",
                    krel_log_softfail);
  status_changed(&channel, this, handshake_timeout_text);
  // A connected callback that only takes note would leave the socket waiting: nothing
  // is queued for the writer, whose step would find the failure.
  if (close_time == 0) transport_failed(handshake_timeout_text);
}

void krel_server_rpc_socket::start_connection_failed(const char *reason) {
  status_changed(&channel, this, reason ? reason : "(unknown from start_connection_failed)");
}

// ---- keep-alive

void krel_server_rpc_socket::keepalive_forward(void *owner, int failed, int my_last_latency, int my_average_latency,
                                               int peer_last_latency, int peer_average_latency) {
  krel_server_rpc_socket *self = static_cast<krel_server_rpc_socket *>(owner);
  if (!self) return;
  self->keepalive_result(failed, my_last_latency, my_average_latency, peer_last_latency, peer_average_latency);
}

void krel_server_rpc_socket::keepalive_result(int32_t failed, int32_t, int32_t, int32_t, int32_t) {
  if (failed) transport_failed("rpc keepalive timeout");
}

void krel_server_rpc_socket::get_latency_stats(int32_t *my_last, int32_t *my_average, int32_t *peer_last,
                                               int32_t *peer_average) {
  interface.get_latency_stats(my_last, my_average, peer_last, peer_average);
}

void krel_server_rpc_socket::tick_second() {
  if (close_time != 0) return;
  bool authenticated = channel.state == krel_rpc_auth_authenticated;
  if (authenticated || keepalive_before_authentication) interface.tick_second(reading_held_back() ? 0 : 1);
  // A ping made by this tick goes out in this pass's writing, not a pass later.
  if (authenticated) send_queued_frames();
}

// ---- frames and bytes

void krel_server_rpc_socket::process_input() {
  if (channel.state != krel_rpc_auth_authenticated) {
    check_handshake_deadline();
    return;
  }
  deliver_received_frames(delivery_budget_us);
  send_queued_frames();
}

void krel_server_rpc_socket::deliver_received_frames(int64_t budget_us) {
  // Frames behind a graceful close are still the peer's word and reach their handlers.
  // Once the transport has failed (a handler tore the connection down), the frames
  // behind belong to a session its owner has already been told is over.
  const int64_t started = budget_us > 0 ? krel_monotonic_useconds() : 0;
  while (transport_failures == 0 && (!held_frames.empty() || channel.rx_get_block_available())) {
    // Once a close has started there may be no next pass, so what was read goes on now.
    if (budget_us > 0 && close_time == 0 && krel_monotonic_useconds() - started >= budget_us) {
      deliveries_cut++;
      hold_back_channel_frames();
      break;
    }
    krel_rpc::krel_proto_framer_frameinfo *header = nullptr;
    unsigned char *payload = nullptr;
    uint32_t length = 0;
    if (held_frames.pop(&header, &payload, &length) || channel.rx_get_frame(&header, &payload, &length)) {
      hand_on(header, payload, length);
    }
  }
}

// The channel's whole frames wait behind those held before, in order, and reading
// stops until they are handed on. The keep-alive's first frames among them go on now:
// the peer's ping is answered, and ours measured, however long the others take.
void krel_server_rpc_socket::hold_back_channel_frames() {
  krel_rpc::krel_proto_framer_frameinfo *header = nullptr;
  unsigned char *payload = nullptr;
  uint32_t length = 0;
  int32_t ahead = 0;
  while (transport_failures == 0 && channel.rx_get_frame(&header, &payload, &length)) {
    if (ahead < keepalive_frames_ahead && interface.is_keepalive_frame(header)) {
      ahead++;
      hand_on(header, payload, length);
    } else {
      held_frames.push(header, payload, length);
    }
    header = nullptr;
    payload = nullptr;
    length = 0;
  }
}

void krel_server_rpc_socket::hand_on(krel_rpc::krel_proto_framer_frameinfo *header, unsigned char *payload,
                                     uint32_t length) {
  // The frame layer bounds a frame far below 2 GB; a larger length is refused rather
  // than wrapped.
  if (header && length <= (uint32_t)INT32_MAX) interface.rx_store_block(header, payload, (int32_t)length);
  delete header;
  free(payload);
}

int krel_server_rpc_socket::input_held_back() const {
  return !held_frames.empty() || channel.has_held_frame();
}

// A refused read leaves the descriptor readable, so the next iteration reads again and
// the refusal never outlives it.
int krel_server_rpc_socket::reading_held_back() const {
  return input_held_back() || read_refused_pass == read_passes;
}

void krel_server_rpc_socket::send_queued_frames() {
  while (interface.tx_get_block_available()) {
    krel_rpc::krel_proto_framer_frameinfo *header = nullptr;
    uint8_t *payload = nullptr;
    int32_t length = 0;
    interface.tx_get_block(&header, &payload, &length);
    bool full = output_waiting > output_ceiling;
    if (header && !full && channel.tx_send_block(header, payload, length)) {
      output_waiting += length + (int64_t)header->ByteSizeLong();
    }
    delete header;
    free(payload);
    if (full) {
      transport_failed("output queue full");
      return;
    }
  }
}

int krel_server_rpc_socket::input_waiting() {
  if (close_time != 0) return 0;
  const bool new_pass = read_passes != passes_asked;
  passes_asked = read_passes;
  if (channel.state == krel_rpc_auth_authenticated && input_held_back()) return 1;
  return new_pass && (read_pass_filled() || read_refused_pass == read_passes);
}

int krel_server_rpc_socket::has_pending_work() {
  return input_held_back() || interface.tx_get_block_available();
}

// The peer's close or reset right behind its last message: the frames read before it
// reach their handlers in this read pass, before the owner hears of the close.
void krel_server_rpc_socket::read_failing() {
  if (channel.state == krel_rpc_auth_authenticated) deliver_received_frames();
}

void krel_server_rpc_socket::read_data() {
  // While frames wait for a pass, what the peer sends stays in the kernel, whose full
  // buffers hold the peer back through TCP's window.
  if (input_held_back()) {
    read_refused_pass = read_passes;
    return;
  }
  uint32_t space = (uint32_t)channel.rx_get_space();
  int32_t want = space >= (uint32_t)read_chunk ? read_chunk : (int32_t)space;
  if (want > read_pass_room()) want = read_pass_room();
  unsigned char buffer[read_chunk];
  int32_t got = read_fd_raw(buffer, want);
  if (got > 0) channel.rx_store_bytes(buffer, got);
}

krel_socket_buffer *krel_server_rpc_socket::get_next_outgoing_frame() {
  krel_socket_buffer *buffer = krel_socket_buffer::get();
  if (!buffer) return nullptr;
  int32_t count = channel.tx_get_bytes(buffer->data, krel_socket_buffer::capacity);
  if (count > 0) {
    output_waiting = output_waiting > count ? output_waiting - count : 0;
    buffer->length = (int16_t)(buffer->length + count);
    return buffer;
  }
  krel_socket_buffer::release(buffer);
  // The writer asks again only after every byte it was given went to the socket.
  interface.note_output_written();
  return nullptr;
}

const char *krel_server_rpc_socket::get_failure_text() {
  if (last_failure_text) return last_failure_text;
  if (const char *reason = channel.get_failure_reason()) {
    // Asking may make the channel adopt a lower layer's failure and report it through
    // status_changed, which keeps the first copy.
    if (!last_failure_text) last_failure_text = krel_strdup(reason);
    krel_string_buffer line;
    line.append("Warning in krel_server_rpc_socket, connect failed, reason '");
    line.append(krel_log_quote(last_failure_text).text);
    line.append("'.");
    report_rpc_socket(line.text(), krel_log_softfail);
    return last_failure_text;
  }
  if (!interface.disabled) return nullptr;
  // A graceful close still sends what was queued before it (the handshake's last
  // frame, a final command); the writer then ends the session with close_notify.
  if (close_time > krel_loop_monotonic_seconds) return nullptr;
  return "channel closed";
}

int krel_server_rpc_socket::write(const char *text) {
  krel_string_buffer line;
  line.append("Error in krel_server_rpc_socket, write() should never be called.  String '");
  line.append(krel_log_quote(text).text);
  line.append("'.");
  report_rpc_socket(line.text(), krel_log_sanity);
  return 0;
}

// ---- closing

void krel_server_rpc_socket::do_delayed_close(const char *reason) {
  krel_string_buffer line;
  line.append("krel_server_rpc_socket::do_delayed_close(), reason '");
  line.append(krel_log_quote(reason).text);
  line.append("'.");
  socket_debug(this, line.text());
  interface.fail_all_pending_transactions();
  krel_server_socket_writeable::do_delayed_close(reason);
}

void krel_server_rpc_socket::do_transport_failed_close(const char *reason) {
  krel_string_buffer line;
  line.append("krel_server_rpc_socket::do_transport_failed_close(), reason '");
  line.append(krel_log_quote(reason).text);
  line.append("'.");
  socket_debug(this, line.text());
  transport_failures++;
  interface.fail_all_pending_transactions();
  krel_server_socket_writeable::do_transport_failed_close(reason);
}
