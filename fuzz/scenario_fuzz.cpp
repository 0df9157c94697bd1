// The test server's scenario reader on any text: it either refuses with "line N: ..."
// (N within the text) or gives steps on rising lines (the action of a one-line repeat
// shares its repeat's line), each with its action and, for sends, a message; a flood's
// size stays within its bound. Repeats stay within theirs: a count from 1 to the
// limit over steps that follow, none inside another, no close or silent repeated, and
// the whole file plays at most the limit of actions with its messages within their
// bytes. Every word of a line read back through the log's escaped form comes out as
// the same bytes.
//
// A scenario that reads is then played, repeats and "silent" included, into a sink
// that stands for the connection without a socket: it takes every message at once
// (serialised, within a budget of messages and bytes, beyond which it refuses them
// as a full connection would), and its clock jumps past the longest wait whenever the
// player waits, so every step ends at its next call. Comment lines of the text give
// what the client does: "#>TEXT" a line it typed, "#v" its version report, "#x" its
// close. The play must end, passed or failed with "line N: ..." (N within the text),
// in at most two calls per action played; a passed play has closed the connection.
// Only scenarios of at most fuzz_max_played actions are played (the reader allows
// millions: a hostile file plays for long, but boundedly). A stream is one action
// whose messages the sink takes until its size, or, for one that lasts a time on a
// clock that stands while the player is busy, until the sink refuses them: so each
// stream adds at most the sink's messages a play's worth at a time to the calls.

#include <google/protobuf/message_lite.h>

#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "krel_mud/client_interface/kci_rpc_socket_generic.pb.h"
#include "tools/test_server/scenario.h"
#include "tools/test_server/scenario_player.h"

namespace {

constexpr int64_t fuzz_max_played = 100000;
constexpr int64_t sink_max_messages = 100000;
constexpr size_t sink_max_bytes = 8 << 20;

// The connection and the client as the player sees them, without a socket.
class sink_context final : public scenario_context {
 public:
  int64_t now_ms() override { return now; }
  int send(const char *service, const google::protobuf::MessageLite &message) override {
    fuzz_check(service != nullptr && service[0] != 0);
    if (closed) return 0;
    const size_t size = message.ByteSizeLong();
    if (messages >= sink_max_messages || size > sink_max_bytes - bytes) return 0;
    fuzz_check(message.SerializeAsString().size() == size);
    messages++;
    bytes += size;
    return 1;
  }
  bool take_line(std::string *line) override {
    if (lines.empty()) return false;
    *line = lines.front();
    lines.pop_front();
    return true;
  }
  bool take_version(krel_client_rpc::version_info *report) override {
    if (!has_version) return false;
    has_version = false;
    report->Clear();
    return true;
  }
  bool client_closed() override { return closed; }
  void close(const char *reason) override {
    fuzz_check(reason != nullptr);
    closes++;
    closed = true;
  }
  int64_t unsent_bytes() override { return 0; }
  void answer_pings(bool) override {}
  void pace_to_reader(bool on) override {
    fuzz_check(on != paced);
    paced = on;
  }
  void log(const std::string &) override {}

  int64_t now = 1000;
  std::deque<std::string> lines;
  bool has_version = false;
  bool closed = false;
  bool paced = false;
  int closes = 0;
  int64_t messages = 0;
  size_t bytes = 0;
};

// The client's part from the text's comment lines.
void read_client(const std::string &text, sink_context *sink) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    if (line.compare(0, 2, "#>") == 0) sink->lines.push_back(line.substr(2));
    if (line == "#v") sink->has_version = true;
    if (line == "#x") sink->closed = true;
    at = end + 1;
  }
}

void play(const scenario &script, const std::string &text, int64_t played, int64_t streams, size_t lines) {
  sink_context sink;
  read_client(text, &sink);
  const bool closed_before = sink.closed;
  scenario_player player(&script);
  const int64_t most_calls = 2 * played + played / scenario_player::steps_per_play + 2 +
                             streams * (2 + sink_max_messages / scenario_stream_messages_per_play);
  int64_t calls = 0;
  while (player.play(&sink) == play_state::running && calls < most_calls) {
    calls++;
    if (!player.busy()) sink.now += scenario_max_milliseconds;
  }
  fuzz_check(player.state() != play_state::running);
  if (player.state() == play_state::failed) {
    const std::string &failure = player.failure();
    fuzz_check(failure.compare(0, 5, "line ") == 0);
    const long line = atol(failure.c_str() + 5);
    fuzz_check(line >= 1 && (size_t)line <= lines);
  } else {
    fuzz_check(sink.closed);
    fuzz_check(sink.closes >= 1 || closed_before);
  }
  // Whatever way a stream ended, the connection's send buffer is given back.
  fuzz_check(!sink.paced);
  fuzz_check(sink.messages <= sink_max_messages && sink.bytes <= sink_max_bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_quiet_reports();
  std::string text((const char *)data, size);
  size_t lines = 1;
  for (char c : text) lines += c == '\n';

  scenario script;
  std::string error;
  if (scenario_parse(text, &script, &error)) {
    fuzz_check(script.steps.size() <= scenario_max_steps);
    int last_line = 0;
    size_t repeat_end = 0;  // past the last step of the repeat in force
    int64_t rounds = 1;
    int64_t played = 0;
    int64_t streams = 0;
    size_t built = 0;
    for (size_t i = 0; i < script.steps.size(); i++) {
      const scenario_step &step = script.steps[i];
      fuzz_check(step.action != nullptr);
      bool repeated = i < repeat_end;
      bool after_repeat = i > 0 && script.steps[i - 1].repeat_count > 0;
      fuzz_check((after_repeat ? step.line >= last_line : step.line > last_line) && (size_t)step.line <= lines);
      last_line = step.line;
      std::string name = step.action->name;
      if (!repeated) rounds = 1;
      if (name == "repeat") {
        fuzz_check(!repeated);
        fuzz_check(step.repeat_count >= 1 && step.repeat_count <= scenario_max_repeat_count);
        fuzz_check(step.repeat_body >= 1 && i + step.repeat_body < script.steps.size());
        repeat_end = i + 1 + step.repeat_body;
        rounds = step.repeat_count;
        continue;
      }
      fuzz_check(step.repeat_count == 0 && step.repeat_body == 0);
      played += rounds;
      if (repeated) fuzz_check(name != "close" && name != "silent");
      if (name == "silent") fuzz_check(i == 0);
      if (step.message) {
        fuzz_check(step.message->ByteSizeLong() <= scenario_max_message_bytes);
        built += step.message->ByteSizeLong();
      }
      if (name == "send" || name == "text") fuzz_check(step.message != nullptr && step.channel != nullptr);
      if (name == "pause" || name == "expect" || name == "flood") {
        fuzz_check(step.milliseconds <= scenario_max_milliseconds);
      }
      if (name == "stream") {
        streams++;
        fuzz_check(!repeated && !step.stream.empty() && step.message == nullptr);
        fuzz_check(step.bytes > 0 ? step.bytes <= scenario_max_flood_bytes
                                  : step.milliseconds > 0 && step.milliseconds <= scenario_max_milliseconds);
        for (const stream_message &m : step.stream) {
          fuzz_check(m.message != nullptr && !m.service.empty() && m.bytes > 0);
          fuzz_check(m.message->ByteSizeLong() <= scenario_max_message_bytes);
          built += m.message->ByteSizeLong();
        }
      } else {
        fuzz_check(step.stream.empty());
      }
      if (name == "flood") {
        fuzz_check(step.bytes >= 1 && step.bytes <= scenario_max_flood_bytes && step.channel != nullptr);
      }
    }
    fuzz_check(played <= scenario_max_played_actions);
    fuzz_check(built <= scenario_max_built_bytes);
    if (played <= fuzz_max_played) play(script, text, played, streams, lines);
  } else if (size <= scenario_max_file_bytes) {
    fuzz_check(error.compare(0, 5, "line ") == 0);
    fuzz_check((size_t)atol(error.c_str() + 5) <= lines);
  }

  std::string first_line = text.substr(0, text.find('\n'));
  std::vector<scenario_word> words;
  if (first_line.size() <= scenario_max_line_bytes && scenario_split_line(first_line, &words, &error)) {
    for (const scenario_word &word : words) {
      std::vector<scenario_word> again;
      fuzz_check(scenario_split_line("\"" + scenario_escape(word.text) + "\"", &again, &error));
      fuzz_check(again.size() == 1 && again[0].text == word.text);
    }
  }
  return 0;
}
