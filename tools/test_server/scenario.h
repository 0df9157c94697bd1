#pragma once
// A scenario: the script the test server plays to one client. A file of lines, each
// one action with its arguments (tools/README.md has the grammar). The whole file is
// read and checked before any client connects: an unknown action, a bad argument, a
// message field that does not fit, an over-long line or an over-large file is refused
// with its line number, so a scenario never fails half-way through for a typing error.
//
// Playing is driven by the player (scenario_player.h) through a scenario_context,
// which the server implements over its connection and tests implement over a fake
// with its own clock. Actions are a table (scenario_actions.cpp): a name, a preparer
// that checks and pre-builds the step when the file is read, and a runner that
// carries it out and answers whether the step is done, still waiting or failed.
//
// Repeats play one action ("repeat N ACTION ...") or the lines up to "end" ("repeat
// N" ... "end") N times over the same prepared steps, so a repeat costs no memory per
// round. They do not nest, and the whole file plays at most
// scenario_max_played_actions actions, rounds counted. A field written
// FIELD*N=VALUE holds VALUE N times, within the frame limit of one message and the
// bytes all messages of a file may hold. "silent" as the first action makes the server
// complete TLS and then answer nothing, not even the negotiation line.
//
// A stream ("stream N seconds|bytes ACTION ..." or its block up to "end") sends its
// messages in turn for a time or a number of bytes at the reader's pace: the next one
// is queued only while little waits unsent and the connection's send buffer is kept
// small, so the server goes exactly as fast as the client reads. It is one action:
// its messages are held in the stream's step, not played as steps of their own.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/test_server/channel_messages.h"

namespace google::protobuf {
class MessageLite;
}
namespace krel_client_rpc {
class version_info;
}

// Bounds on what a scenario file may hold.
constexpr size_t scenario_max_file_bytes = 1 << 20;
constexpr size_t scenario_max_line_bytes = 4096;
constexpr size_t scenario_max_steps = 10000;
// Longest pause or time-out, in milliseconds.
constexpr int64_t scenario_max_milliseconds = 3600 * 1000;
// The time-out of an expectation that names none.
constexpr int64_t scenario_default_timeout_ms = 10000;
// The most rounds of one repeat, and the most actions a whole scenario plays with
// every round counted (a scenario plays for a bounded time whatever it repeats).
constexpr int64_t scenario_max_repeat_count = 1000000;
constexpr int64_t scenario_max_played_actions = 10000000;
// The most bytes of one message (the RPC frame limit) and of all messages a scenario
// builds together (what a FIELD*N=VALUE repetition may make the server hold).
constexpr size_t scenario_max_message_bytes = 4000000;
constexpr size_t scenario_max_built_bytes = size_t(64) << 20;
// A flood: the most bytes one action sends, the size of its text blocks, and how much
// of it may wait unsent in the connection before the next block is queued (about half
// the RPC socket's output ceiling, so that a flood never fails the connection and the
// server never holds more than this of it). A message waits for the same mark, so
// that a repeat of sends is paced by what the client takes.
constexpr int64_t scenario_max_flood_bytes = int64_t(1) << 30;
constexpr int32_t scenario_flood_block_bytes = 4096;
constexpr int64_t scenario_flood_mark_bytes = int64_t(1) << 20;
// A stream: how much may wait unsent in the server before the next message is queued,
// the send buffer the connection keeps meanwhile (so the kernel holds little more),
// and the most messages one play of its step queues (the server's loop has its turn
// between).
constexpr int64_t scenario_stream_mark_bytes = 16384;
constexpr int scenario_stream_send_buffer_bytes = 16384;
constexpr int32_t scenario_stream_messages_per_play = 1024;

// What the player needs from the connection.
class scenario_context {
 public:
  virtual ~scenario_context() = default;
  // Milliseconds of a clock that never steps backwards.
  virtual int64_t now_ms() = 0;
  // Queues message on service -> 1, or 0 when the connection refused it.
  virtual int send(const char *service, const google::protobuf::MessageLite &message) = 0;
  // The oldest line the client sent that no expectation took yet (line end removed).
  virtual bool take_line(std::string *line) = 0;
  // The client's version report, once it came (each report is taken once).
  virtual bool take_version(krel_client_rpc::version_info *version) = 0;
  // True once the client's connection has closed.
  virtual bool client_closed() = 0;
  // Closes the connection after what was queued has been sent.
  virtual void close(const char *reason) = 0;
  // Bytes queued on the connection that have not yet left for the client.
  virtual int64_t unsent_bytes() = 0;
  // Whether the server answers the client's keep-alive pings (at first it does).
  virtual void answer_pings(bool on) = 0;
  // While on, the connection keeps its send buffer small (a stream plays): what the
  // server writes then waits in the client, not in the server's kernel.
  virtual void pace_to_reader(bool on) = 0;
  // One line of the server's log.
  virtual void log(const std::string &line) = 0;
};

// waiting: the step waits for the clock or the client; busy: it goes on as soon as the
// connection has taken what it was given, so the server should not sleep meanwhile.
enum class step_result { done, waiting, busy, failed };

// Where a step that takes more than one call stands; new for each step.
struct step_progress {
  int64_t since_ms = 0;  // when the step began, or (a flood) last moved on
  int64_t count = 0;     // what it has done so far (a flood, a stream: bytes sent)
  int64_t began_ms = 0;  // when the step began (a stream's time runs from it)
  int64_t messages = 0;  // messages a stream has sent
  bool paced = false;    // a stream holds the connection's send buffer small
  bool quiet = false;    // a later round of a repeat: the step's own log line is left out
};

struct scenario_step;

struct scenario_action {
  const char *name;
  // Checks the words after the action name and fills the step -> false with the
  // reason in error.
  bool (*prepare)(scenario_step *step, std::string *error);
  // On failure the reason goes to failure.
  step_result (*run)(scenario_context *context, const scenario_step &step, step_progress *progress,
                     std::string *failure);
};

// One word of a line: its text after unquoting, and whether any of it was quoted
// (a quoted word is never taken for a keyword).
struct scenario_word {
  std::string text;
  bool quoted = false;
};

// One message of a stream, with the bytes it counts towards the stream's size: its
// payload and its service and type names, so that no message counts for nothing.
struct stream_message {
  std::string service;
  std::shared_ptr<google::protobuf::MessageLite> message;
  int64_t bytes = 0;
};

struct scenario_step {
  int line = 0;
  const scenario_action *action = nullptr;
  std::vector<scenario_word> words;  // after the action name
  // Filled by the preparer.
  std::string kind;  // expect: "line", "version" or "close"
  const channel_definition *channel = nullptr;
  std::string service;  // the service of a raw send
  std::shared_ptr<google::protobuf::MessageLite> message;
  bool has_text = false;
  std::string text;
  std::vector<field_assignment> fields;
  int64_t milliseconds = 0;
  int64_t bytes = 0;  // a flood's size, a stream's size in bytes (0: it lasts milliseconds)
  bool on = false;    // pings on or off
  // The time-out in force where the step stands (set by "timeout" lines above it).
  int64_t default_timeout_ms = scenario_default_timeout_ms;
  // A repeat: its rounds, and how many of the steps right after it each round plays.
  int64_t repeat_count = 0;
  size_t repeat_body = 0;
  // A stream: its messages, sent in turn.
  std::vector<stream_message> stream;
};

struct scenario {
  std::vector<scenario_step> steps;
};

// True when the scenario begins with "silent": the server answers nothing after TLS.
bool scenario_is_silent(const scenario &script);

// The action table and a look-up in it (null for an unknown name).
const std::vector<scenario_action> &scenario_actions();
const scenario_action *find_scenario_action(const std::string &name);

// Splits one line into words: blanks and tabs separate; "..." quotes with the escapes
// \n \r \t \a \e \0 \\ \" and \xHH; '#' outside quotes starts a comment -> false with
// the reason in error.
bool scenario_split_line(const std::string &line, std::vector<scenario_word> *words, std::string *error);
// Reads a scenario from text -> false with "line N: reason" in error.
bool scenario_parse(const std::string &text, scenario *out, std::string *error);
// Reads a scenario file (at most scenario_max_file_bytes) -> false with the reason,
// which names the file, in error.
bool scenario_load_file(const char *path, scenario *out, std::string *error);
// Seconds with up to three decimals ("2", "0.25") -> milliseconds, within
// scenario_max_milliseconds.
bool scenario_parse_seconds(const std::string &text, int64_t *milliseconds);
// Bytes as a readable text for the log: printable ASCII as is, '\' and '"' escaped,
// everything else as the escapes above.
std::string scenario_escape(const std::string &bytes);
