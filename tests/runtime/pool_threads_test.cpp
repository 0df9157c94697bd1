/*
 * Runs an object pool, the queues built on a pool and the bulk allocation counters from four
 * threads at once. The workers only count what went wrong and return the number; the main thread
 * joins them and then does the checking. After the join nothing else changes the pool, so its
 * block list and free list can be walked directly.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "runtime/object_pool.h"
#include "runtime/pointer_queue.h"
#include "support/report_recorder.h"

namespace {

// Small blocks, so that the threads also grow the pool side by side.
krel_object_pool shared_pool("test shared pool", 32, 256);

constexpr int thread_count = 4;
constexpr int rounds = 4000;

// Four 8-byte words fill a 32-byte pool object completely, including its first bytes, where a free
// object keeps its link.
struct stamp {
  uint64_t owner;
  uint64_t round;
  uint64_t index;
  // The other three words and a constant combined by exclusive or: for owner 1, round 2, index 4
  // the lowest byte is 0x5A ^ 7 = 0x5D. A partly overwritten stamp therefore fails too.
  uint64_t check;
};

void write_stamp(void *object, uint64_t owner, uint64_t round, uint64_t index) {
  stamp s{owner, round, index, owner ^ round ^ index ^ 0x5A5A5A5A5A5A5A5Aull};
  memcpy(object, &s, sizeof s);
}

bool stamp_intact(const void *object, uint64_t owner, uint64_t round, uint64_t index) {
  stamp s;
  memcpy(&s, object, sizeof s);
  return s.owner == owner && s.round == round && s.index == index &&
         s.check == (owner ^ round ^ index ^ 0x5A5A5A5A5A5A5A5Aull);
}

// Takes batches of objects, stamps each as its own, lets the other threads run, and
// checks that no stamp was overwritten (no object was handed out twice) before giving
// the batch back.
int hammer_pool(uint64_t owner) {
  // Each thread draws its own repeatable sequence of batch sizes; only the interleaving differs
  // between runs.
  std::mt19937 random(static_cast<uint32_t>(owner) + 100);
  std::vector<void *> batch;
  int damaged = 0;
  for (uint64_t round = 0; round < rounds; round++) {
    size_t n = random() % 40 + 1;
    for (size_t i = 0; i < n; i++) {
      batch.push_back(shared_pool.take());
      write_stamp(batch.back(), owner, round, i);
    }
    std::this_thread::yield();
    // The whole batch is checked before any object goes back, since a returned object may at once
    // be taken and stamped by another thread.
    for (size_t i = 0; i < n; i++) damaged += stamp_intact(batch[i], owner, round, i) ? 0 : 1;
    for (void *object : batch) shared_pool.give_back(object);
    batch.clear();
  }
  return damaged;
}

// Each thread owns its queue; the queues share the node pool.
int hammer_queue(uint64_t owner) {
  krel_pointer_queue queue;
  std::mt19937 random(static_cast<uint32_t>(owner) + 200);
  // Both counters start at 1 so that no pushed value is null, which pop returns for an empty
  // queue. Values are consecutive, so a lost, repeated or foreign one shows up as a mismatch.
  uintptr_t pushed = 1;
  uintptr_t popped = 1;
  int out_of_order = 0;
  for (int round = 0; round < rounds; round++) {
    int n = static_cast<int>(random() % 100);
    for (int i = 0; i < n; i++) queue.push(reinterpret_cast<void *>(pushed++));
    // The limit is drawn anew for each comparison, so the queue is drained to a varying depth, and
    // leftovers carry over into the next round.
    while (queue.count > static_cast<int32_t>(random() % 50)) {
      out_of_order += queue.pop() == reinterpret_cast<void *>(popped++) ? 0 : 1;
    }
  }
  while (queue.count > 0) out_of_order += queue.pop() == reinterpret_cast<void *>(popped++) ? 0 : 1;
  return out_of_order;
}

// Runs work(1) to work(thread_count) on as many threads at once -> their results.
std::vector<int> run_on_threads(int (*work)(uint64_t)) {
  // Sized before any thread starts: each thread writes only its own element, and the vector never
  // reallocates under them.
  std::vector<int> results(thread_count);
  std::vector<std::thread> threads;
  for (int t = 0; t < thread_count; t++) {
    // The index is captured by value because the loop goes on changing it; owners run from 1 to 4.
    threads.emplace_back([t, work, &results] { results[t] = work(static_cast<uint64_t>(t) + 1); });
  }
  for (std::thread &thread : threads) thread.join();
  return results;
}

}  // namespace

TEST(pool_threads, four_threads_share_one_pool_without_handing_an_object_out_twice) {
  report_recorder recorder;
  std::vector<int> damaged = run_on_threads(hammer_pool);
  for (int t = 0; t < thread_count; t++) EXPECT_EQ(damaged[t], 0) << "thread " << t;

  // Every carved object is back on the free list exactly once, and every block was
  // announced once.
  size_t blocks = 0;
  for (krel_pool_block *record = shared_pool.block_list; record != nullptr; record = record->next) blocks++;
  std::set<void *> free_objects;
  for (void *object = shared_pool.free_list; object != nullptr;) {
    // A repeated address fails here, which also ends the walk if the list has a cycle.
    ASSERT_TRUE(free_objects.insert(object).second) << "object on the free list twice";
    // A free object holds the address of the next one in its first bytes.
    memcpy(&object, object, sizeof object);
  }
  // A block of 256 bytes holds 8 objects of 32 bytes.
  EXPECT_EQ(free_objects.size(), blocks * 8);
  // The recorder sees every block because no other test takes from this pool, so none was carved
  // before it existed.
  EXPECT_EQ(recorder.count_containing("Allocating      8 objects of size     32"), blocks);
  EXPECT_EQ(recorder.count(), blocks);
}

TEST(pool_threads, queues_on_four_threads_share_the_node_pool) {
  report_recorder recorder;
  std::vector<int> out_of_order = run_on_threads(hammer_queue);
  for (int t = 0; t < thread_count; t++) EXPECT_EQ(out_of_order[t], 0) << "thread " << t;
}

TEST(pool_threads, bulk_allocation_counters_add_up_across_threads) {
  report_recorder recorder;
  int32_t bytes_before = 0;
  int32_t blocks_before = 0;
  // The counters cover earlier allocations as well, so only the differences are compared.
  krel_bulk_allocate_stats(&bytes_before, &blocks_before);
  std::vector<std::thread> threads;
  std::vector<std::vector<void *>> blocks(thread_count);
  for (int t = 0; t < thread_count; t++) {
    threads.emplace_back([t, &blocks] {
      // Each thread appends to its own list, so the lists need no lock.
      for (int i = 0; i < 200; i++) blocks[t].push_back(krel_bulk_allocate(64, "counted", 640));
    });
  }
  for (std::thread &thread : threads) thread.join();
  int32_t bytes_after = 0;
  int32_t blocks_after = 0;
  krel_bulk_allocate_stats(&bytes_after, &blocks_after);
  // 800 blocks of 640 bytes make 512000 bytes; an update lost between threads would leave either
  // difference short.
  EXPECT_EQ(blocks_after - blocks_before, thread_count * 200);
  EXPECT_EQ(bytes_after - bytes_before, thread_count * 200 * 640);
  for (std::vector<void *> &list : blocks) {
    for (void *block : list) free(block);
  }
}
