#pragma once
// A listening TCP socket of the global socket list: the server side's door. Each time
// the read step finds it readable it accepts one connection into a fresh writeable
// socket made by its owner's factory, which then starts its TLS handshake (or is
// connected at once when it is plain). A connection that cannot be accepted, or that
// exceeds the socket limit, is closed and its socket destroyed. The client never
// listens; tests and the local test server do. Main thread only.

#include <cstdint>

#include "net/server_socket.h"

class krel_server_socket_writeable;

// Makes the socket (already in the socket list) for one incoming connection, or
// answers null to refuse it.
typedef krel_server_socket_writeable *(*krel_accept_factory)(void *user);

class krel_listening_socket : public krel_server_socket {
 public:
  krel_listening_socket(krel_accept_factory factory, void *user);

  // Binds to a dotted-quad address and port (0: the system picks one) and listens ->
  // 1, or 0 (reported) with the descriptor closed.
  int open(const char *address_text, int32_t port_number);
  // The port listened on, once open.
  int32_t bound_port() const { return port; }

  const char *get_name() override { return peer_address_text; }
  const char *get_type_name() override { return "listening"; }
  // Accepts one waiting connection.
  void read_fd() override;

  // Connections accepted so far.
  int64_t accepted = 0;

 private:
  krel_accept_factory factory;
  void *factory_user;
};
