#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "runtime/data_queue.h"

namespace {

// Queues on several threads take nodes from and give them back to the one shared
// free list at once; every thread's bytes must come out intact and no node may be
// lost or handed out twice.
void stream_through_queues(unsigned seed, int *failures) {
  std::mt19937 rng(seed);
  krel_data_queue queues[3];
  std::string expected[3];
  std::vector<char> in(20000);
  std::vector<char> out(20000);
  unsigned char next = static_cast<unsigned char>(seed);
  for (int step = 0; step < 3000; step++) {
    int which = static_cast<int>(rng() % 3);
    krel_data_queue &q = queues[which];
    int n = static_cast<int>(rng() % in.size());
    if (rng() % 2 == 0) {
      for (int i = 0; i < n; i++) in[static_cast<size_t>(i)] = static_cast<char>(next++);
      q.append_bytes(in.data(), n);
      expected[which].append(in.data(), static_cast<size_t>(n));
    } else if (rng() % 16 == 0) {
      q.clear();
      expected[which].clear();
    } else {
      int got = q.read_block(out.data(), n);
      if (expected[which].compare(0, static_cast<size_t>(got), out.data(), static_cast<size_t>(got)) != 0) {
        (*failures)++;
      }
      expected[which].erase(0, static_cast<size_t>(got));
    }
  }
  for (int i = 0; i < 3; i++) {
    if (queues[i].get_available_bytes() != static_cast<int>(expected[i].size())) (*failures)++;
  }
}

TEST(data_queue_threads, workers_share_the_free_list) {
  constexpr int workers = 4;
  int failures[workers] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < workers; t++) threads.emplace_back(stream_through_queues, 100u + t, &failures[t]);
  for (std::thread &t : threads) t.join();
  for (int t = 0; t < workers; t++) EXPECT_EQ(failures[t], 0) << "worker " << t;
  EXPECT_EQ(private_socket_queue_buffer::free_node_count(), private_socket_queue_buffer::allocated_node_count())
      << "every node is back on the free list once all queues ended";
}

}  // namespace
