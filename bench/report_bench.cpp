// A report that its level and the debug level keep quiet must cost next to nothing:
// nothing is formatted or written. The baseline is an empty call through a pointer.

#include <benchmark/benchmark.h>

#include "runtime/report.h"

namespace {

int empty_report(const char *, uint32_t, int32_t) {
  return 0;
}

int (*volatile baseline_target)(const char *, uint32_t, int32_t) = empty_report;

void BM_empty_call_through_pointer(benchmark::State &state) {
  for (auto _ : state) benchmark::DoNotOptimize(baseline_target("suppressed", krel_log_info, krel_fac_core));
}
BENCHMARK(BM_empty_call_through_pointer);

// A report kept quiet by the debug level: info reports need level 3, so 2 keeps them
// quiet; level 0 keeps every report quiet.
void BM_report_suppressed(benchmark::State &state, int32_t debug_level, uint32_t level, int32_t facility) {
  int32_t saved = krel_debug_level;
  krel_debug_level = debug_level;
  for (auto _ : state) benchmark::DoNotOptimize(notify_hook("suppressed", level, facility));
  krel_debug_level = saved;
}
BENCHMARK_CAPTURE(BM_report_suppressed, info_at_debug_level_2, 2, krel_log_info, krel_fac_core);
BENCHMARK_CAPTURE(BM_report_suppressed, softfail_at_debug_level_0, 0, krel_log_softfail, krel_fac_socket);

}  // namespace

BENCHMARK_MAIN();
