// Pool take + give back (with the pool's lock) beside the heap call it replaces.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <thread>

#include "runtime/object_pool.h"
#include "runtime/pointer_queue.h"
#include "runtime/report.h"

namespace {

krel_object_pool bench_pool("bench pool", 32, 262144);

// The client always runs other threads (audio, updater), and the C library's locks
// and allocator take cheaper paths while a process has only one thread. Starting one
// thread before anything is measured keeps the figures honest for the client.
const bool process_is_threaded = [] {
  std::thread([] {}).join();
  return true;
}();

int quiet_notify(const char *, uint32_t, int32_t) {
  return 0;
}

void pool_take_give(benchmark::State &state) {
  krel_set_notify_hook(quiet_notify);
  bench_pool.give_back(bench_pool.take());
  for (auto _ : state) {
    void *object = bench_pool.take();
    benchmark::DoNotOptimize(object);
    bench_pool.give_back(object);
  }
}

void malloc_free_baseline(benchmark::State &state) {
  for (auto _ : state) {
    void *object = malloc(32);
    benchmark::DoNotOptimize(object);
    free(object);
  }
}

BENCHMARK(pool_take_give);
BENCHMARK(malloc_free_baseline);
// Four threads on one pool: the lock is contended.
BENCHMARK(pool_take_give)->Threads(4)->UseRealTime();
BENCHMARK(malloc_free_baseline)->Threads(4)->UseRealTime();

void pointer_queue_push_pop(benchmark::State &state) {
  krel_set_notify_hook(quiet_notify);
  krel_pointer_queue queue;
  for (auto _ : state) {
    queue.push(&queue);
    benchmark::DoNotOptimize(queue.pop());
  }
}
BENCHMARK(pointer_queue_push_pop);

}  // namespace

BENCHMARK_MAIN();
