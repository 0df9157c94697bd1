// The runtime as the client uses it: worker threads report, post deferred events, take
// and give pool objects and data-queue nodes, while the main thread runs the
// scheduler. Nothing may be lost, doubled or corrupted, and ThreadSanitizer must stay
// quiet.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "runtime/data_queue.h"
#include "runtime/event_scheduler.h"
#include "runtime/log_summary.h"
#include "runtime/object_pool.h"
#include "runtime/report.h"
#include "runtime/test_clock.h"
#include "support/log_capture.h"
#include "support/log_lines.h"

namespace {

constexpr int worker_count = 4;
constexpr int rounds = 2000;

krel_object_pool shared_pool("runtime threads test object", 64, 4096);
std::atomic<int> events_run{0};
std::atomic<int> corrupted{0};

void count_event(int32_t) {
  events_run.fetch_add(1);
}

// Stamps each object with its owner and round, checks the stamp after giving other
// threads a chance, and hands everything back.
void exercise_pool(int worker, int round) {
  uint32_t *objects[8];
  for (uint32_t *&object : objects) {
    object = (uint32_t *)shared_pool.take();
    for (int i = 0; i < 16; i++) object[i] = (uint32_t)(worker << 24 | round);
  }
  std::this_thread::yield();
  for (uint32_t *object : objects) {
    for (int i = 0; i < 16; i++) {
      if (object[i] != (uint32_t)(worker << 24 | round)) corrupted.fetch_add(1);
    }
    shared_pool.give_back(object);
  }
}

// Pushes a few kilobytes through a queue of the worker's own, so that nodes move
// to and from the shared free list, and checks that the bytes come back in order.
void exercise_queue(int worker, int round) {
  krel_data_queue queue;
  unsigned char out[9000];
  unsigned char in[9000];
  int n = 1000 + (round * 37 + worker * 101) % 8000;
  for (int i = 0; i < n; i++) out[i] = (unsigned char)(i * 7 + worker + round);
  queue.append_bytes(out, n);
  if (queue.read_block(in, n) != n || memcmp(in, out, (size_t)n) != 0) corrupted.fetch_add(1);
}

void worker_main(int worker) {
  for (int round = 0; round < rounds; round++) {
    exercise_pool(worker, round);
    exercise_queue(worker, round);
    if (round % 5 == 0) {
      std::string text = "worker " + std::to_string(worker) + " round " + std::to_string(round);
      notify_hook(text.c_str(), krel_log_softfail, krel_fac_core);
      notify_hook(text.c_str(), krel_log_info, krel_fac_bulk_allocate);
    }
    krel_global_scheduler().post_event(new krel_event_i1(count_event, worker), 0);
  }
}

TEST(runtime_threads, workers_share_reports_events_pools_and_queue_nodes_with_the_main_loop) {
  report_state_guard state;
  krel_test_clock_install(1700000000LL * 1000000);
  log_capture log;
  std::atomic<int> finished{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < worker_count; w++) {
    workers.emplace_back([w, &finished] {
      worker_main(w);
      finished.fetch_add(1);
    });
  }
  while (finished.load() < worker_count) {
    krel_global_scheduler().run();
    std::this_thread::yield();
  }
  for (std::thread &t : workers) t.join();
  krel_global_scheduler().run();
  krel_test_clock_advance(1000000);
  krel_log_summary_tick();
  krel_test_clock_uninstall();

  EXPECT_EQ(corrupted.load(), 0);
  EXPECT_EQ(events_run.load(), worker_count * rounds);

  // Every report printed once, the deferred ones included: written whole, or counted
  // among the repeats of its kind.
  const std::string text = log.text();
  const long long reports = worker_count * rounds / 5;
  EXPECT_EQ(log_lines_made(text, "krel_core.softfail worker "), reports) << text;
  EXPECT_EQ(log_lines_made(text, "krel_bulk_allocate.info worker "), reports) << text;
}

}  // namespace
