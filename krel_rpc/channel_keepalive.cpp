// The keep-alive of the channel interface: a ping on "rpc/ping" every 27 to 33 ticks,
// the latency figures it yields, and the report of every outcome to the owner.

#include <cinttypes>
#include <cstdio>

#include "krel_rpc/channel_interface.h"
#include "krel_rpc/keepalive_service.h"
#include "runtime/clock.h"
#include "runtime/log_quote.h"
#include "runtime/random.h"
#include "runtime/report.h"
#include "runtime/string_buffer.h"
#include "runtime/words.h"

namespace {

constexpr int64_t latency_floor_ms = 1;
constexpr int64_t latency_ceiling_ms = 1000000;

// The running average weights the history three to one. Computed in 64 bits: the
// peer's figure is taken as sent, and any two 32-bit values average within 32 bits.
int32_t weighted_average(int32_t last, int32_t average, int64_t sample) {
  if (last == 0 && average == 0) return static_cast<int32_t>(sample);
  return static_cast<int32_t>((3 * static_cast<int64_t>(average) + sample) / 4);
}

}  // namespace

int krel_rpc_channel_interface::get_latency_stats(int *my_last, int *my_average, int *peer_last,
                                                  int *peer_average) const {
  if (my_last != nullptr) *my_last = my_last_latency;
  if (my_average != nullptr) *my_average = my_average_latency;
  if (peer_last != nullptr) *peer_last = peer_last_latency;
  if (peer_average != nullptr) *peer_average = peer_average_latency;
  return my_last_latency != 0 || my_average_latency != 0 ? 1 : 0;
}

void krel_rpc_channel_interface::set_keepalive_callback(keepalive_callback fn, void *user) {
  keepalive_fn = fn;
  keepalive_user = user;
}

void krel_rpc_channel_interface::keepalive_tick(int may_ping) {
  ticks_to_next_ping--;
  if (ticks_to_next_ping > 0) return;
  if (!may_ping) {
    // Due: the next tick sends it, or keeps it waiting again.
    ticks_to_next_ping = 0;
    return;
  }
  ticks_to_next_ping = ((krel_rnd(21) + 89) * 30) / 100;
  if (ticks_to_next_ping < 1) ticks_to_next_ping = 1;
  ping_send_time_ms = krel_gettimeofday_mseconds();
  ping_awaiting_write = 1;
  krel_server_rpc::keepalive_info *request = new krel_server_rpc::keepalive_info();
  request->set_rtt_ms(my_last_latency);
  krel_rpc_keepalive_transaction *ping = new krel_rpc_keepalive_transaction(
      rpc_channel_keepalive_service::service, request, new krel_server_rpc::keepalive_info());
  ping->set_completion(this, keepalive_done);
  tx_own_and_send_transaction(ping);
}

void krel_rpc_channel_interface::keepalive_done(krel_rpc_keepalive_transaction *transaction,
                                                krel_rpc_channel_interface *interface) {
  if (transaction == nullptr || interface == nullptr) return;
  const int failed = transaction->failure.is_failure();
  if (failed) {
    krel_string_buffer message;
    message.append("rpc interface keepalive failed, code ");
    message.append_int(transaction->failure.failure_code);
    message.append(" '");
    message.append(krel_log_quote(transaction->failure.failure_text).text);
    message.append("'.");
    notify_hook(message.text(), krel_log_info, krel_fac_server_rpc_socket);
  } else {
    interface->update_peer_latency(transaction->response != nullptr ? transaction->response->rtt_ms() : 0);
    interface->update_my_latency();
  }
  if (interface->keepalive_fn != nullptr) {
    interface->keepalive_fn(interface->keepalive_user, failed, interface->my_last_latency,
                            interface->my_average_latency, interface->peer_last_latency,
                            interface->peer_average_latency);
  }
}

void krel_rpc_channel_interface::update_peer_latency(int value) {
  peer_average_latency = weighted_average(peer_last_latency, peer_average_latency, value);
  peer_last_latency = value;
}

int krel_rpc_channel_interface::is_keepalive_frame(const krel_rpc::krel_proto_framer_frameinfo *header) const {
  if (header == nullptr) return 0;
  switch (header->message_type()) {
    case krel_rpc::RPC_MESSAGE_TYPE_TRANSACTION_REQUEST:
      return word_equal(rpc_channel_keepalive_service::service, header->rpc_service_name().c_str());
    case krel_rpc::RPC_MESSAGE_TYPE_TRANSACTION_RESPONSE:
    case krel_rpc::RPC_MESSAGE_TYPE_TRANSACTION_ERROR_RESPONSE:
      for (const krel_rpc_channel_transaction_private_base *transaction = pending_transactions; transaction != nullptr;
           transaction = transaction->next) {
        if (static_cast<uint32_t>(transaction->transaction_id) != header->transaction_id()) continue;
        return word_equal(rpc_channel_keepalive_service::service, transaction->service_name);
      }
      return 0;
    default:
      return 0;
  }
}

void krel_rpc_channel_interface::note_output_written() {
  if (!ping_awaiting_write || tx_get_block_available()) return;
  ping_awaiting_write = 0;
  ping_send_time_ms = krel_gettimeofday_mseconds();
}

void krel_rpc_channel_interface::update_my_latency() {
  int64_t latency = krel_gettimeofday_mseconds() - ping_send_time_ms;
  // Timed from its write, a ping over a near link comes back within the same
  // millisecond: a real round trip, shown as the least figure kept.
  if (latency == 0) latency = latency_floor_ms;
  if (latency < latency_floor_ms || latency > latency_ceiling_ms) {
    // The reading may lie far outside 32 bits (a clock that stepped), so it is
    // printed whole.
    char text[1024];
    snprintf(text, sizeof text,
             "krel_rpc_channel_interface::update_my_latency() - bogus rpc keepalive latency of %" PRId64 " ms",
             latency);
    notify_hook(text, krel_log_pwarn, krel_fac_server_rpc_socket);
    return;
  }
  my_average_latency = weighted_average(my_last_latency, my_average_latency, latency);
  my_last_latency = static_cast<int32_t>(latency);
}
