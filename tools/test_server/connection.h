#pragma once
// The server's RPC socket for one accepted client: the server role of the RPC socket
// with two receivers, the typed lines ("text_block") and the version report
// ("versioninfo"), both logged and handed to the session. Everything the client sends
// is bounded by the channel's frame limit before it gets here. The client's keep-alive
// pings are answered unless the session turned that off (then each is logged and
// dropped, and the client's own time-out ends it).
//
// A silent connection completes TLS and then answers nothing: what the client sends
// is read and dropped, so its negotiation line and handshake go unanswered.

#include <functional>
#include <memory>

#include "krel_rpc/rpc_socket.h"
#include "tools/test_server/session.h"

class test_server_connection : public krel_server_rpc_socket, public client_link {
 public:
  // session is not owned; owned (may be null) is kept and destroyed with the socket.
  test_server_connection(krk *server_key, test_server_session *session, std::unique_ptr<test_server_session> owned);
  ~test_server_connection() override;

  int send(const char *service, const google::protobuf::MessageLite &message) override;
  void close(const char *reason) override;
  int64_t unsent_bytes() override;
  void answer_pings(bool on) override { pings_answered = on; }
  void pace_to_reader(bool on) override;

  void process_input() override;
  void read_data() override;
  void report_connection_accepted() override;
  // Makes the connection silent (before its TLS is up).
  void make_silent();
  void do_delayed_close(const char *reason) override;
  void do_transport_failed_close(const char *reason) override;

  static void connected(krel_server_rpc_socket *socket, const char *peer_key_name, const char *failure);
  void take_line(const std::string &text);

  test_server_session *session;
  std::unique_ptr<test_server_session> owned_session;
  bool authenticated = false;
  bool closed_reported = false;
  bool pings_answered = true;
  bool silent = false;
  // The send buffer the system gave the socket, kept while a stream holds it small
  // (0: not paced).
  int paced_from_bytes = 0;
  // Bytes of frames (messages with their headers) queued on the interface that its
  // pump has not yet handed to the channel (the socket's output_waiting counts them
  // from then on).
  int64_t unpumped_bytes = 0;
  // Run from the destructor.
  std::function<void()> on_destroyed;

 private:
  void report_closed(const char *reason);
};
