// Reading a sound pack's manifests: the local manifest from its file and the remote one
// from its compressed bytes, beside reading the same lines without building entries and
// beside inflating alone. The local manifest is indexed by name as it is read, and the
// remote one appended at its tail, so both must grow with the number of entries.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/line_reading_baseline.h"
#include "net/file_manifest.h"
#include "net/manifest_inflater.h"
#include "runtime/tagged_text_file.h"
#include "support/deflated.h"

namespace {

std::string manifest_text(int n) {
  std::string text;
  char line[200];
  for (int i = 0; i < n; i++) {
    snprintf(line, sizeof line, "%032x %10d sounds/area%03d/effect_%06d.ogg\n", i * 2654435761u, 1000 + i, i % 500, i);
    text += line;
  }
  return text;
}

void lines_baseline(benchmark::State &state) {
  line_reading_baseline<1024>(state, manifest_text((int)state.range(0)));
}

void local_manifest_load(benchmark::State &state) {
  std::string text = manifest_text((int)state.range(0));
  for (auto _ : state) {
    FILE *file = fmemopen(text.data(), text.size(), "rb");
    mzu_file_manifest manifest;
    benchmark::DoNotOptimize(manifest.load_stream(file));
    fclose(file);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void inflate_baseline(benchmark::State &state) {
  std::string text = manifest_text((int)state.range(0));
  std::string data = deflated(text);
  std::string out(65536, '\0');
  for (auto _ : state) {
    z_stream stream = {};
    inflateInit2(&stream, 47);
    stream.next_in = (Bytef *)data.data();
    stream.avail_in = (uInt)data.size();
    int result;
    do {
      stream.next_out = (Bytef *)out.data();
      stream.avail_out = (uInt)out.size();
      result = inflate(&stream, Z_NO_FLUSH);
    } while (result == Z_OK);
    inflateEnd(&stream);
    benchmark::DoNotOptimize(stream.total_out);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void remote_manifest_read(benchmark::State &state) {
  std::string data = deflated(manifest_text((int)state.range(0)));
  for (auto _ : state) {
    mzu_manifest_inflater inflater;
    inflater.begin();
    inflater.add_data(data.data(), (int32_t)data.size());
    inflater.finish();
    benchmark::DoNotOptimize(inflater.count);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(lines_baseline)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(local_manifest_load)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(inflate_baseline)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(remote_manifest_read)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
