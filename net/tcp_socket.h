#pragma once
// The small client socket of the HTTP downloader. It is not in the global socket list
// and the main loop never drives it: its owner calls it directly, on whatever thread
// owns it (the sound-pack updater's), either step by step without blocking or through
// the three waiting calls, which wait on the one descriptor with a time-out in
// milliseconds (below 0: no limit). IPv4 only. With TLS switched on, the connect runs
// a client handshake on the process-wide context (ssl_context.h) that verifies the
// peer's certificate and host name as the game connection does.
//
// Results: 1 done (or a byte count), 0 nothing yet (would block, in progress, a wait
// that ran out), negative a failure whose network error code is in read_error or
// last_error; most failures close the socket. Reports go to facility 101.
//
// A connect counts as made only when the system says it succeeded (the socket's
// pending error is read once it turns writable), so a refused port fails the connect
// itself with -40 instead of the first read or write. The waiting connect bounds the
// TCP connect and the TLS handshake together by its one time-out.
//
// One thread at a time; no locks.

#include <netinet/in.h>
#include <openssl/types.h>

#include <cstdint>

#include "net/network_socket.h"

enum krel_tcp_socket_state : int32_t {
  KREL_TCP_CLOSED = 1,
  KREL_TCP_CONNECTING = 2,
  KREL_TCP_SSL_CONNECTING = 4,
  KREL_TCP_CONNECTED = 8,
};

class krel_tcp_socket {
 public:
  krel_tcp_socket() = default;
  // A socket still open is reported and closed; the TLS object is freed.
  ~krel_tcp_socket();
  krel_tcp_socket(const krel_tcp_socket &) = delete;
  krel_tcp_socket &operator=(const krel_tcp_socket &) = delete;

  // TLS on or off, only while closed: 1 when the socket is closed, else 0. host is the
  // name the server's certificate must carry (copied); without one the certificate
  // must carry the numeric address connected to.
  int enable_ssl(const char *host = nullptr);
  int disable_ssl();

  // address's port and family are replaced by port (host byte order) and AF_INET.
  // 1 connected (TLS included), 0 in progress, negative failure.
  int32_t start_nonblocking_connect(const struct sockaddr_in *address, int32_t port);
  // For a connecting socket: 0 in progress, the TLS step's result once the TCP connect
  // is made, -1 failure.
  int32_t check_connect();
  // Starts TLS on a socket whose TCP connect just completed: 1 connected, 0 handshake
  // in progress (or no TLS object could be made), -1 failure. With blocking_handshake
  // set the handshake completes or fails inside the call, waiting at most
  // timeout_milliseconds (below 0: no limit; running out is -1 with last_error -41 and
  // the socket closed).
  int32_t ssl_try_connect(int32_t blocking_handshake, int32_t timeout_milliseconds = -1);
  // One more handshake step: 1 connected, 0 in progress, -1 failure (the socket stays
  // open in the TLS connecting state; its owner closes it).
  int32_t ssl_retry_connect();
  // Advances a connect in progress by one step.
  int32_t continue_connect();
  // The state, after advancing a TCP connect in progress by one step.
  int32_t get_state();
  // Connects and waits at most timeout_milliseconds for the TCP connect and the TLS
  // handshake together: 1 connected, -1 failure, 0 when no TLS object could be made.
  int32_t blocking_connect(const struct sockaddr_in *address, int32_t port, int32_t timeout_milliseconds);

  // Bytes read, 0 nothing available, -1 closed (read_error 0 for the peer's clean
  // close) or failed.
  int32_t nonblocking_read(void *buffer, int32_t size);
  int32_t blocking_read(void *buffer, int32_t size, int32_t timeout_milliseconds);
  // Bytes written, 0 would block, -1 closed or failed.
  int32_t nonblocking_write(const void *data, int32_t length);
  int32_t blocking_write(const void *data, int32_t length, int32_t timeout_milliseconds);

  // State closed, descriptor closed; the TLS object stays until the next handshake.
  void close();
  // Reports the TLS library's first queued error with code.
  void report_ssl_error(int32_t code);

  SSL *ssl = nullptr;
  int32_t tls_enabled = 0;
  krel_network_socket socket;
  struct sockaddr_in peer_address = {};
  int32_t state = KREL_TCP_CLOSED;
  int32_t read_error = 0;
  int32_t last_error = 0;
  // The host name the certificate is checked against (owned), or null.
  char *tls_host = nullptr;

 private:
  // The end of the TCP connect of a writable descriptor: 1 made, else -1 after closing
  // with the socket's pending error in last_error.
  int32_t finish_tcp_connect();
  int32_t fail_and_close(int32_t code);
  int32_t blocking_handshake(int32_t timeout_milliseconds);
};
