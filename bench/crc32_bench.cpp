// krel_crc32 beside zlib's crc32 on the same buffers.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <vector>

#include "runtime/crc32.h"

namespace {

// Filled on the first call, which both benchmarks make before their timed loop, so building the
// bytes is never measured.
const std::vector<unsigned char> &input() {
  static const std::vector<unsigned char> bytes = [] {
    std::vector<unsigned char> b(16u << 20);
    // The seed must not be zero: shifting and xoring zero gives zero, and every byte would come
    // out zero.
    uint32_t x = 2463534242u;
    for (unsigned char &c : b) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      c = static_cast<unsigned char>(x);
    }
    return b;
  }();
  return bytes;
}

void zlib_crc32_baseline(benchmark::State &state) {
  const std::vector<unsigned char> &b = input();
  size_t n = static_cast<size_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(crc32(0, b.data(), static_cast<uInt>(n)));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

void krel_crc32_measured(benchmark::State &state) {
  const std::vector<unsigned char> &b = input();
  int64_t n = state.range(0);
  for (auto _ : state) benchmark::DoNotOptimize(krel_crc32(b.data(), n));
  state.SetBytesProcessed(state.iterations() * n);
}

}  // namespace

// Keep both size lists equal so the rates pair up. The largest, 16 << 20, is the input's full
// length; a larger one would read past its end.
BENCHMARK(zlib_crc32_baseline)->Arg(16)->Arg(64)->Arg(4072)->Arg(65536)->Arg(16 << 20);
BENCHMARK(krel_crc32_measured)->Arg(16)->Arg(64)->Arg(4072)->Arg(65536)->Arg(16 << 20);

BENCHMARK_MAIN();
