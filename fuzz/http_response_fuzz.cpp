// The HTTP message engine's input side, differential: the same bytes fed in one block
// and split in two at an offset the input picks must give the same callbacks, the same
// failure or success and the same queued output, since a peer's bytes arrive in blocks of any
// size. The first byte picks the role (client after a GET or HEAD, with or without
// "Connection: close", or server) and whether the owner refuses some responses.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/http_data_processor.h"
#include "runtime/report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

// Damaged input makes the engine report a lot; printing it all would slow the search.
int quiet(const char *, uint32_t, int32_t) {
  return 0;
}

// A failed check aborts: libFuzzer keeps the input, and a replayed corpus file fails.
#define fuzz_check(condition)                                                             \
  do {                                                                                    \
    if (!(condition)) {                                                                   \
      fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
      abort();                                                                            \
    }                                                                                     \
  } while (0)

// A feed that stops because the engine is closing answers 0 or 1 depending on whether
// the byte that ended the message came in the same step as the rest; the owner treats
// both alike, so only failure counts, beside the closing flags.
struct outcome {
  std::vector<std::string> events;
  int feed_failed = 0;
  int closed = 0;
  int closing = 0;
  std::string output;

  bool operator==(const outcome &other) const {
    return events == other.events && feed_failed == other.feed_failed && closed == other.closed &&
           closing == other.closing && output == other.output;
  }
};

struct owner {
  outcome *result;
  bool refuse_odd_status;
  int64_t body_bytes = 0;
};

void note(void *self, std::string event) {
  static_cast<owner *>(self)->result->events.push_back(std::move(event));
}

int on_close(krel_http_data_processor_oline *, void *self) {
  note(self, "close");
  return 1;
}

int on_received(krel_http_data_processor_oline *engine, void *self) {
  note(self, "received " + std::to_string(engine->status) + " " + std::to_string(engine->http_version) + " " +
                 std::to_string(engine->content_length) + " " + std::to_string(engine->chunked_in) + " " +
                 engine->reason + "|" + engine->request_method + "|" + engine->path + "|" + engine->host);
  static_cast<owner *>(self)->body_bytes = 0;
  return static_cast<owner *>(self)->refuse_odd_status && (engine->status & 1) ? 0 : 1;
}

int on_complete(krel_http_data_processor_oline *, void *self) {
  note(self, "complete");
  return 1;
}

int on_data(krel_http_data_processor_oline *engine, void *self, const char *bytes, int count) {
  fuzz_check(count >= 1);
  owner *o = static_cast<owner *>(self);
  o->body_bytes += count;
  // A body with a length never runs past it.
  if (!engine->chunked_in && engine->content_length >= 0) fuzz_check(o->body_bytes <= engine->content_length);
  std::vector<std::string> &events = o->result->events;
  // Consecutive deliveries join: their boundaries follow the blocks, not the message.
  if (events.empty() || events.back().rfind("data ", 0) != 0) events.push_back("data ");
  events.back().append(bytes, (size_t)count);
  return 1;
}

outcome run(uint8_t options, const std::vector<std::string> &blocks) {
  outcome result;
  owner self{&result, (options & 8) != 0};
  krel_http_data_processor_oline engine;
  engine.user_data = &self;
  engine.on_close_connection = on_close;
  engine.on_message_received = on_received;
  engine.on_message_complete = on_complete;
  engine.on_content_data = on_data;
  char sink[4096];
  if (!(options & 1)) {
    engine.close_requested = (options & 4) ? 1 : 0;
    int started =
        (options & 2) ? engine.start_http_HEAD("example.org", "/a") : engine.start_http_GET("example.org", "/a");
    fuzz_check(started == 1);
    while (engine.get_output(sink, sizeof sink) > 0) {
    }
  }
  for (const std::string &block : blocks) {
    if (block.empty()) continue;
    int fed = engine.feed(block.data(), (int)block.size());
    fuzz_check(fed >= -1 && fed <= 1);
    fuzz_check(engine.chunk_remaining >= 0 && engine.body_received >= 0);
    fuzz_check(engine.line.length < krel_string_buffer::stack_capacity);
    result.feed_failed = fed < 0;
    if (fed <= 0) break;
  }
  result.closing = engine.close_when_drained;
  // The connection ends.
  engine.finish_message();
  int n;
  while ((n = engine.get_output(sink, sizeof sink)) > 0) result.output.append(sink, (size_t)n);
  result.closed = engine.closed;
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  krel_set_notify_hook(quiet);
  // Byte 0: options; bytes 1 and 2: where to split (big-endian); the rest: the input.
  uint8_t options = size > 0 ? data[0] : 0;
  size_t offset = (size > 1 ? (size_t)data[1] << 8 : 0) | (size > 2 ? data[2] : 0);
  std::string bytes = size > 3 ? std::string((const char *)data + 3, size - 3) : std::string();
  size_t split = offset % (bytes.size() + 1);
  outcome whole = run(options, {bytes});
  outcome parts = run(options, {bytes.substr(0, split), bytes.substr(split)});
  if (!(whole == parts)) {
    // Both stories, for whoever reads the finding.
    for (const outcome *o : {&whole, &parts}) {
      fprintf(stderr, "%s: failed %d, closed %d, closing %d, output %zu bytes\n", o == &whole ? "whole" : "split",
              o->feed_failed, o->closed, o->closing, o->output.size());
      for (const std::string &event : o->events) fprintf(stderr, "  %s\n", event.c_str());
    }
  }
  fuzz_check(whole == parts);
  return 0;
}
