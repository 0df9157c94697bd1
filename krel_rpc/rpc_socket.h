#pragma once
// The RPC connection: a TLS stream socket of the global socket list that carries one
// authenticated channel (negotiation line, signature handshake, framing) and, beside
// it, one channel interface (packets, transactions, keep-alive). The socket moves
// bytes between the network and the channel, and frames between the channel and the
// interface; no layer below does I/O of its own.
//
// Roles: a client socket connects out (start_connection with a dotted-quad address,
// the certificate checked against set_verify_host); a server socket is made for an
// accepted connection (krel_listening_socket) and answers the handshake.
//
// The outcome of a connection attempt reaches the owner once, through the connected
// callback: a null failure text once the channel is authenticated, else the reason
// (connect, TLS, negotiation or handshake). Later status reports of the same attempt
// are logged and ignored. Until authentication, frames wait in the interface's queue;
// from then on each loop iteration first hands received frames to the interface, then
// sends what it queued, so that a response leaves in the iteration of its request.
//
// The interface is ticked once a second from construction until a close starts:
// pings, transaction time-outs. A failed ping closes the connection at once with
// "rpc keepalive timeout" (keepalive_result; a derived class may tolerate more). A
// derived class may keep the keep-alive still until the channel is authenticated
// (keepalive_before_authentication): a ping queued while the handshake runs waits
// unanswered and would be judged as the peer's silence.
// Either close first fails every pending transaction and disables the interface; the
// next write step then fails the transport with the first failure text recorded, or
// with "channel closed".
//
// A connection of ours (start_connection) must finish the negotiation and the
// signature handshake within handshake_seconds of the loop's monotonic clock once TCP
// and TLS are up, counted in milliseconds and checked every pass; a peer that
// completes TLS and then says nothing fails the attempt as a refused one does, with
// handshake_timeout_text.
//
// Every frame received before a close is handed on before the owner hears of that
// close. A read pass hands its frames up in the next input step, or, when the read
// finds the peer's close or reset, in the read pass itself before that failure is
// reported. Other failures (keep-alive time-out, full output queue) come from the
// tick and the write step, after the input step of the pass has handed on what it
// could. A close never runs handlers itself, so a close that a handler asks for
// always takes effect. Frames behind a graceful close are still handed on; once the
// transport has failed, frames still waiting (also those a budget held back, below)
// are dropped with the session.
//
// An owner whose handlers do real work per frame (the client's frame draws panels)
// bounds an iteration's hand-over by time as well (delivery_budget_us): once the frames
// handed on have taken the budget on the monotonic clock, the channel's other whole
// frames wait here, in order, for the next iterations, and input_waiting tells the
// owner to come back soon. While any waits, read_data reads nothing: the peer's bytes
// stay in the kernel, whose full buffers hold the peer back through TCP's window, so
// what waits here is never more than one read pass and the rest of a frame begun
// before it. The keep-alive's frames among those held back (keepalive_frames_ahead of
// them) are handed on at once, so a ping of the peer's that was read is answered in
// the same iteration, and the answer to ours measured. Once a close has started (also one a handler starts) the
// budget no longer applies: what was read before it is handed on in that iteration.
// A ping of ours that falls due meanwhile waits for a tick that finds reading free
// again: the peer's bytes waiting show that the link lives, and a peer that closed
// behind them reads nothing more, so a byte of ours would make its kernel answer with a
// reset and drop what it had not yet sent.
//
// Everything the peer sends passes through bounded buffers: a read pass takes at most
// read_pass_limit bytes and none while frames are held back, and every frame read is
// handed on in the same iteration unless the owner's budget holds it back. What waits
// to be sent is held to the writeable socket's output ceiling. Main thread only, as
// the whole list.

#include <cstdint>

#include "krel_rpc/channel_interface.h"
#include "krel_rpc/held_frames.h"
#include "krel_rpc/rpc_channel_authenticated.h"
#include "net/writeable_socket.h"

class krk;
class krel_server_rpc_socket;

// Told how a connection attempt ended: peer_key_name is the name in the peer's key
// (null while no key is known), failure null once authenticated.
typedef void (*rpc_connected_callback)(krel_server_rpc_socket *socket, const char *peer_key_name, const char *failure);

class krel_server_rpc_socket : public krel_server_socket_writeable {
 public:
  // Largest read handed to the channel at once.
  static constexpr int32_t read_chunk = 262144;
  // The most keep-alive frames handed on ahead of the frames a budget holds back, of
  // one read: a peer pings once in half a minute, and more than a ping and an answer
  // is a flood, which waits its turn.
  static constexpr int32_t keepalive_frames_ahead = 2;
  // Seconds the negotiation and the handshake of a connection of ours may take.
  static constexpr int32_t handshake_seconds = 30;
  static constexpr char handshake_timeout_text[] = "negotiation and authentication timed out";
  // The writeable socket's output ceiling, applied to the frames handed to the channel
  // that the writer has not yet taken: a peer that stops reading cannot make the
  // connection keep more (beyond it the connection fails with "output queue full").
  static constexpr int64_t output_ceiling =
      (int64_t)krel_socket_output_queue::buffer_limit * krel_socket_buffer::capacity;

  // role: krel_rpc_role_client or krel_rpc_role_server. own_key stays the caller's and
  // must outlive the socket. The client passes port 0 and the real port to
  // start_connection.
  krel_server_rpc_socket(int32_t port_number, krk *own_key, int32_t role, rpc_connected_callback connected);
  ~krel_server_rpc_socket() override;

  // A new connection attempt: its outcome will be reported again.
  int start_connection(const char *address_text, int32_t port_number);
  // Ownership as krel_rpc_channel_interface's registrations.
  int register_packet_handler(krel_rpc_channel_packet_handler_base *handler);
  int register_transaction_handler(krel_rpc_channel_transaction_handler_base *handler);

  // The channel's status callback.
  static void status_changed(krel_rpc_channel_authenticated *channel, void *owner, const char *failure);
  // The interface's keep-alive callback; forwards to keepalive_result.
  static void keepalive_forward(void *owner, int failed, int my_last_latency, int my_average_latency,
                                int peer_last_latency, int peer_average_latency);

  const char *get_name() override;
  const char *get_type_name() override { return "rpc"; }
  void process_input() override;
  // Hands the received frames to their handlers while the transport has not failed
  // and, with a budget above 0, until those handed on took budget_us microseconds.
  void deliver_received_frames(int64_t budget_us = 0);
  // 1 when received input waits for the next iteration: a frame the budget held back,
  // or a read pass since the last question that stopped at its byte limit or read
  // nothing because frames were held back.
  int input_waiting();
  // 1 while received frames wait for a later iteration (read_data then reads nothing).
  int input_held_back() const;
  // 1 while the peer's bytes wait unread for frames held back: some are held, or this
  // iteration's read took nothing because some were. No ping of ours goes then.
  int reading_held_back() const;
  // Hands the interface's queued frames to the channel, which frames them for writing.
  void send_queued_frames();
  void tick_second() override;
  // Refused: this socket sends frames only.
  int write(const char *text) override;
  void do_delayed_close(const char *reason) override;
  void do_transport_failed_close(const char *reason) override;
  // TCP and TLS are up: the negotiation and the handshake's time starts.
  void start_connection_success() override;
  void start_connection_failed(const char *reason) override;
  void get_latency_stats(int32_t *my_last, int32_t *my_average, int32_t *peer_last, int32_t *peer_average) override;
  const char *get_failure_text() override;
  krel_socket_buffer *get_next_outgoing_frame() override;
  int output_may_wait() override { return output_waiting > 0 || channel.tx_bytes_pending() > 0; }
  // A data frame received but not yet handed to its handler, or messages not yet framed.
  int has_pending_work() override;
  void read_data() override;
  void read_failing() override;
  // Every completed ping, also one failed by a close.
  virtual void keepalive_result(int32_t failed, int32_t my_last_latency, int32_t my_average_latency,
                                int32_t peer_last_latency, int32_t peer_average_latency);

  krel_rpc_channel_interface interface;
  krel_rpc_channel_authenticated channel;
  // Set once the first status report of a connection attempt has been handled.
  int32_t status_reentry = 0;
  // The first failure text seen (owned), or null.
  char *last_failure_text = nullptr;
  rpc_connected_callback connected_callback;
  // Bytes of frames handed to the channel and not yet taken by the writer (framing
  // overhead aside).
  int64_t output_waiting = 0;
  // Transport failures of this connection so far (do_transport_failed_close runs);
  // after the first, no received frame is handed on.
  int32_t transport_failures = 0;
  // The loop's monotonic millisecond (krel_loop_monotonic_useconds / 1000) by which
  // the channel must be authenticated, or 0 when no handshake of ours runs against
  // the clock.
  int64_t handshake_deadline_ms = 0;
  // 0: the interface (pings, transaction time-outs) is ticked only once the channel
  // is authenticated.
  int32_t keepalive_before_authentication = 1;
  // Microseconds of handlers' work after which an iteration hands on no more frames;
  // 0: no bound.
  int64_t delivery_budget_us = 0;
  // Iterations whose hand-over the budget cut short so far.
  int64_t deliveries_cut = 0;

 private:
  // Ends the attempt once the handshake's deadline has passed.
  void check_handshake_deadline();
  // The deadline passed: the attempt fails as a refused one, and the socket closes.
  void handshake_timed_out();
  // The budget is spent: the channel's whole frames move to held_frames, but for the
  // keep-alive's, which are handed on now.
  void hold_back_channel_frames();
  // Gives one received frame to the interface, then frees it.
  void hand_on(krel_rpc::krel_proto_framer_frameinfo *header, unsigned char *payload, uint32_t length);

  // The read passes counted at the last input_waiting.
  int64_t passes_asked = 0;
  // The last read pass in which read_data read nothing because frames were held back.
  int64_t read_refused_pass = -1;
  // Frames taken out of the channel when the budget was spent, in order, waiting for
  // the next iterations.
  krel_rpc_held_frames held_frames;
};
