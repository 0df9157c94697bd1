// Data queue throughput beside plain memcpy of the same bytes in the same chunks.
// "stream" appends a chunk and reads it back at once, as a socket buffer does;
// "fill_drain" queues all 64 MiB before reading any of it.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "runtime/data_queue.h"

namespace {

constexpr size_t total_bytes = 64u << 20;

struct buffers {
  std::vector<char> source;
  std::vector<char> destination;
  buffers() : source(total_bytes), destination(total_bytes) {
    for (size_t i = 0; i < total_bytes; i++) source[i] = static_cast<char>(i * 131 + 7);
  }
};

buffers &shared_buffers() {
  static buffers b;
  return b;
}

// Calls piece(offset, length) for each chunk of the total, in order.
template <typename piece_fn>
void for_each_chunk(const benchmark::State &state, piece_fn piece) {
  size_t chunk = static_cast<size_t>(state.range(0));
  for (size_t at = 0; at < total_bytes; at += chunk) piece(at, static_cast<int>(std::min(chunk, total_bytes - at)));
}

void memcpy_baseline(benchmark::State &state) {
  buffers &b = shared_buffers();
  for (auto _ : state) {
    for_each_chunk(state, [&](size_t at, int n) {
      std::memcpy(b.destination.data() + at, b.source.data() + at, static_cast<size_t>(n));
    });
    benchmark::DoNotOptimize(b.destination.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total_bytes));
}

void queue_stream(benchmark::State &state) {
  buffers &b = shared_buffers();
  krel_data_queue q;
  for (auto _ : state) {
    for_each_chunk(state, [&](size_t at, int n) {
      q.append_bytes(b.source.data() + at, n);
      q.read_block(b.destination.data() + at, n);
    });
    benchmark::DoNotOptimize(b.destination.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total_bytes));
}

void queue_fill_drain(benchmark::State &state) {
  buffers &b = shared_buffers();
  krel_data_queue q;
  for (auto _ : state) {
    for_each_chunk(state, [&](size_t at, int n) { q.append_bytes(b.source.data() + at, n); });
    for_each_chunk(state, [&](size_t at, int n) { q.read_block(b.destination.data() + at, n); });
    benchmark::DoNotOptimize(b.destination.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total_bytes));
}

constexpr size_t byte_run = 1u << 20;

// Baseline for the byte-wise append: storing the same bytes one by one into a
// vector that already has the room.
void vector_push_back_baseline(benchmark::State &state) {
  buffers &b = shared_buffers();
  std::vector<char> v;
  v.reserve(byte_run);
  for (auto _ : state) {
    v.clear();
    for (size_t i = 0; i < byte_run; i++) v.push_back(b.source[i]);
    benchmark::DoNotOptimize(v.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * byte_run));
}

void queue_append_byte(benchmark::State &state) {
  buffers &b = shared_buffers();
  krel_data_queue q;
  for (auto _ : state) {
    for (size_t i = 0; i < byte_run; i++) q.append_byte(static_cast<unsigned char>(b.source[i]));
    q.clear();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * byte_run));
}

}  // namespace

BENCHMARK(memcpy_baseline)->Arg(4072)->Arg(16384)->Unit(benchmark::kMillisecond);
BENCHMARK(queue_stream)->Arg(4072)->Arg(16384)->Unit(benchmark::kMillisecond);
BENCHMARK(queue_fill_drain)->Arg(4072)->Arg(16384)->Unit(benchmark::kMillisecond);
BENCHMARK(vector_push_back_baseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(queue_append_byte)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
