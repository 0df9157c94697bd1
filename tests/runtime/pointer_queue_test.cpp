/*
 * Checks a first-in, first-out queue of pointers built from linked nodes that come from a pool
 * shared by the queues. Order and count are compared with a standard deque over a long random run,
 * and the state of an emptied queue is inspected directly. The last test counts allocated blocks
 * to show that clearing and destroying a queue return its nodes.
 */
#include "runtime/pointer_queue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <random>

namespace {

// No result is null, so a null from pop can only mean an empty queue.
void *fake_pointer(uintptr_t n) {
  return reinterpret_cast<void *>(0x30000 + n * 16);
}

int32_t carved_blocks() {
  int32_t blocks = 0;
  krel_bulk_allocate_stats(nullptr, &blocks);
  return blocks;
}

}  // namespace

TEST(pointer_queue, pops_in_push_order_then_null) {
  krel_pointer_queue queue;
  EXPECT_EQ(queue.pop(), nullptr);
  queue.push(fake_pointer(1));
  queue.push(fake_pointer(2));
  queue.push(fake_pointer(3));
  EXPECT_EQ(queue.count, 3);
  EXPECT_EQ(queue.pop(), fake_pointer(1));
  EXPECT_EQ(queue.pop(), fake_pointer(2));
  EXPECT_EQ(queue.pop(), fake_pointer(3));
  EXPECT_EQ(queue.pop(), nullptr);
  EXPECT_EQ(queue.count, 0);
  EXPECT_EQ(queue.head, nullptr);
  // The tail link must point back at the head once the last node is gone; otherwise the next push
  // would link through a node already returned to the pool.
  EXPECT_EQ(queue.tail_link, &queue.head);
}

TEST(pointer_queue, emptied_queue_links_new_nodes_at_the_head) {
  krel_pointer_queue queue;
  queue.push(fake_pointer(1));
  queue.pop();
  queue.push(fake_pointer(2));
  queue.push(fake_pointer(3));
  EXPECT_EQ(queue.pop(), fake_pointer(2));
  EXPECT_EQ(queue.pop(), fake_pointer(3));
}

TEST(pointer_queue, agrees_with_a_model_queue_under_random_operations) {
  krel_pointer_queue queue;
  std::deque<void *> model;
  // The fixed seed makes a failing run repeatable.
  std::mt19937 random(5);
  for (int op = 0; op < 100000; op++) {
    // Pushes outweigh pops in the first half and pops in the second, so the queue
    // grows past several node blocks and drains again.
    bool push = random() % 100 < (op < 50000 ? 60u : 40u);
    if (push) {
      void *p = fake_pointer(random() % 100000 + 1);
      queue.push(p);
      model.push_back(p);
    } else {
      void *expected = model.empty() ? nullptr : model.front();
      if (!model.empty()) model.pop_front();
      ASSERT_EQ(queue.pop(), expected);
    }
    ASSERT_EQ(queue.count, static_cast<int32_t>(model.size()));
  }
  while (!model.empty()) {
    ASSERT_EQ(queue.pop(), model.front());
    model.pop_front();
  }
  EXPECT_EQ(queue.pop(), nullptr);
}

TEST(pointer_queue, nodes_come_back_to_the_pool_for_reuse) {
  {
    krel_pointer_queue warm;
    for (uintptr_t i = 0; i < 1000; i++) warm.push(fake_pointer(i));
    warm.clear();
    EXPECT_EQ(warm.count, 0);
    EXPECT_EQ(warm.pop(), nullptr);
    // Filled again and left full, so that the destructor, not clear(), has to return these 1000
    // nodes.
    for (uintptr_t i = 0; i < 1000; i++) warm.push(fake_pointer(i));
  }
  // Destruction gave the nodes back too: the same number again carves nothing.
  int32_t blocks = carved_blocks();
  krel_pointer_queue a;
  krel_pointer_queue b;
  // Two queues of 500 need the same 1000 nodes at once, whichever queue held them before.
  for (uintptr_t i = 0; i < 500; i++) {
    a.push(fake_pointer(i));
    b.push(fake_pointer(i));
  }
  EXPECT_EQ(carved_blocks(), blocks);
  EXPECT_EQ(krel_pointer_queue_pool.object_size, 16);
  EXPECT_EQ(krel_pointer_queue_pool.block_bytes, 4096);
  EXPECT_STREQ(krel_pointer_queue_pool.name, "krel_pointer_queue pool");
}
