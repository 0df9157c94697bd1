/*
 * Carries one connection of the event loop, started here or accepted, through connect and TLS
 * handshake to reading in passes and writing in frames, and then to its close. read_fd() and
 * write_fd() are the entry points on readiness; both hand an unfinished start to continue_start(),
 * which picks the next step by connection_state. Outgoing and accepted sockets meet in
 * connection_established(). Failures before that point on an outgoing socket end in fail_start(),
 * later ones in transport_failed(). Closing works through close_time: 0 means none is planned, a
 * future time leaves room to send queued output, and a time already reached means the connection
 * is over.
 */
#include "net/writeable_socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cstdio>

#include "net/dotted_quad.h"
#include "net/ssl_context.h"
#include "runtime/clock.h"
#include "runtime/data_queue.h"
#include "runtime/loop_clock.h"
#include "runtime/report.h"
#include "runtime/string_buffer.h"

namespace {

struct state_text {
  int32_t state;
  const char *text;
};

// A state without a row here is named as unknown by state_name(), so a new state needs its own
// entry.
const state_text state_texts[] = {
    {KREL_SOCKET_NOT_CONNECTED, "(not connected)"},   {KREL_SOCKET_CONNECTING, "(attempting connection)"},
    {KREL_SOCKET_SSL_CONNECTING, "(ssl connecting)"}, {KREL_SOCKET_SSL_ACCEPTING, "(ssl accepting)"},
    {KREL_SOCKET_CONNECTED, "(connected)"},
};

void report_socket(const char *text, uint32_t level = krel_log_softfail) {
  notify_hook(text, level, krel_fac_server_socket);
}

// Either direction may be wanted by any TLS call, since a read can have to send and a write can
// have to receive. The caller leaves the connection as it is and repeats the call at a later
// readiness.
bool wants_io(int error) {
  return error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE;
}

// A plain-text or HTTP client that reached a TLS port: not worth a report.
bool is_plain_text_client(unsigned long error) {
  // Reason codes are unique only within one library, so the library has to be checked before the
  // reason means anything.
  if (ERR_GET_LIB(error) != ERR_LIB_SSL) return false;
  int reason = ERR_GET_REASON(error);
  return reason == SSL_R_HTTP_REQUEST || reason == SSL_R_WRONG_VERSION_NUMBER;
}

}  // namespace

krel_server_socket_writeable::krel_server_socket_writeable(int32_t port_number, int ssl_capable)
    : krel_server_socket(krel_socket_type_writeable) {
  // Set before make_ssl_capable(), because a failure there is reported together with the port.
  port = port_number;
  if (ssl_capable) make_ssl_capable();
}

krel_server_socket_writeable::~krel_server_socket_writeable() {
  // A frame that was put back after an unfinished write belongs to this object until it is taken
  // again.
  krel_socket_buffer::release_chain(&requeued);
  krel_free_and_clear(&verify_host);
}

const char *krel_server_socket_writeable::state_name(int32_t state) {
  for (const state_text &entry : state_texts) {
    if (entry.state == state) return entry.text;
  }
  return "(unknown or bogus state)";
}

// ---- connecting

// A connect or its handshake may start late in an iteration (the first connection
// object loads the trusted authorities there, seconds on a loaded machine), so its
// bound counts from a reading taken now, not from the iteration's start.
int64_t krel_server_socket_writeable::connect_deadline_from_now() {
  // The deadline is in milliseconds: with the clock at 5000000 microseconds and connect_seconds at
  // 30, it is 5000 + 30000 = 35000.
  return krel_monotonic_useconds() / 1000 + connect_seconds * 1000LL;
}

bool krel_server_socket_writeable::connect_bound_reached() const {
  // Compares against the loop's shared clock reading, brought to milliseconds like the deadline; a
  // deadline equal to it counts as reached.
  return krel_loop_monotonic_useconds / 1000 >= connect_deadline_ms;
}

void krel_server_socket_writeable::set_verify_host(const char *host) {
  // The old copy is freed before the new one is made, so host must not point into it. Null or
  // empty text leaves no name, and the certificate is then checked against the numeric peer
  // address.
  krel_free_and_clear(&verify_host);
  if (host && *host) verify_host = krel_strdup(host);
}

// A failed start leaves nothing to poll: the descriptor goes at once, so that no later
// step can take it for a connection.
void krel_server_socket_writeable::fail_start(const char *reason) {
  // State and descriptor are settled before the handler runs, so whatever the handler does, even
  // starting a new connection, is not undone by this method afterwards.
  connection_state = KREL_SOCKET_NOT_CONNECTED;
  socket.close();
  start_connection_failed(reason);
}

void krel_server_socket_writeable::fail_start_with_code(int32_t code) {
  fail_start(krel_network_socket::error_name(code));
}

// A result of 0 means that the start failed and start_connection_failed() has already been called.
// A result of 1 says only that the TCP connect was made or is under way; the final outcome comes
// through the two start handlers, which may even run before this method returns.
int krel_server_socket_writeable::start_connection(const char *address_text, int32_t port_number) {
  connection_state = KREL_SOCKET_NOT_CONNECTED;
  if (port_number < 1 || port_number > 65535) {
    report_socket("Invalid port number passed in to start_connection()");
    fail_start_with_code(KREL_NET_BAD_ARGUMENT);
    return 0;
  }
  struct in_addr address;
  if (!krel_parse_dotted_quad(address_text, &address)) {
    snprintf(failure_text, sizeof failure_text, "Error in start_connection(), '%.100s' is not a dotted-quad address.",
             address_text ? address_text : "(null)");
    report_socket(failure_text);
    fail_start_with_code(KREL_NET_BAD_ARGUMENT);
    return 0;
  }
  // A socket started again connects afresh.
  socket.close();
  if (!socket.create(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    // Taken before the reports below, which could change errno.
    int32_t code = krel_network_socket::map_errno();
    report_socket("Error allocating socket in start_connection()", krel_log_hardfail);
    report_socket("This is a critical error, please notify coder!", krel_log_hardfail);
    fail_start_with_code(code);
    return 0;
  }
  // The text form is needed later: it is what the certificate must match when no host name was
  // set, and it appears in TLS error reports.
  set_peer_address(address_text);
  if (!socket.set_nonblocking()) {
    report_socket("Warning, unable to set non-blocking flag on new connecting socket.");
  }
  // A typed command goes out at once rather than waiting for Nagle.
  socket.set_nodelay();
  peer_address = {};
  peer_address.sin_family = AF_INET;
  peer_address.sin_port = htons((uint16_t)port_number);
  peer_address.sin_addr = address;
  // Set before the connect, because connection_established() tells an outgoing connection from an
  // accepted one by the state it finds, and a connect that succeeds at once gets there within this
  // call.
  connection_state = KREL_SOCKET_CONNECTING;
  int32_t result = socket.connect((const struct sockaddr *)&peer_address, sizeof peer_address);
  if (result == 0 || result == KREL_NET_IS_CONNECTED) {
    tcp_connected();
    socket_debug(this, "krel_server_socket_writeable::start_connection() - success");
    return 1;
  }
  if (result == KREL_NET_ALREADY || krel_network_socket::is_retryable(result)) {
    socket_debug(this, "krel_server_socket_writeable::start_connection() - in progress");
    // Only a connect still pending needs this deadline, which check_connection() enforces; the
    // handshake sets another one for itself.
    connect_deadline_ms = connect_deadline_from_now();
    return 1;
  }
  krel_string_buffer line;
  line.append("Error in krel_server_socket_writeable::start_connection() - got non-retryable error '");
  line.append(krel_network_socket::error_name(result));
  line.append("'.");
  socket_debug(this, line.text());
  fail_start_with_code(result);
  return 0;
}

void krel_server_socket_writeable::check_connection() {
  if (connection_state != KREL_SOCKET_CONNECTING) return;
  // Writability alone does not mean connected: a refused connect turns writable too.
  // The kernel's own verdict decides, and no second connect is started.
  int32_t result = socket.connect_result();
  if (result == 0) {
    tcp_connected();
    return;
  }
  if (result != KREL_NET_IN_PROGRESS) {
    socket_debug(this, "krel_server_socket_writeable::check_connection() - failed");
    fail_start_with_code(result);
    return;
  }
  // Asked only while the kernel has no verdict yet, so a connect that finished late, but before
  // this check, is still accepted.
  if (connect_bound_reached()) {
    socket_debug(this, "krel_server_socket_writeable::check_connection() - timed out");
    fail_start("connection start timed out");
  }
}

void krel_server_socket_writeable::tcp_connected() {
  // The presence of the TLS object alone selects the handshake, so make_ssl_capable() has to be
  // called before the connection is started.
  if (ssl) {
    start_ssl_connect();
  } else {
    connection_established();
  }
}

// Only prepares the handshake and sends nothing. The first SSL_connect() comes with the next
// readiness, and needs_write_poll() asks for writability as long as the state is not connected.
void krel_server_socket_writeable::start_ssl_connect() {
  // The deadline is set afresh below, so the TCP connect and the handshake each get the full
  // bound: with connect_seconds at 10, a start may take about 20 seconds in all.
  connection_state = KREL_SOCKET_SSL_CONNECTING;
  // A server that takes the connection but never answers the handshake must not keep
  // the start waiting for ever.
  connect_deadline_ms = connect_deadline_from_now();
  if (!ssl) {
    report_socket("Error in krel_server_socket_writeable::start_ssl_connect(), no ssl context?");
    fail_start("no ssl context?");
    return;
  }
  // One TLS object serves successive connections, so what the last session left in it is reset
  // before cipher list, host and descriptor are set.
  SSL_clear(ssl);
  if (SSL_set_cipher_list(ssl, krel_ssl_cipher_list) != 1) {
    report_socket("Error in start_ssl_connect, unable to set cipher list?");
    ERR_clear_error();
    fail_start("ssl cipher list failure");
    return;
  }
  // The server must prove it is the host we meant: by name when one was given, else
  // by the address we connected to.
  if (!krel_ssl_prepare_client(ssl, verify_host ? verify_host : peer_address_text)) {
    fail_start("ssl host name failure");
    return;
  }
  if (SSL_set_fd(ssl, socket.fd) != 1) {
    report_socket("Error in krel_server_socket_writeable::start_ssl_connect(), set_fd failed?");
    ERR_clear_error();
    SSL_free(ssl);
    ssl = nullptr;
    fail_start("ssl set fd failed");
  }
}

void krel_server_socket_writeable::ssl_try_connect() {
  ERR_clear_error();
  int result = SSL_connect(ssl);
  if (result > 0) {
    connection_established();
    return;
  }
  int error = SSL_get_error(ssl, result);
  // A result of 0 means that the peer ended the handshake; only a negative result can mean that it
  // is still waiting.
  if (result != 0 && wants_io(error)) {
    // The bound is asked only of a handshake still waiting: a server's answer that came
    // while the process was stopped (Ctrl+Z, a debugger) past the bound is taken.
    if (connect_bound_reached()) {
      socket_debug(this, "krel_server_socket_writeable::ssl_try_connect() - timed out");
      fail_start("ssl handshake timed out");
    }
    return;
  }
  if (error == SSL_ERROR_ZERO_RETURN) {
    ERR_clear_error();
    fail_start("controlled close on connect");
    return;
  }
  const char *refused = krel_ssl_verify_failure(ssl);
  report_ssl_error(error, "Unexpected ssl close in krel_server_socket_writeable::ssl_try_connect(), bailing.",
                   krel_log_info);
  // A refused certificate gives the owner a more exact reason than the general one below; the
  // library's own error has already been reported.
  if (refused) {
    snprintf(failure_text, sizeof failure_text, "ssl certificate refused, %s", refused);
    fail_start(failure_text);
    return;
  }
  fail_start("unexpected ssl close");
}

void krel_server_socket_writeable::connection_established() {
  // The earlier state tells who began: one of the two connecting states means that
  // start_connection() did, anything else means an accepted socket. The new state is set before
  // the handler runs, so the handler already finds a live connection.
  int32_t previous = connection_state;
  connection_state = KREL_SOCKET_CONNECTED;
  if (previous == KREL_SOCKET_CONNECTING || previous == KREL_SOCKET_SSL_CONNECTING) {
    start_connection_success();
  } else {
    report_connection_accepted();
  }
}

// Does nothing with the new connection beyond reporting it, so a class that starts connections has
// to bring its own version, and likewise for start_connection_failed().
void krel_server_socket_writeable::start_connection_success() {
  report_socket("Error in krel_server_socket_writeable::start_connection_success(), no handler defined.");
}

void krel_server_socket_writeable::start_connection_failed(const char *reason) {
  (void)reason;
  report_socket("Error in krel_server_socket_writeable::start_connection_failed(), no handler defined.");
}

void krel_server_socket_writeable::report_connection_accepted() {
  socket_debug(this, "krel_server_socket_writeable::report_connection_accepted()");
}

void krel_server_socket_writeable::get_latency_stats(int32_t *a, int32_t *b, int32_t *c, int32_t *d) {
  // A caller may pass null for a value it does not want; the others are set to 0.
  for (int32_t *value : {a, b, c, d}) {
    if (value) *value = 0;
  }
}

// ---- TLS objects

void krel_server_socket_writeable::make_ssl_capable() {
  // Whether ssl is null decides how reads and writes travel, so it must not change while a
  // connection is up or being made.
  if (connection_state != KREL_SOCKET_NOT_CONNECTED) {
    report_socket("Error in krel_server_socket_writeable::make_ssl_capable(), socket is already connected.");
    return;
  }
  // The object is kept from one connection to the next, so a repeated call is reported and leaves
  // the existing one in place.
  if (ssl) {
    report_socket("Error in krel_server_socket_writeable::make_ssl_capable(), socket already SSL enabled.");
    return;
  }
  ssl = krel_ssl_new_connection();
  if (!ssl) {
    report_ssl_error(0, "Unable to allocate SSL struct in krel_server_socket_writeable::make_ssl_capable()!",
                     krel_log_softfail);
  }
}

void krel_server_socket_writeable::remove_ssl_capable() {
  if (connection_state != KREL_SOCKET_NOT_CONNECTED) {
    report_socket("Error in krel_server_socket_writeable::remove_ssl_capable(), socket is already connected.");
    return;
  }
  SSL_free(ssl);
  ssl = nullptr;
}

void krel_server_socket_writeable::report_ssl_error(int32_t code, const char *text, uint32_t level) {
  if (text) notify_hook(text, level, krel_fac_ssl);
  char library_text[256];
  // Prints the oldest queued error, and the clear at the end drops the rest. Code that needs to
  // look at the queue itself has to do so before calling this method.
  ERR_error_string_n(ERR_get_error(), library_text, sizeof library_text);
  char line[512];
  snprintf(line, sizeof line, "%s - from ip '%s', accept port %d, err code %d.", library_text, peer_address_text,
           (int)port, (int)code);
  notify_hook(line, level, krel_fac_ssl);
  // Errors left queued would be taken for the next TLS call's on this thread.
  ERR_clear_error();
}

// ---- reading

void krel_server_socket_writeable::read_fd() {
  // Once a close is planned, input is no longer read. write_fd() has no such test and goes on
  // sending what is queued.
  if (close_time) return;
  if (connection_state == KREL_SOCKET_CONNECTED) {
    read_pass();
    return;
  }
  // The readiness is used up by the connect or handshake step. What gets past this line is a
  // socket with neither a connection nor a start under way.
  if (continue_start()) return;
  snprintf(failure_text, sizeof failure_text, "Error in read_fd(), read on unconnected socket?  Socket state %d.",
           (int)connection_state);
  report_socket(failure_text);
}

// True means that the event was spent on a step of the start, even if that step completed or
// failed the connection. The caller then does no reading or writing of its own until the next
// readiness.
bool krel_server_socket_writeable::continue_start() {
  switch (connection_state) {
    case KREL_SOCKET_CONNECTING:
      // Readiness is how a finished connect shows; it is checked, never assumed.
      check_connection();
      return true;
    case KREL_SOCKET_SSL_CONNECTING:
      ssl_try_connect();
      return true;
    case KREL_SOCKET_SSL_ACCEPTING:
      ssl_try_accept();
      return true;
    default:
      return false;
  }
}

// Reads until nothing more waits, the socket stops being connected, or the pass limit
// is reached (the rest waits for the next iteration: the kernel keeps the descriptor
// readable, and the list reads sockets whose TLS layer holds input).
void krel_server_socket_writeable::read_pass() {
  read_passes++;
  // The limit is compared after each round, so a pass can run past it. If the limit were 10000, a
  // round ending at 9000 would be followed by another, and 4096 more bytes would end the pass at
  // 13096.
  pass_bytes = 0;
  pass_reads = 0;
  do {
    // Cleared before each round and set again by read_fd_raw() when more input is likely, so a
    // round whose reads bring nothing ends the pass.
    input_may_wait = 0;
    read_data();
  } while (input_may_wait && connection_state == KREL_SOCKET_CONNECTED && !close_time && pass_bytes < read_pass_limit);
  // Back to 0 so that a read made outside a pass is not taken for a follow-up read in
  // read_fd_raw().
  pass_reads = 0;
}

void krel_server_socket_writeable::read_failed_with_code(int32_t code) {
  snprintf(failure_text, sizeof failure_text, "%s (ret %d)", krel_network_socket::error_name(code), (int)code);
  read_failed(failure_text);
}

void krel_server_socket_writeable::read_failed(const char *reason) {
  read_failing();
  // What the derived class did with the input before may have failed the transport
  // already: the owner hears of one close at once, not two.
  if (close_time != 0 && close_time <= krel_loop_monotonic_seconds) return;
  // A delayed close that still lies ahead does not stop this call; the failure pulls its
  // close_time to the present.
  transport_failed(reason);
}

// Returns the number of bytes read, or 0. Failures are dealt with in here, through read_failed()
// or fail_start(), and are not returned, so 0 can mean that nothing is waiting or that the
// connection has just ended. A caller that wants to go on has to look at close_time or the state.
int32_t krel_server_socket_writeable::read_fd_raw(void *buffer, int32_t size) {
  if (!buffer || size <= 0) return 0;
  int32_t result;
  if (ssl) {
    ERR_clear_error();
    result = SSL_read(ssl, buffer, size);
    if (result <= 0) {
      int error = SSL_get_error(ssl, result);
      if (result == 0) {
        // The peer closed the TLS session properly; the next case is a connection that ended below
        // the TLS layer.
        if (error == SSL_ERROR_ZERO_RETURN) {
          read_failed("ssl close on read");
        } else if (error == SSL_ERROR_SYSCALL) {
          read_failed("ssl close on read syscall");
        } else {
          snprintf(failure_text, sizeof failure_text,
                   "Warning - krel_server_socket_writeable::read_fd_raw() zero read, ssl err %d, krel err %d.", error,
                   (int)krel_network_socket::map_errno());
          report_ssl_error(error, failure_text, krel_log_softfail);
          read_failed("ssl zero read fail");
        }
        return 0;
      }
      if (wants_io(error)) return 0;
      // Read straight after SSL_get_error(), before any report can change errno.
      int32_t code = krel_network_socket::map_errno();
      if (error == SSL_ERROR_SYSCALL) {
        if (code == KREL_NET_INTERRUPTED) return 0;
        // During a handshake a failed read is a failed start, and its owner is waiting for
        // start_connection_failed() instead of a transport failure.
        if (connection_state == KREL_SOCKET_SSL_CONNECTING) {
          fail_start("unknown read failure, ssl syscall");
        } else {
          read_failed(krel_network_socket::error_name(code));
        }
        return 0;
      }
      if (error == SSL_ERROR_NONE || error == SSL_ERROR_ZERO_RETURN) {
        if (code == KREL_NET_NO_ERROR) {
          snprintf(failure_text, sizeof failure_text,
                   "Warning - krel_server_socket_writeable::read_fd_raw() fallthrough, ssl err %d, krel err %d.", error,
                   (int)code);
          report_ssl_error(error, failure_text, krel_log_softfail);
          read_failed("ssl2 read fail");
          return 0;
        }
        if (code != KREL_NET_INTERRUPTED) read_failed_with_code(code);
        return 0;
      }
      report_ssl_error(error, "Unexpected ssl close fail in krel_server_socket_writeable::read_fd_raw(), bailing.",
                       krel_log_info);
      if (connection_state == KREL_SOCKET_SSL_CONNECTING) {
        fail_start("unknown read failure, ssl other");
      } else {
        read_failed(nullptr);
      }
      return 0;
    }
    // A TLS record may be followed by more in the kernel: the pass reads on until
    // the TLS layer wants more input.
    input_may_wait = 1;
  } else {
    result = socket.read(buffer, size);
    // On a plain socket 0 is the peer's end of stream. The size check at the top makes sure that
    // it cannot come from an empty request.
    if (result == 0) {
      read_failed("read fail");
      return 0;
    }
    if (result < 0) {
      if (result == KREL_NET_INTERRUPTED) return 0;
      // A follow-up read of a pass that drained the kernel exactly.
      if (result == KREL_NET_WOULD_BLOCK && pass_reads > 0) return 0;
      read_failed_with_code(result);
      return 0;
    }
    // A completely filled buffer suggests that the kernel holds more; a short read shows that it
    // was drained. Asked for 4096 bytes, 4096 lead to another read and 1000 do not.
    if (result == size) input_may_wait = 1;
  }
  reads++;
  pass_reads++;
  bytes_read += result;
  pass_bytes += result;
  return result;
}

int32_t krel_server_socket_writeable::read_into_queue(krel_data_queue *queue) {
  if (!queue) return 0;
  int space = queue->get_remaining_space();
  if (space < 0) {
    notify_hook("Error in krel_server_socket_writeable::read_into_queue(), the queue has no limit.", krel_log_sanity,
                krel_fac_server_socket);
    return 0;
  }
  // With a full queue the bytes stay in the kernel, where TCP flow control in time slows the
  // sender down.
  if (space == 0) return 0;
  if (space > queue_read_limit) space = queue_read_limit;
  char chunk[4096];
  int32_t total = 0;
  while (total < space) {
    // Reads go through the fixed buffer in pieces no larger than the space left: a space of 10000
    // is filled by at most 4096, 4096 and 1808 bytes, so the queue is not offered more than it can
    // hold.
    int32_t want = space - total < (int32_t)sizeof chunk ? space - total : (int32_t)sizeof chunk;
    // Cleared so that the flag speaks of this read alone. If the space runs out first, it stays
    // set and read_pass() comes round again.
    input_may_wait = 0;
    int32_t got = read_fd_raw(chunk, want);
    if (got <= 0) break;
    queue->append_bytes(chunk, got);
    total += got;
    // pass_bytes counts over the whole pass, across several calls, while total and space bound
    // only this one.
    if (!input_may_wait || close_time || pass_bytes >= read_pass_limit) break;
  }
  return total;
}

// ---- writing

int krel_server_socket_writeable::queue_output(const void *bytes, int32_t count) {
  if (output_queue.append(bytes, count)) return 1;
  // Output that finds no room ends the connection, since leaving it out would tear a hole in the
  // byte stream.
  transport_failed("output queue full");
  return 0;
}

void krel_server_socket_writeable::requeue_outgoing_frame(krel_socket_buffer *buffer) {
  // The buffer is taken over in either case: kept for the next write, or released when the single
  // place is occupied. The caller must not use it afterwards.
  if (requeued) {
    report_socket("Error in krel_server_socket_writeable::requeue_outgoing_frame(), requeued_packet was not null?");
    krel_socket_buffer::release(buffer);
    return;
  }
  requeued = buffer;
}

krel_socket_buffer *krel_server_socket_writeable::take_outgoing_frame() {
  // The frame that was put back goes first, because part of it may already be on the wire and
  // another frame in between would break the stream. The caller becomes the owner of the returned
  // buffer.
  if (requeued) {
    krel_socket_buffer *buffer = requeued;
    requeued = nullptr;
    return buffer;
  }
  return get_next_outgoing_frame();
}

int krel_server_socket_writeable::needs_write_poll() {
  // An unfinished start needs writability for its next step, and a planned close needs it so that
  // write_fd() gets to mark_outqueue_empty() even when nothing is queued.
  return connection_state != KREL_SOCKET_CONNECTED || close_time || requeued || output_may_wait();
}

void krel_server_socket_writeable::write_fd() {
  // Asked before anything else, so a failure noted there ends the connection without another start
  // step or frame.
  if (const char *failure = get_failure_text()) {
    transport_failed(failure);
    return;
  }
  if (continue_start()) return;
  // Sends frame after frame until none is left or one cannot be finished. Below 0 from try_write()
  // is a failure, 1 means that the frame must be tried again later, and other results count it as
  // written.
  for (;;) {
    krel_socket_buffer *buffer = take_outgoing_frame();
    if (!buffer) {
      mark_outqueue_empty();
      return;
    }
    int result = buffer->try_write(ssl, &socket);
    if (result < 0) {
      transport_failed("write failed");
      krel_socket_buffer::release(buffer);
      return;
    }
    if (result == 1) {
      requeue_outgoing_frame(buffer);
      return;
    }
    frames_written++;
    // The counters read the length from the buffer, so its release comes last.
    bytes_written += buffer->length;
    krel_socket_buffers_written_total++;
    krel_socket_bytes_written_total += (uint64_t)buffer->length;
    krel_socket_buffer::release(buffer);
  }
}

void krel_server_socket_writeable::mark_outqueue_empty() {
  // Called whenever write_fd() runs out of frames, but it acts only during a delayed close whose
  // time still lies ahead. Then everything has been sent, and the TLS session can be ended early.
  if (!close_time || krel_loop_monotonic_seconds >= close_time) return;
  socket_debug(this, "krel_server_socket_writeable::mark_outqueue_empty()");
  // A session whose handshake never finished has nothing to end.
  if (ssl && SSL_is_init_finished(ssl)) {
    ERR_clear_error();
    int result = SSL_shutdown(ssl);
    // A result of 0 means that our close alert is out and the peer's has not come. That is enough
    // here, so only negative results are examined.
    if (result < 0) {
      int error = SSL_get_error(ssl, result);
      // close_time stays as it is, so the next write pass tries the shutdown again until the delay
      // has run out.
      if (wants_io(error)) return;
      if (error == SSL_ERROR_SYSCALL) {
        int32_t code = krel_network_socket::map_errno();
        // These codes only say that the peer is already gone, which is ordinary at the end of a
        // connection and needs no report.
        if (code != KREL_NET_CONNECTION_RESET && code != KREL_NET_BROKEN_PIPE && code != KREL_NET_TIMEOUT) {
          krel_string_buffer text;
          text.append("Ssl syscall error in krel_server_socket_writeable::mark_outqueue_empty(), error string '");
          text.append(krel_network_socket::error_name(code));
          text.append("'.");
          report_ssl_error(SSL_ERROR_SYSCALL, text.text(), krel_log_softfail);
        }
      } else if (error != SSL_ERROR_NONE && error != SSL_ERROR_SSL && error != SSL_ERROR_ZERO_RETURN) {
        report_ssl_error(error, "Unknown ssl error in krel_server_socket_writeable::mark_outqueue_empty(), bailing.",
                         krel_log_softfail);
      }
    }
    ERR_clear_error();
    SSL_clear(ssl);
  }
  // With the output sent, the rest of the delay is given up: a close planned for second 105 whose
  // queue empties at 101 happens at 101.
  close_time = krel_loop_monotonic_seconds;
}

// ---- closing

void krel_server_socket_writeable::notify_close(const char *caller,
                                                void (krel_server_socket_writeable::*close)(const char *),
                                                const char *reason) {
  // A close step may lead back to close_delayed() or transport_failed(). The flag turns such a
  // nested call into a debug line, so one close is not handled inside another. Passing the step as
  // a method pointer lets both kinds of close share this guard.
  if (close_notification) {
    krel_string_buffer line;
    line.append(caller);
    line.append(" - ignoring recursive close notification");
    socket_debug(this, line.text());
    return;
  }
  close_notification = 1;
  (this->*close)(reason);
  // Cleared again so that a transport failure during a delayed close still gets through later.
  close_notification = 0;
}

void krel_server_socket_writeable::close_delayed(const char *reason) {
  socket_debug(this, "krel_server_socket_writeable::close_delayed()");
  notify_close("krel_server_socket_writeable::close_delayed()", &krel_server_socket_writeable::do_delayed_close,
               reason);
}

void krel_server_socket_writeable::do_delayed_close(const char *reason) {
  (void)reason;
  socket_debug(this, "krel_server_socket_writeable::do_delayed_close()");
  int64_t latest = krel_loop_monotonic_seconds + close_delay_seconds;
  // Repeated calls can only bring the close nearer. With a delay of 5 at second 100, latest is
  // 105: a close set for 103 stays, one set for 110 becomes 105, and 0, meaning none, becomes 105
  // too.
  if (!close_time || close_time > latest) close_time = latest;
  // Not connected ends the reading, yet write_fd() still sends queued frames, because
  // continue_start() has no step for this state.
  connection_state = KREL_SOCKET_NOT_CONNECTED;
}

void krel_server_socket_writeable::transport_failed(const char *reason) {
  // The line is put together only when a debug switch is on, which spares ordinary closes the
  // formatting.
  if (krel_socket_debug_switches[0] || krel_socket_debug_switches[1]) {
    char line[8192];
    snprintf(line, sizeof line, "krel_server_socket_writeable::transport_failed() - reason '%s'.",
             reason ? reason : "(null)");
    socket_debug(this, line);
  }
  notify_close("krel_server_socket_writeable::transport_failed()",
               &krel_server_socket_writeable::do_transport_failed_close, reason);
}

void krel_server_socket_writeable::do_transport_failed_close(const char *reason) {
  (void)reason;
  socket_debug(this, "krel_server_socket_writeable::do_transport_failed_close()");
  connection_state = KREL_SOCKET_NOT_CONNECTED;
  // The present time instead of a later one, since output can no longer be delivered;
  // mark_outqueue_empty() leaves a time already reached alone.
  close_time = krel_loop_monotonic_seconds;
}

// ---- server side

void krel_server_socket_writeable::accept_fd_completed() {
  socket.set_nodelay();
  // A plain accepted socket is ready at once. connection_established() then reports it as
  // accepted, provided its state was not one of the two connecting ones.
  if (!ssl) {
    connection_established();
    return;
  }
  SSL_clear(ssl);
  if (SSL_set_cipher_list(ssl, krel_ssl_cipher_list) != 1) {
    report_socket("Error in accept_fd_completed, unable to set cipher list?");
    ERR_clear_error();
    // An accepted socket has no start of ours to fail, so errors on this side go to
    // transport_failed() instead of fail_start().
    transport_failed(nullptr);
    return;
  }
  if (SSL_set_fd(ssl, socket.fd) != 1) {
    report_socket("Error in krel_server_socket_writeable::accept_fd_completed(), set_fd failed?");
    ERR_clear_error();
    SSL_free(ssl);
    ssl = nullptr;
    transport_failed(nullptr);
    return;
  }
  // Set last, so that a failed setup does not enter the accepting state. The handshake itself
  // begins when the next readiness reaches continue_start().
  connection_state = KREL_SOCKET_SSL_ACCEPTING;
}

void krel_server_socket_writeable::ssl_try_accept() {
  ERR_clear_error();
  int result = SSL_accept(ssl);
  if (result > 0) {
    connection_established();
    return;
  }
  int error = SSL_get_error(ssl, result);
  // The other side left before the handshake was done; the connection is dropped without a report.
  if (error == SSL_ERROR_ZERO_RETURN || error == SSL_ERROR_NONE) {
    transport_failed(nullptr);
    return;
  }
  if (error == SSL_ERROR_SYSCALL) {
    int32_t code = krel_network_socket::map_errno();
    // No error code means that the connection simply ended, which gets wording of its own because
    // the name of a missing error would explain nothing.
    snprintf(failure_text, sizeof failure_text, "ssl accept, %s",
             code == KREL_NET_NO_ERROR ? "no data read" : krel_network_socket::error_name(code));
    ERR_clear_error();
    transport_failed(failure_text);
    return;
  }
  if (result == 0) {
    report_ssl_error(error, "Unexpected ssl close in krel_server_socket_writeable::ssl_try_accept(), bailing.",
                     krel_log_info);
    transport_failed(nullptr);
    return;
  }
  // Comes after the endings above, so what is left is a handshake that still waits; the state is
  // kept and the next readiness tries again.
  if (wants_io(error)) return;
  // Peeks instead of taking the error, so that it is still queued for report_ssl_error() below
  // when it turns out to be of another kind.
  if (error == SSL_ERROR_SSL && is_plain_text_client(ERR_peek_error())) {
    ERR_clear_error();
    transport_failed(nullptr);
    return;
  }
  report_ssl_error(error,
                   "Unknown ssl error in krel_server_socket_writeable::ssl_try_accept(), bailing.  Failure string was:",
                   krel_log_info);
  transport_failed(nullptr);
}
