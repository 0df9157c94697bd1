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

// Info reports need debug level 3; at 2 they are kept quiet.
void BM_report_suppressed_by_debug_level(benchmark::State &state) {
  int32_t saved = krel_debug_level;
  krel_debug_level = 2;
  for (auto _ : state) benchmark::DoNotOptimize(notify_hook("suppressed", krel_log_info, krel_fac_core));
  krel_debug_level = saved;
}
BENCHMARK(BM_report_suppressed_by_debug_level);

// Every report is kept quiet at debug level 0.
void BM_report_suppressed_at_level_zero(benchmark::State &state) {
  int32_t saved = krel_debug_level;
  krel_debug_level = 0;
  for (auto _ : state) benchmark::DoNotOptimize(notify_hook("suppressed", krel_log_softfail, krel_fac_socket));
  krel_debug_level = saved;
}
BENCHMARK(BM_report_suppressed_at_level_zero);

}  // namespace

BENCHMARK_MAIN();
