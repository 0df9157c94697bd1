#pragma once
// The stream socket of the global socket list: a non-blocking TCP connection,
// optionally carried over TLS, that connects out (client side) or is accepted
// (server side), reads through the TLS layer or the plain descriptor, writes queued
// output buffers, and closes either gracefully (output drained, at most 10 seconds
// later) or at once on a transport failure. It is abstract: the derived class decides
// what input means, what output there is, and what a connect's success or failure
// leads to. Main thread only, like the whole socket list.
//
// Client connect: start_connection (a dotted-quad address: names are resolved by the
// DNS cache first) -> "attempting connection" until the kernel reports the connect
// done (SO_ERROR once the descriptor is writable), refused, or 10 seconds of the
// monotonic clock passed since start_connection (however late in its main-loop
// iteration it ran) -> with TLS "ssl connecting" while the handshake runs, the
// server's certificate checked against the host given to set_verify_host (the peer's
// address when none was given), again for at most 10 seconds from the handshake's
// start -> "connected" and start_connection_success. Every
// failure on this road, including one found inside start_connection itself, reaches
// start_connection_failed with its reason, once, and leaves the socket "not
// connected".
//
// Input: each readable iteration reads until the kernel and the TLS layer hold
// nothing more or read_pass_limit bytes came in, so a burst is not spread over many
// iterations and one busy peer cannot hold the loop. The derived class's read_data
// pulls the bytes through read_fd_raw into buffers of its own, whose sizes bound what
// a peer can make it keep.
//
// Output: the derived class hands over filled pooled buffers (get_next_outgoing_frame),
// usually from the socket's output_queue, whose ceiling (64 buffers, about 2 MB)
// bounds what a peer that stops reading leaves waiting; queue_output fails the
// connection with "output queue full" beyond it.
//
// Closing: close_delayed stops reading at once, goes on writing until the output is
// drained (then ends the TLS session with close_notify) or 10 seconds passed;
// transport_failed closes at the current second. The object stays valid until the
// list's read step destroys it once its close time has come.

#include <cstdint>

#include "net/server_socket.h"
#include "net/socket_buffer.h"
#include "net/socket_output_queue.h"

class krel_data_queue;

class krel_server_socket_writeable : public krel_server_socket {
 public:
  // Seconds a connect may take, and the most a graceful close waits for the output.
  static constexpr int32_t connect_seconds = 10;
  static constexpr int32_t close_delay_seconds = 10;
  // Bytes one readable iteration reads at most.
  static constexpr int32_t read_pass_limit = 256 * 1024;
  // The most read_into_queue takes in one call.
  static constexpr int32_t queue_read_limit = 65536;

  // port: for debug lines and TLS reports only. With ssl_capable the socket gets its
  // TLS connection object from the process's context (krel_ssl_context) now.
  krel_server_socket_writeable(int32_t port, int ssl_capable);
  // Returns the requeued buffer and the output queue to the pool.
  ~krel_server_socket_writeable() override;

  // "(not connected)", "(attempting connection)", "(ssl connecting)", "(ssl
  // accepting)", "(connected)", else "(unknown or bogus state)".
  static const char *state_name(int32_t state);

  // ---- what the list calls
  void read_fd() override;
  int32_t get_connection_state() override { return connection_state; }
  // Polls a connect in progress ("attempting connection").
  void check_connection() override;
  void write_fd() override;
  // Polled while connecting, closing, or while output may wait (a write could block).
  int needs_write_poll() override;
  // Closes at the current second (the derived class's do_transport_failed_close).
  // Recursive calls from inside the derived class's close are ignored.
  void transport_failed(const char *reason) override;

  // ---- what the derived class provides
  void process_input() override = 0;
  void tick_second() override = 0;
  // Writes a text to the peer -> 1 queued, 0 refused.
  virtual int write(const char *text) = 0;
  // The close operations; the default bodies below set the close time and state, and
  // derived classes call them from their own.
  virtual void do_delayed_close(const char *reason) = 0;
  virtual void do_transport_failed_close(const char *reason) = 0;
  // Server side: an accepted connection is up (default: a debug line).
  virtual void report_connection_accepted();
  // A connect of ours is up (TCP, and TLS when asked for).
  virtual void start_connection_success();
  // A connect of ours failed; reason says why.
  virtual void start_connection_failed(const char *reason);
  // Each given value set to 0.
  virtual void get_latency_stats(int32_t *a, int32_t *b, int32_t *c, int32_t *d);
  // A reason to fail the connection now, or null; asked at every write_fd.
  virtual const char *get_failure_text() = 0;
  // The next filled buffer to send (ownership passes), or null when nothing waits.
  virtual krel_socket_buffer *get_next_outgoing_frame() = 0;
  // 0 only when get_next_outgoing_frame would hand over nothing now. Answering 1 when
  // in doubt costs a poll; a wrong 0 costs a write attempt that cannot block.
  virtual int output_may_wait() { return 1; }
  // Reads and consumes input of a connected socket, through read_fd_raw.
  virtual void read_data() = 0;
  // read_fd_raw is about to report a failure of the stream (the peer's close or
  // reset): input taken in before it can still be handed on, ahead of the close. A
  // transport failure caused from here is the one the owner hears of.
  virtual void read_failing() {}

  // ---- operations
  // Client side: starts a non-blocking connect to a dotted-quad address -> 1 when the
  // connect completed or runs, 0 when it failed at once (start_connection_failed has
  // then been told why).
  int start_connection(const char *address_text, int32_t port_number);
  // The host name the server's certificate must carry (a copy is kept); null returns
  // to the peer's address.
  void set_verify_host(const char *host);
  void close_delayed(const char *reason);
  // Bytes read (at most size), or 0 when nothing was read: no data yet, or the
  // transport failed (the socket then closes).
  int32_t read_fd_raw(void *buffer, int32_t size);
  // Reads into a bounded queue: at most its free space and queue_read_limit -> the
  // bytes appended. A queue without a limit is refused (sanity): a peer could fill it
  // without end.
  int32_t read_into_queue(krel_data_queue *queue);
  // Queues bytes on the output queue -> 1; beyond its ceiling the connection fails
  // with "output queue full" and the answer is 0.
  int queue_output(const void *bytes, int32_t count);
  // A TLS library report: text (when given) at level, then the oldest queued TLS
  // error with the peer, port and code; the TLS error queue is then emptied.
  void report_ssl_error(int32_t code, const char *text, uint32_t level);
  void make_ssl_capable();
  void connection_established();
  // Not used by the client: a buffer to send before any other, and the next buffer.
  void requeue_outgoing_frame(krel_socket_buffer *buffer);
  krel_socket_buffer *take_outgoing_frame();

  // Server side; the client never calls these.
  void remove_ssl_capable();
  // After krel_server_socket::accept_socket: a plain socket is connected at once, a
  // TLS one starts its handshake.
  void accept_fd_completed();

  // Counted for every successful read and every buffer sent completely.
  int64_t reads = 0;
  int64_t bytes_read = 0;
  int64_t frames_written = 0;
  int64_t bytes_written = 0;
  int32_t connection_state = KREL_SOCKET_NOT_CONNECTED;
  // 1 while a close operation runs the derived class's close.
  int32_t close_notification = 0;
  // A buffer that was only partly written; sent before any other.
  krel_socket_buffer *requeued = nullptr;
  krel_socket_output_queue output_queue;
  // Readable iterations so far (read passes), for throughput figures.
  int64_t read_passes = 0;
  // 1 when the last read pass stopped at read_pass_limit: more input may wait.
  int read_pass_filled() const { return pass_bytes >= read_pass_limit; }
  // Bytes the read pass under way may still take before read_pass_limit.
  int32_t read_pass_room() const { return pass_bytes < read_pass_limit ? read_pass_limit - pass_bytes : 0; }

 protected:
  void start_ssl_connect();
  void ssl_try_connect();
  void ssl_try_accept();
  void mark_outqueue_empty();
  // "not connected", then start_connection_failed.
  void fail_start(const char *reason);

 private:
  void read_pass();
  // The TCP connect of ours is up: TLS starts its handshake, plain is connected.
  void tcp_connected();
  // Moves a connection that is still starting one step on -> false when it is not
  // starting (connecting, or in its TLS handshake).
  bool continue_start();
  // Runs the derived class's close (virtual) unless a close is already running in it:
  // a close handler that closes again is ignored, with caller in the debug line.
  void notify_close(const char *caller, void (krel_server_socket_writeable::*close)(const char *), const char *reason);
  void fail_start_with_code(int32_t code);
  // The deadline of a connect or handshake that starts now, and whether the loop's
  // clock has reached the one set.
  static int64_t connect_deadline_from_now();
  bool connect_bound_reached() const;
  // A read found the stream failed: read_failing, then transport_failed unless that
  // already closed the socket at once.
  void read_failed(const char *reason);
  void read_failed_with_code(int32_t code);

  char *verify_host = nullptr;
  // A read left more input behind (a full plain read, any TLS record): the pass goes on.
  int32_t input_may_wait = 0;
  int32_t pass_bytes = 0;
  int32_t pass_reads = 0;
  // Texts built for a failure (kept here so that the reason outlives the call).
  char failure_text[200] = {};
};
