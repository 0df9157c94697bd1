// The HTTP engine's chunked decoder alone: a 16 MiB body in chunks of a given size,
// fed in 8192-byte blocks as the downloader reads them, the body bytes handed to a
// callback that copies them out (as a file write would take them). Beside it the same
// body with a Content-Length (no framing to read) and plain memcpy of the same blocks.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "net/http_data_processor.h"

namespace {

constexpr size_t body_bytes = 16u << 20;
constexpr int read_block = 8192;

std::string body_payload() {
  std::string payload(body_bytes, 0);
  for (size_t i = 0; i < body_bytes; i++) payload[i] = static_cast<char>(i * 131 + 7);
  return payload;
}

std::string chunked_body(size_t chunk) {
  static const std::string payload = body_payload();
  std::string body;
  body.reserve(body_bytes + body_bytes / chunk * 16 + 16);
  char size_line[32];
  for (size_t at = 0; at < body_bytes; at += chunk) {
    size_t n = std::min(chunk, body_bytes - at);
    snprintf(size_line, sizeof size_line, "%zx\r\n", n);
    body += size_line;
    body.append(payload, at, n);
    body += "\r\n";
  }
  body += "0\r\n\r\n";
  return body;
}

struct sink {
  std::vector<char> out = std::vector<char>(read_block);
  int64_t received = 0;
  int complete = 0;
};

int take(krel_http_data_processor_oline *, void *self, const char *bytes, int count) {
  sink *s = static_cast<sink *>(self);
  std::memcpy(s->out.data(), bytes, static_cast<size_t>(count));
  s->received += count;
  return 1;
}

int done(krel_http_data_processor_oline *, void *self) {
  static_cast<sink *>(self)->complete++;
  return 1;
}

int accept(krel_http_data_processor_oline *, void *) {
  return 1;
}

// One response: head, then the body in read-sized blocks.
void decode(benchmark::State &state, const std::string &head, const std::string &body) {
  sink s;
  for (auto _ : state) {
    krel_http_data_processor_oline engine;
    engine.user_data = &s;
    engine.on_message_received = accept;
    engine.on_message_complete = done;
    engine.on_content_data = take;
    engine.start_http_GET("example.org", "/");
    engine.output.clear();
    engine.feed(head.data(), static_cast<int>(head.size()));
    for (size_t at = 0; at < body.size(); at += read_block) {
      int n = static_cast<int>(std::min<size_t>(read_block, body.size() - at));
      if (engine.feed(body.data() + at, n) < 0) state.SkipWithError("feed failed");
    }
    benchmark::DoNotOptimize(s.out.data());
  }
  if (s.complete != static_cast<int>(state.iterations())) state.SkipWithError("message did not end");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body_bytes));
}

void chunked(benchmark::State &state) {
  static std::string body;
  body = chunked_body(static_cast<size_t>(state.range(0)));
  decode(state, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", body);
}

void with_length(benchmark::State &state) {
  static const std::string body = body_payload();
  decode(state, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body_bytes) + "\r\n\r\n", body);
}

void memcpy_baseline(benchmark::State &state) {
  static const std::string body = body_payload();
  std::vector<char> out(read_block);
  for (auto _ : state) {
    for (size_t at = 0; at < body.size(); at += read_block) {
      std::memcpy(out.data(), body.data() + at, std::min<size_t>(read_block, body.size() - at));
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body_bytes));
}

}  // namespace

BENCHMARK(chunked)->Arg(64)->Arg(1024)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(with_length)->Unit(benchmark::kMillisecond);
BENCHMARK(memcpy_baseline)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
