#include "tools/test_server/connection.h"

#include <sys/socket.h>

#include <cstdio>
#include <cstring>

#include "krel_mud/client_interface/kci_rpc_socket_generic.pb.h"
#include "krel_rpc/keepalive_service.h"
#include "tools/test_server/scenario.h"

namespace {

using krel_client_rpc::text_block;

static_assert(scenario_flood_mark_bytes + scenario_flood_block_bytes < krel_server_rpc_socket::output_ceiling,
              "a flood stays below the connection's output ceiling");
static_assert(scenario_max_message_bytes <= (size_t)krel_rpc_channel_interface::frame_size_limit,
              "a scenario's message fits one frame");

// A frame header's bytes besides its two names (tags, lengths, message type and
// numbers), a little more than they take.
constexpr int64_t frame_header_overhead = 24;

// Longest received text shown whole in the log; longer ones are cut and their size
// given.
constexpr size_t log_text_limit = 4096;

// Appended to one string rather than joined to a leading literal ("\"" + text), which
// g++ 12 misreads as an overlapping copy (-Wrestrict) once it inlines the join.
std::string loggable(const std::string &bytes) {
  std::string line(1, '"');
  line += scenario_escape(bytes.size() <= log_text_limit ? bytes : bytes.substr(0, log_text_limit));
  line += '"';
  if (bytes.size() > log_text_limit) line += "... (" + std::to_string(bytes.size()) + " bytes)";
  return line;
}
using krel_client_rpc::version_info;

class line_receiver : public krel_rpc_channel_packet_handler<text_block> {
 public:
  explicit line_receiver(test_server_connection *connection)
      : krel_rpc_channel_packet_handler("text_block"), connection(connection) {
    set_proto_type_name(text_block().GetTypeName().c_str());
  }
  void do_packet_handler(krel_rpc_channel_interface *, const krel_rpc::krel_proto_framer_frameinfo *,
                         text_block *message) override {
    connection->take_line(message->text());
  }
  test_server_connection *connection;
};

class version_receiver : public krel_rpc_channel_packet_handler<version_info> {
 public:
  explicit version_receiver(test_server_connection *connection)
      : krel_rpc_channel_packet_handler("versioninfo"), connection(connection) {
    set_proto_type_name(version_info().GetTypeName().c_str());
  }
  void do_packet_handler(krel_rpc_channel_interface *, const krel_rpc::krel_proto_framer_frameinfo *,
                         version_info *message) override {
    server_log("RECV version client_version=" + loggable(message->client_version()) + " client_uuid=" +
               loggable(message->client_uuid()) + " client_protocol=" + loggable(message->client_protocol()));
    if (connection->authenticated && !connection->closed_reported) connection->session->version_received(*message);
  }
  test_server_connection *connection;
};

// The keep-alive service in place of the interface's own: the same answer, or none
// while the connection does not answer pings.
class ping_service : public rpc_channel_keepalive_service {
 public:
  ping_service(krel_rpc_channel_interface *interface, test_server_connection *connection)
      : rpc_channel_keepalive_service(interface), connection(connection) {}
  int handle_request(krel_rpc_channel_interface *interface, const krel_rpc::krel_proto_framer_frameinfo *header,
                     const uint8_t *payload, int32_t length) override {
    if (!connection->pings_answered) {
      server_log("DROP ping");
      return 1;
    }
    return rpc_channel_keepalive_service::handle_request(interface, header, payload, length);
  }
  test_server_connection *connection;
};

void replace_ping_service(krel_rpc_channel_interface *interface, test_server_connection *connection) {
  for (krel_rpc_channel_transaction_handler_base **link = &interface->transaction_handlers; *link;
       link = &(*link)->next) {
    krel_rpc_channel_transaction_handler_base *handler = *link;
    if (strcmp(handler->service_name, rpc_channel_keepalive_service::service) != 0) continue;
    *link = handler->next;
    delete handler;
    break;
  }
  ping_service *service = new ping_service(interface, connection);
  if (!interface->register_transaction_handler(service)) delete service;
}

}  // namespace

void server_log(const std::string &line) {
  fputs(line.c_str(), stdout);
  fputc('\n', stdout);
  fflush(stdout);
}

test_server_connection::test_server_connection(krk *server_key, test_server_session *session,
                                               std::unique_ptr<test_server_session> owned)
    : krel_server_rpc_socket(0, server_key, krel_rpc_role_server, connected),
      session(session),
      owned_session(std::move(owned)) {
  register_packet_handler(new line_receiver(this));
  register_packet_handler(new version_receiver(this));
  replace_ping_service(&interface, this);
}

test_server_connection::~test_server_connection() {
  if (on_destroyed) on_destroyed();
}

void test_server_connection::connected(krel_server_rpc_socket *socket, const char *peer_key_name, const char *failure) {
  test_server_connection *self = static_cast<test_server_connection *>(socket);
  if (failure) {
    // The next write step closes the socket with this failure.
    server_log(std::string("REFUSED ") + failure);
    return;
  }
  self->authenticated = true;
  server_log(std::string("CONNECTED ") + (peer_key_name ? peer_key_name : "(no name)"));
  self->session->authenticated(self);
}

void test_server_connection::take_line(const std::string &text) {
  if (authenticated && !closed_reported && session->line_is_secret()) {
    server_log("RECV line (secret, not shown)");
  } else {
    server_log("RECV line " + loggable(text));
  }
  if (!authenticated || closed_reported) return;
  // The client ends each line with a newline; a carriage return before it is part of
  // the line ending too.
  std::string line = text;
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  session->line_received(line);
}

int test_server_connection::send(const char *service, const google::protobuf::MessageLite &message) {
  if (closed_reported) return 0;
  if (!interface.tx_send_packet(service, &message)) return 0;
  // What the frame will take, header included: a repeat of messages of a few bytes
  // must be paced by their frames, which are mostly header.
  unpumped_bytes +=
      (int64_t)(message.ByteSizeLong() + strlen(service) + message.GetTypeName().size()) + frame_header_overhead;
  return 1;
}

int64_t test_server_connection::unsent_bytes() {
  return output_waiting + unpumped_bytes;
}

void test_server_connection::process_input() {
  // A scenario's message may be larger than the output ceiling (a name of megabytes):
  // it goes alone, and nothing more is framed until the client has taken enough of
  // it, where the pump would fail the connection with "output queue full".
  if (output_waiting > output_ceiling) return;
  krel_server_rpc_socket::process_input();
  if (!interface.tx_get_block_available()) unpumped_bytes = 0;
}

void test_server_connection::pace_to_reader(bool on) {
  if (socket.fd == -1 || on == (paced_from_bytes != 0)) return;
  if (on) {
    int size = 0;
    socklen_t length = sizeof size;
    if (getsockopt(socket.fd, SOL_SOCKET, SO_SNDBUF, &size, &length) != 0 || size <= 0) return;
    int small = scenario_stream_send_buffer_bytes;
    if (setsockopt(socket.fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small) != 0) return;
    paced_from_bytes = size;
    return;
  }
  // The system reports twice what was set (its bookkeeping included) and doubles what
  // it is given: half the reading restores the size.
  int size = paced_from_bytes / 2;
  setsockopt(socket.fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  paced_from_bytes = 0;
}

void test_server_connection::make_silent() {
  silent = true;
  // Nothing is asked of the client either: no ping waits for an answer that the
  // client could not give.
  keepalive_before_authentication = 0;
}

void test_server_connection::report_connection_accepted() {
  if (silent) server_log("ACCEPTED TLS, nothing more is answered");
}

void test_server_connection::read_data() {
  if (!silent) {
    krel_server_rpc_socket::read_data();
    return;
  }
  unsigned char dropped[16384];
  int32_t got = read_fd_raw(dropped, (int32_t)sizeof dropped);
  if (got > 0) server_log("DROP " + std::to_string(got) + " bytes, unanswered");
}

void test_server_connection::close(const char *reason) {
  if (!closed_reported) close_delayed(reason);
}

void test_server_connection::report_closed(const char *reason) {
  if (closed_reported) return;
  closed_reported = true;
  server_log(std::string("CLOSED ") + (reason ? reason : "(no reason)"));
  if (authenticated || silent) session->closed();
}

void test_server_connection::do_delayed_close(const char *reason) {
  krel_server_rpc_socket::do_delayed_close(reason);
  report_closed(reason);
}

void test_server_connection::do_transport_failed_close(const char *reason) {
  krel_server_rpc_socket::do_transport_failed_close(reason);
  report_closed(reason);
}
