/*
 * Opens an IPv4 TCP listener and turns each readable event into at most one accepted connection.
 * open validates, binds and listens, and keeps the port the system reports. read_fd gets a socket
 * from the factory, lets accept_socket attach the waiting connection, and then starts it with
 * accept_fd_completed.
 */
#include "net/listening_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>

#include "net/dotted_quad.h"
#include "net/writeable_socket.h"
#include "runtime/report.h"

namespace {

void report_listening(const char *text, const char *address, int32_t port_number, int32_t code) {
  char line[300];
  snprintf(line, sizeof line, "%s on '%s' port %d: %s.", text, address ? address : "(null)", (int)port_number,
           krel_network_socket::error_name(code));
  notify_hook(line, krel_log_softfail, krel_fac_server_socket);
}

}  // namespace

krel_listening_socket::krel_listening_socket(krel_accept_factory factory, void *user)
    : krel_server_socket(krel_socket_type_listening), factory(factory), factory_user(user) {}

int krel_listening_socket::open(const char *address_text, int32_t port_number) {
  struct in_addr address;
  if (port_number < 0 || port_number > 65535 || !krel_parse_dotted_quad(address_text, &address)) {
    report_listening("Error in krel_listening_socket::open(), bad address", address_text, port_number,
                     KREL_NET_BAD_ARGUMENT);
    return 0;
  }
  // create overwrites fd without closing it, so a descriptor from an earlier open must go first.
  socket.close();
  if (!socket.create(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    report_listening("Error in krel_listening_socket::open(), no socket", address_text, port_number,
                     krel_network_socket::map_errno());
    return 0;
  }
  // Has to come before bind: it lets a restarted listener take a port whose old connections are
  // still in TIME_WAIT.
  socket.set_reuseaddr();
  struct sockaddr_in bound = {};
  bound.sin_family = AF_INET;
  bound.sin_port = htons((uint16_t)port_number);
  bound.sin_addr = address;
  socklen_t length = sizeof bound;
  // Accepting must never block the loop, even when the peer gave up between the poll
  // and the accept.
  if (!socket.bind((const struct sockaddr *)&bound, length) || !socket.listen() || !socket.set_nonblocking() ||
      getsockname(socket.fd, (struct sockaddr *)&bound, &length) != 0) {
    // Reported before the close, which could overwrite the errno that map_errno reads.
    report_listening("Error in krel_listening_socket::open(), cannot listen", address_text, port_number,
                     krel_network_socket::map_errno());
    socket.close();
    return 0;
  }
  // getsockname has replaced the requested address with the real one, so a request for port 0 ends
  // with the port the system picked.
  port = ntohs(bound.sin_port);
  set_peer_address(address_text);
  return 1;
}

void krel_listening_socket::read_fd() {
  krel_server_socket_writeable *connection = factory ? factory(factory_user) : nullptr;
  if (!connection) {
    // Refused: take the connection off the backlog so that the peer learns at once.
    krel_network_socket refused;
    struct sockaddr_in address;
    socklen_t length = sizeof address;
    socket.accept(&refused, (struct sockaddr *)&address, &length);
    refused.close();
    return;
  }
  if (!accept_socket(this, connection)) {
    // The factory has already put the socket in the socket list, so it is given up through
    // destroy_socket and not by a plain delete.
    destroy_socket(connection);
    return;
  }
  // Refused and failed connections do not reach this count.
  accepted++;
  connection->accept_fd_completed();
}
