// The scroll-back store without a display: re-wrapping a long scroll-back, and the
// resident memory it takes per stored byte. The text has the shape of coloured game
// text: 80-column lines with a colour change about every 20 bytes.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/game_text.h"
#include "widgets/text_store.h"

namespace {

constexpr krel_rgb palette[] = {{170, 0, 0}, {0, 170, 0}, {170, 136, 0}, {0, 0, 204}, {160, 160, 160}};

// Resident set size in bytes.
long resident_bytes() {
  long pages_total = 0;
  long pages_resident = 0;
  FILE *f = fopen("/proc/self/statm", "r");
  if (!f) return 0;
  if (fscanf(f, "%ld %ld", &pages_total, &pages_resident) != 2) pages_resident = 0;
  fclose(f);
  return pages_resident * sysconf(_SC_PAGESIZE);
}

// Fills a store with lines of 80 columns in four coloured runs of 20 bytes (words and
// blanks); answers the bytes added.
int64_t fill(krel_text_store &store, int64_t lines) {
  int64_t bytes = 0;
  std::string run;
  for (int64_t line = 0; line < lines; ++line) {
    for (int part = 0; part < 4; ++part) {
      bench_word_run(line, part, &run);
      store.text_colour = palette[(line + part) % 5];
      store.add_text(run.c_str());
      bytes += static_cast<int64_t>(run.size());
    }
  }
  return bytes;
}

void set_teletype(krel_text_store &store, int wrap_width) {
  std::vector<int32_t> widths(256, 0);
  for (int b = 32; b < 127; ++b) widths[b] = 7;
  store.set_metrics(widths.data(), 13);
  store.set_wrap_width(wrap_width);
}

// 200,000 lines re-wrapped at a width that keeps them whole (a 984-pixel view with
// its scroll bar), and at one that breaks most of them in two.
void BM_Rewrap200kLines(benchmark::State &state) {
  auto store = std::make_unique<krel_text_store>();
  set_teletype(*store, 960);
  fill(*store, 200000);
  const int width = static_cast<int>(state.range(0));
  for (auto _ : state) {
    store->set_wrap_width(width);
    store->rewrap();
    benchmark::DoNotOptimize(store->last_line);
  }
  state.counters["display_lines"] = store->last_line;
  state.SetItemsProcessed(state.iterations() * 200000);
}
BENCHMARK(BM_Rewrap200kLines)->Arg(960)->Arg(400)->Unit(benchmark::kMillisecond);

// Resident memory taken by 64 MiB of coloured text, per stored byte.
void BM_ResidentBytesPerStoredByte(benchmark::State &state) {
  const int64_t lines = (64LL << 20) / 80;
  for (auto _ : state) {
    long before = resident_bytes();
    auto store = std::make_unique<krel_text_store>();
    set_teletype(*store, 960);
    int64_t bytes = fill(*store, lines);
    long after = resident_bytes();
    state.counters["bytes_per_stored_byte"] = static_cast<double>(after - before) / static_cast<double>(bytes);
    state.counters["stored_MiB"] = static_cast<double>(bytes) / (1 << 20);
    state.PauseTiming();
    store.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ResidentBytesPerStoredByte)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
