/*
 * Drives one TCP client connection, with an optional TLS handshake, and moves bytes over it,
 * waiting with poll() on its single descriptor. The stepwise path runs from
 * start_nonblocking_connect() through check_connect() and ssl_try_connect() to
 * ssl_retry_connect(); blocking_connect() takes the same path but waits between the steps. The
 * state field decides which calls are accepted, and whether ssl is null decides if bytes pass
 * through the TLS library or go straight to the descriptor. Switching TLS on only records the
 * choice and the host; the TLS object is made once the TCP connect is done.
 */
#include "net/tcp_socket.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "net/ssl_context.h"
#include "runtime/clock.h"
#include "runtime/report.h"
#include "runtime/safe_copy.h"
#include "runtime/string_buffer.h"

namespace {

// What select() would have put in its sets, as poll() reports it: a descriptor whose
// connect failed is writable (its pending error tells the rest), and the exception
// set is priority data or a descriptor that is not open.
constexpr short write_events = POLLOUT | POLLERR | POLLHUP;
// A hang-up or an error counts as readable, so that blocking_read() goes on to the read itself,
// which fetches the end of the stream or the error code.
constexpr short read_events = POLLIN | POLLERR | POLLHUP;
constexpr short exception_events = POLLPRI | POLLNVAL;

void report(const char *text, uint32_t level) {
  notify_hook(text, level, krel_fac_socket);
}

// One poll of one descriptor: the mapped code on failure, else the number of ready
// entries, with the events seen in *seen.
int32_t wait_for(int32_t fd, short events, int32_t timeout_milliseconds, short *seen) {
  // POLLPRI has to be asked for, unlike POLLERR, POLLHUP and POLLNVAL, which poll() reports
  // unasked; without it exception_events would not catch priority data.
  struct pollfd entry = {fd, static_cast<short>(events | POLLPRI), 0};
  int32_t result = krel_network_socket::poll(&entry, 1, timeout_milliseconds < 0 ? -1 : timeout_milliseconds);
  *seen = entry.revents;
  return result;
}

int64_t now_milliseconds() {
  return krel_monotonic_useconds() / 1000;
}

// What is left of a time-out that began at start; below 0 stays "no limit".
int32_t remaining(int32_t timeout_milliseconds, int64_t start) {
  if (timeout_milliseconds < 0) return -1;
  int64_t left = timeout_milliseconds - (now_milliseconds() - start);
  // Clamped at 0 because wait_for() takes a negative value as no limit: with 5000 allowed and 5200
  // gone, -200 becomes 0, a poll that returns at once.
  return left > 0 ? static_cast<int32_t>(left) : 0;
}

}  // namespace

krel_tcp_socket::~krel_tcp_socket() {
  if (socket.fd != -1) {
    report("Error in ~krel_tcp_socket(), socket not closed.", krel_log_softfail);
    socket.close();
  }
  SSL_free(ssl);
  krel_free_and_clear(&tls_host);
}

int krel_tcp_socket::enable_ssl(const char *host) {
  if (state != KREL_TCP_CLOSED) {
    report("Error in krel_tcp_socket::enable_ssl(), socket not in unconnected state.", krel_log_softfail);
    return 0;
  }
  // A second call is reported but still takes effect: the new host replaces the old one and the
  // result is 1.
  if (tls_enabled) {
    report("Error in krel_server_socket_writeable::make_ssl_capable(), socket already SSL enabled.", krel_log_softfail);
  }
  tls_enabled = 1;
  krel_replace_string(&tls_host, host);
  return 1;
}

int krel_tcp_socket::disable_ssl() {
  if (state != KREL_TCP_CLOSED) {
    report("Error in krel_tcp_socket::disable_ssl(), socket not in unconnected state.", krel_log_softfail);
    return 0;
  }
  tls_enabled = 0;
  // The TLS object outlives close(), and reads and writes choose the TLS path by ssl not being
  // null. It has to go here, or a later plain connection would be driven through the old session.
  SSL_free(ssl);
  ssl = nullptr;
  krel_free_and_clear(&tls_host);
  return 1;
}

// The error fields are left alone, so a caller can still read the reason after a failure that
// closed the socket.
void krel_tcp_socket::close() {
  state = KREL_TCP_CLOSED;
  socket.close();
}

// Returns -1 in every case so that callers can return its result directly. The reading calls do
// not use it, since their code belongs in read_error.
int32_t krel_tcp_socket::fail_and_close(int32_t code) {
  last_error = code;
  close();
  return -1;
}

int32_t krel_tcp_socket::start_nonblocking_connect(const struct sockaddr_in *address, int32_t port) {
  // A call during a connect, or on a live connection, changes nothing but last_error; the existing
  // connection goes on.
  if (state == KREL_TCP_CONNECTING || state == KREL_TCP_SSL_CONNECTING) {
    last_error = KREL_NET_IN_PROGRESS;
    return -1;
  }
  if (state == KREL_TCP_CONNECTED) {
    last_error = KREL_NET_IS_CONNECTED;
    return -1;
  }
  if (address == nullptr) {
    report("Error in krel_tcp_socket::start_nonblocking_connect(), NULL address.", krel_log_sanity);
    last_error = KREL_NET_BAD_ARGUMENT;
    return -1;
  }
  if (socket.fd != -1) {
    report("Error in krel_tcp_socket::start_nonblocking_connect(), socket not closed.", krel_log_softfail);
    socket.close();
  }
  // Close-on-exec: the client starts other programs, which must not inherit the
  // updater's connections.
  if (!socket.create(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    report("Error in krel_tcp_socket::start_nonblocking_connect(), unable to create new socket?", krel_log_hardfail);
    last_error = KREL_NET_OUT_OF_DESCRIPTORS;
    return -1;
  }
  // Set before the connect, because one that succeeds at once goes straight to ssl_try_connect(),
  // which refuses to start TLS in another state.
  state = KREL_TCP_CONNECTING;
  // Kept as a copy, since ssl_try_connect() needs the address later when no host name was given.
  peer_address = *address;
  peer_address.sin_port = htons(static_cast<uint16_t>(port));
  peer_address.sin_family = AF_INET;
  socket.set_nonblocking();

  int32_t result = socket.connect(reinterpret_cast<const struct sockaddr *>(&peer_address), sizeof peer_address);
  // The connect can finish inside the call. The first handshake step then runs here too, so the
  // result may be 1, 0 or -1.
  if (result == 0 || result == KREL_NET_IS_CONNECTED) {
    last_error = 0;
    return ssl_try_connect(0);
  }
  last_error = result;
  // The state stays connecting, and last_error holds the in-progress code although nothing has
  // failed.
  if (result == KREL_NET_ALREADY || krel_network_socket::is_retryable(result)) return 0;
  close();
  return result;
}

int32_t krel_tcp_socket::finish_tcp_connect() {
  int error = 0;
  socklen_t length = sizeof error;
  int32_t code = 0;
  // Reading SO_ERROR also clears it, so the verdict of a connect can be fetched only once. If
  // getsockopt() itself fails, the reason is in errno instead of in error.
  if (getsockopt(socket.fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
    code = krel_network_socket::map_errno();
  } else if (error != 0) {
    code = krel_network_socket::map_errno_value(error);
  }
  if (code == 0) return 1;
  return fail_and_close(code);
}

int32_t krel_tcp_socket::ssl_try_connect(int32_t blocking_handshake_flag, int32_t timeout_milliseconds) {
  // A plain connection needs no further step, so this is where it becomes connected.
  if (!tls_enabled) {
    state = KREL_TCP_CONNECTED;
    return 1;
  }
  if (state != KREL_TCP_CONNECTING) {
    report("Error in krel_tcp_socket::ssl_try_connect(), socket not in connecting state.", krel_log_softfail);
    return fail_and_close(KREL_NET_CONNECTION_RESET);
  }
  // Frees the object that an earlier connection left behind; a handshake starts with a new one.
  SSL_free(ssl);
  ssl = krel_ssl_new_connection();
  if (ssl == nullptr) {
    report(
        "Unable to allocate SSL struct in krel_tcp_socket::ssl_try_connect(), did you run "
        "krel_ssl_network_startup()?",
        krel_log_softfail);
    report_ssl_error(0);
    return 0;
  }
  if (!SSL_set_cipher_list(ssl, krel_ssl_cipher_list)) {
    report("Error in krel_tcp_socket::ssl_try_connect(), unable to set cipher list?", krel_log_softfail);
    return fail_and_close(KREL_NET_CONNECTION_RESET);
  }
  // The certificate must name the host asked for, or else the address connected to.
  char address_text[INET_ADDRSTRLEN] = "";
  const char *host = tls_host;
  if (host == nullptr) host = inet_ntop(AF_INET, &peer_address.sin_addr, address_text, sizeof address_text);
  // The host must be set before the handshake, because the certificate is checked while
  // SSL_connect() runs.
  if (!krel_ssl_prepare_client(ssl, host)) {
    report("Error in krel_tcp_socket::ssl_try_connect(), unable to set the host to verify?", krel_log_softfail);
    return fail_and_close(KREL_NET_CONNECTION_RESET);
  }
  if (!SSL_set_fd(ssl, socket.fd)) {
    report("Error in krel_tcp_socket::ssl_try_connect(), set_fd failed?", krel_log_softfail);
    return fail_and_close(KREL_NET_CONNECTION_RESET);
  }
  state = KREL_TCP_SSL_CONNECTING;
  // Without the flag one handshake step is tried, and a result of 0 means that the owner has to
  // come back through continue_connect().
  if (!blocking_handshake_flag) return ssl_retry_connect();
  return blocking_handshake(timeout_milliseconds);
}

// The descriptor stays non-blocking; each step that wants the peer waits for it with
// what is left of the time-out, so a peer that never answers cannot hold the caller.
int32_t krel_tcp_socket::blocking_handshake(int32_t timeout_milliseconds) {
  int64_t start = now_milliseconds();
  for (;;) {
    int32_t result = ssl_retry_connect();
    // A failure of the handshake step itself comes back with the socket still open, while the
    // failed waits below close it.
    if (result != 0) return result;
    short seen = 0;
    // Waits in the direction the handshake is stuck on. Polling for writability while it wants
    // input would return at once, again and again, and keep the processor busy.
    int32_t ready =
        wait_for(socket.fd, SSL_want_write(ssl) ? POLLOUT : POLLIN, remaining(timeout_milliseconds, start), &seen);
    // An interrupted wait is no failure: the loop tries another step and then waits for only the
    // time still left.
    if (ready < 0 && ready != KREL_NET_INTERRUPTED) return fail_and_close(KREL_NET_UNKNOWN_ERROR);
    if (ready == 0) {
      report("Warning in krel_tcp_socket::ssl_try_connect(), TLS handshake timed out.", krel_log_pwarn);
      return fail_and_close(KREL_NET_TIMEOUT);
    }
    if (ready > 0 && (seen & exception_events)) return fail_and_close(KREL_NET_CONNECTION_RESET);
  }
}

int32_t krel_tcp_socket::ssl_retry_connect() {
  if (ssl == nullptr) {
    report("Error in krel_tcp_socket::ssl_retry_connect(), NULL ssl context?", krel_log_softfail);
    last_error = KREL_NET_CONNECTION_RESET;
    return -1;
  }
  // The error queue is per thread: start clean so that SSL_get_error speaks of this call.
  ERR_clear_error();
  int result = SSL_connect(ssl);
  if (result > 0) {
    state = KREL_TCP_CONNECTED;
    return 1;
  }
  if (result == 0) {
    report("Warning in krel_tcp_socket::ssl_retry_connect(), SSL connect failed due to protocol issue.",
           krel_log_pwarn);
    last_error = KREL_NET_CONNECTION_RESET;
    return -1;
  }
  int error = SSL_get_error(ssl, result);
  // Not a failure: the same call has to be repeated once the descriptor is ready.
  if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return 0;
  if (error == SSL_ERROR_ZERO_RETURN) {
    report("Controlled ssl close in krel_tcp_socket::ssl_retry_connect(), bailing.", krel_log_pwarn);
  } else {
    report("SSL connect failed in krel_tcp_socket::ssl_retry_connect().", krel_log_pwarn);
    const char *refused = krel_ssl_verify_failure(ssl);
    if (refused != nullptr) {
      krel_string_buffer text;
      text.append("Certificate of the server refused: ");
      text.append(refused);
      report(text.text(), krel_log_pwarn);
    }
    report_ssl_error(error);
  }
  last_error = KREL_NET_CONNECTION_RESET;
  return -1;
}

int32_t krel_tcp_socket::check_connect() {
  short seen = 0;
  // A time-out of 0 makes this a look at the descriptor, not a wait.
  int32_t ready = wait_for(socket.fd, POLLOUT, 0, &seen);
  if (ready < 0) {
    last_error = ready;
    if (krel_network_socket::is_retryable(ready)) return 0;
    close();
    return -1;
  }
  if (ready == 0) return 0;
  // Tested before writability, because poll() can report both at once and the exception has to
  // win.
  if (seen & exception_events) return fail_and_close(KREL_NET_CONNECTION_RESET);
  if (!(seen & write_events)) return 0;
  if (finish_tcp_connect() < 0) return -1;
  return ssl_try_connect(0);
}

// Picks the step by state, so an owner can call it repeatedly without knowing the phase. On a
// closed or connected socket it returns -1 with a code in last_error and leaves the connection as
// it is.
int32_t krel_tcp_socket::continue_connect() {
  switch (state) {
    case KREL_TCP_CONNECTED:
      last_error = KREL_NET_IS_CONNECTED;
      return -1;
    case KREL_TCP_SSL_CONNECTING:
      return ssl_retry_connect();
    case KREL_TCP_CONNECTING:
      return check_connect();
    default:
      last_error = KREL_NET_NOT_CONNECTED;
      return -1;
  }
}

int32_t krel_tcp_socket::get_state() {
  // Only the TCP phase is advanced here; a socket already in its handshake needs
  // continue_connect() to move on.
  if (state == KREL_TCP_CONNECTING) continue_connect();
  return state;
}

int32_t krel_tcp_socket::blocking_connect(const struct sockaddr_in *address, int32_t port,
                                          int32_t timeout_milliseconds) {
  int64_t start = now_milliseconds();
  int32_t result = start_nonblocking_connect(address, port);
  if (result == 1) return 1;
  if (result < 0) return -1;
  // A connect made at once may already be in its handshake.
  if (state == KREL_TCP_SSL_CONNECTING) return blocking_handshake(remaining(timeout_milliseconds, start));

  short seen = 0;
  int32_t ready = wait_for(socket.fd, POLLOUT, timeout_milliseconds, &seen);
  if (ready < 0) return fail_and_close(KREL_NET_UNKNOWN_ERROR);
  if (ready == 0) return fail_and_close(KREL_NET_TIMEOUT);
  if ((seen & exception_events) || !(seen & write_events)) return fail_and_close(KREL_NET_CONNECTION_RESET);
  if (finish_tcp_connect() < 0) return -1;
  // The handshake gets what the TCP connect left over: of 10000 milliseconds with 3000 used, 7000
  // remain.
  return ssl_try_connect(1, remaining(timeout_milliseconds, start));
}

int32_t krel_tcp_socket::nonblocking_read(void *buffer, int32_t size) {
  if (state != KREL_TCP_CONNECTED) {
    read_error = KREL_NET_NOT_CONNECTED;
    return -1;
  }
  // An empty request must not reach the plain read below, where a result of 0 is taken for the end
  // of the stream.
  if (buffer == nullptr || size < 1) return 0;
  if (ssl != nullptr) {
    ERR_clear_error();
    int result = SSL_read(ssl, buffer, size);
    if (result > 0) return result;
    int error = SSL_get_error(ssl, result);
    // A read can also want to write, when the TLS protocol has something of its own to send first.
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return 0;
    // A system-call error with no error code counts as the peer's end of stream, like a proper TLS
    // close, and both leave read_error at 0.
    if (error == SSL_ERROR_ZERO_RETURN ||
        (error == SSL_ERROR_SYSCALL && krel_network_socket::map_errno() == KREL_NET_NO_ERROR)) {
      read_error = 0;
    } else {
      report("Unexpected ssl close in krel_tcp_socket::nonblocking_read().", krel_log_info);
      read_error = KREL_NET_CONNECTION_RESET;
      report_ssl_error(error);
    }
    close();
    return -1;
  }
  int32_t result = socket.read(buffer, size);
  if (result > 0) return result;
  // The peer's close becomes -1 here, because 0 from this method means that nothing is available
  // yet.
  if (result == 0) {
    read_error = 0;
    close();
    return -1;
  }
  // Also set for a code that is only worth a retry, so read_error describes a failure only after a
  // result of -1.
  read_error = result;
  if (krel_network_socket::is_retryable(result)) return 0;
  close();
  return -1;
}

int32_t krel_tcp_socket::blocking_read(void *buffer, int32_t size, int32_t timeout_milliseconds) {
  if (state != KREL_TCP_CONNECTED) {
    read_error = KREL_NET_NOT_CONNECTED;
    return -1;
  }
  if (buffer == nullptr || size < 1) return 0;
  // Bytes the TLS layer already decrypted would never wake the descriptor.
  if (ssl != nullptr) {
    int32_t result = nonblocking_read(buffer, size);
    if (result != 0) return result;
  }
  short seen = 0;
  int32_t ready = wait_for(socket.fd, POLLIN, timeout_milliseconds, &seen);
  if (ready == 0) return 0;
  if (ready < 0) {
    // To the caller an interrupted wait looks like one that ran out: 0, with the connection still
    // open.
    if (krel_network_socket::is_retryable(ready)) return 0;
    read_error = ready;
    close();
    return -1;
  }
  if (seen & exception_events) {
    read_error = KREL_NET_CONNECTION_RESET;
    close();
    return -1;
  }
  // One wait is followed by one read, so fewer than size bytes may come back. Under TLS the result
  // can even be 0, when only part of a record has arrived.
  if (seen & read_events) return nonblocking_read(buffer, size);
  return 0;
}

int32_t krel_tcp_socket::nonblocking_write(const void *data, int32_t length) {
  if (state != KREL_TCP_CONNECTED) {
    last_error = KREL_NET_NOT_CONNECTED;
    return -1;
  }
  if (data == nullptr || length < 1) return 0;
  if (ssl != nullptr) {
    ERR_clear_error();
    int result = SSL_write(ssl, data, length);
    if (result > 0) return result;
    int error = SSL_get_error(ssl, result);
    // OpenSSL expects an unfinished write to be repeated with the same bytes, so a caller that
    // gets 0 should offer the same data again.
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return 0;
    if (error == SSL_ERROR_ZERO_RETURN) {
      last_error = 0;
      report("Clean SSL shutdown in krel_tcp_socket::nonblocking_write().", krel_log_info);
    } else {
      last_error = KREL_NET_CONNECTION_RESET;
      report("Unexpected ssl close in krel_tcp_socket::nonblocking_write().", krel_log_info);
    }
    close();
    return -1;
  }
  int32_t result = socket.write(data, length);
  // The count may be below length; sending the rest is up to the caller.
  if (result >= 0) return result;
  last_error = result;
  if (krel_network_socket::is_retryable(result)) return 0;
  close();
  return -1;
}

int32_t krel_tcp_socket::blocking_write(const void *data, int32_t length, int32_t timeout_milliseconds) {
  if (state != KREL_TCP_CONNECTED) {
    last_error = KREL_NET_NOT_CONNECTED;
    return -1;
  }
  if (data == nullptr || length < 1) return 0;
  short seen = 0;
  // The time-out bounds this one wait and the single write attempt after it, not the transfer of
  // all length bytes by a caller that loops.
  int32_t ready = wait_for(socket.fd, POLLOUT, timeout_milliseconds, &seen);
  if (ready == 0) return 0;
  if (ready < 0) return fail_and_close(KREL_NET_UNKNOWN_ERROR);
  if (seen & exception_events) return fail_and_close(KREL_NET_CONNECTION_RESET);
  if (seen & write_events) return nonblocking_write(data, length);
  return 0;
}

void krel_tcp_socket::report_ssl_error(int32_t code) {
  char error_text[256];
  // Takes only the oldest entry off the queue; what remains stays until the ERR_clear_error()
  // ahead of the next handshake step, read or write.
  ERR_error_string_n(ERR_get_error(), error_text, sizeof error_text);
  char text[1024];
  snprintf(text, sizeof text, "%s - err code %d.", error_text, code);
  report(text, krel_log_info);
}
