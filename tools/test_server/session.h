#pragma once
// What plays to one client: the scenario or the demonstration world. A connection
// feeds its session what the client sends and tells it when the connection is
// authenticated and when it closed; the session answers through the client link.
// Main thread only.

#include <cstdint>
#include <string>

namespace google::protobuf {
class MessageLite;
}
namespace krel_client_rpc {
class version_info;
}

// The server's end of one client connection.
class client_link {
 public:
  virtual ~client_link() = default;
  // Queues message on service -> 1, or 0 when the connection refused it.
  virtual int send(const char *service, const google::protobuf::MessageLite &message) = 0;
  // Closes the connection after what was queued has been sent.
  virtual void close(const char *reason) = 0;
  // Bytes queued that have not yet left for the client.
  virtual int64_t unsent_bytes() = 0;
  // Whether the client's keep-alive pings are answered (at first they are).
  virtual void answer_pings(bool on) = 0;
  // While on, the link keeps its socket's send buffer small, so that what the server
  // writes waits in the client rather than in the server's kernel. A link without a
  // socket has nothing to keep small.
  virtual void pace_to_reader(bool) {}
};

class test_server_session {
 public:
  virtual ~test_server_session() = default;
  // The handshake succeeded; link stays valid until closed().
  virtual void authenticated(client_link *link) = 0;
  // One line the client typed, without its line end.
  virtual void line_received(const std::string &line) = 0;
  virtual void version_received(const krel_client_rpc::version_info &version) = 0;
  // The connection closed (only after authenticated).
  virtual void closed() = 0;
  // True while the next line is a secret (a password): it is not written to the log.
  virtual bool line_is_secret() const { return false; }
};

// One line of the server's log on standard output, flushed at once so that a program
// reading it sees each line as it happens.
void server_log(const std::string &line);
