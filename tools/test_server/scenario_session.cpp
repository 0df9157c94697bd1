/*
 * Stands between the connection and the player. What the client sends is stored until an
 * expectation takes it, and what the player asks for goes to the link. The link is set at the
 * start and cleared on closing, after which sends report refusal and the other requests do
 * nothing.
 */
#include "tools/test_server/scenario_session.h"

#include "runtime/clock.h"

void scenario_session::authenticated(client_link *client) {
  link = client;
}

void scenario_session::line_received(const std::string &line) {
  if (lines.size() >= max_waiting_lines || waiting_bytes + line.size() > max_waiting_bytes) {
    server_log("DROP line: too many lines wait for an expectation");
    return;
  }
  waiting_bytes += line.size();
  lines.push_back(line);
}

void scenario_session::version_received(const krel_client_rpc::version_info &report) {
  // A newer report replaces one not yet taken.
  version = std::make_unique<krel_client_rpc::version_info>(report);
}

void scenario_session::closed() {
  link = nullptr;
  is_closed = true;
}

int64_t scenario_session::now_ms() {
  return krel_monotonic_useconds() / 1000;
}

int scenario_session::send(const char *service, const google::protobuf::MessageLite &message) {
  return link ? link->send(service, message) : 0;
}

bool scenario_session::take_line(std::string *line) {
  if (lines.empty()) return false;
  *line = std::move(lines.front());
  lines.pop_front();
  // Measured on the caller's string, since the queue's own was moved from; this must match what
  // line_received added.
  waiting_bytes -= line->size();
  return true;
}

bool scenario_session::take_version(krel_client_rpc::version_info *report) {
  if (!version) return false;
  *report = *version;
  version.reset();
  return true;
}

void scenario_session::close(const char *reason) {
  if (link) link->close(reason);
}

int64_t scenario_session::unsent_bytes() {
  return link ? link->unsent_bytes() : 0;
}

void scenario_session::answer_pings(bool on) {
  if (link) link->answer_pings(on);
}

void scenario_session::pace_to_reader(bool on) {
  if (link) link->pace_to_reader(on);
}

play_state scenario_session::play() {
  if (!started()) return play_state::running;
  return player.play(this);
}
