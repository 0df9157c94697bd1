#pragma once
// The scenario played to the one client of the server's run: the session that
// collects what the client sends and the context through which the player acts on
// the connection. Lines wait in a bounded queue until an expectation takes them.

#include <deque>
#include <memory>

#include "krel_mud/client_interface/kci_rpc_socket_generic.pb.h"
#include "tools/test_server/scenario_player.h"
#include "tools/test_server/session.h"

class scenario_session : public test_server_session, public scenario_context {
 public:
  // Lines kept for expectations, by count and by bytes; further ones are logged and
  // dropped.
  static constexpr size_t max_waiting_lines = 10000;
  static constexpr size_t max_waiting_bytes = 16 << 20;

  explicit scenario_session(const scenario *script) : player(script) {}

  // test_server_session
  void authenticated(client_link *link) override;
  // A silent scenario starts at the client's connect: nothing it does authenticates.
  void start_silent(client_link *client) { link = client; }
  void line_received(const std::string &line) override;
  void version_received(const krel_client_rpc::version_info &version) override;
  void closed() override;

  // scenario_context
  int64_t now_ms() override;
  int send(const char *service, const google::protobuf::MessageLite &message) override;
  bool take_line(std::string *line) override;
  bool take_version(krel_client_rpc::version_info *version) override;
  bool client_closed() override { return is_closed; }
  void close(const char *reason) override;
  int64_t unsent_bytes() override;
  void answer_pings(bool on) override;
  void pace_to_reader(bool on) override;
  void log(const std::string &line) override { server_log(line); }

  // Plays what can be played now; nothing before a client authenticated.
  play_state play();
  // True while the step in progress waits only for the connection to take what it
  // was given (a flood): the server then waits for its socket, not for the clock.
  bool busy() const { return player.busy(); }
  bool started() const { return link != nullptr || is_closed; }

  scenario_player player;

 private:
  client_link *link = nullptr;
  bool is_closed = false;
  std::deque<std::string> lines;
  size_t waiting_bytes = 0;
  std::unique_ptr<krel_client_rpc::version_info> version;
};
