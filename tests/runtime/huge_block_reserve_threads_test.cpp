#include "runtime/huge_block_reserve.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "runtime/mapped_block.h"

namespace {

// Waits for the worker until held() answers wanted, at most ten seconds (a failure,
// not a measurement).
bool held_becomes(int wanted) {
  for (int i = 0; i < 1000; ++i) {
    if (krel_huge_block_reserve_held() == wanted) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return krel_huge_block_reserve_held() == wanted;
}

// Pages of the block that are present in memory, by mincore.
size_t present_pages(void *block) {
  const size_t page = (size_t)sysconf(_SC_PAGESIZE);
  std::vector<unsigned char> present(krel_huge_page_size / page);
  if (mincore(block, krel_huge_page_size, present.data()) != 0) return 0;
  size_t n = 0;
  for (unsigned char p : present) n += p & 1;
  return n;
}

bool all_zero(const void *block) {
  const auto *words = static_cast<const uint64_t *>(block);
  for (size_t i = 0; i < krel_huge_page_size / sizeof(uint64_t); ++i)
    if (words[i] != 0) return false;
  return true;
}

TEST(huge_block_reserve, fills_after_a_take_with_blocks_whose_pages_are_present_and_zero) {
  krel_release_huge_block_reserve();
  EXPECT_EQ(krel_huge_block_reserve_held(), 0);
  void *first = krel_take_huge_block();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ((uintptr_t)first % krel_huge_page_size, 0u);
  ASSERT_TRUE(held_becomes(krel_huge_block_reserve_depth));

  // A block from the reserve has every page in memory before anyone writes to it, and
  // reads as zeros. Writing it through shows it is the caller's alone.
  std::vector<void *> taken;
  for (int i = 0; i < krel_huge_block_reserve_depth; ++i) {
    void *block = krel_take_huge_block();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ((uintptr_t)block % krel_huge_page_size, 0u);
    EXPECT_EQ(present_pages(block), krel_huge_page_size / (size_t)sysconf(_SC_PAGESIZE)) << i;
    EXPECT_TRUE(all_zero(block)) << i;
    for (void *other : taken) EXPECT_NE(block, other);
    memset(block, 0xa5, krel_huge_page_size);
    taken.push_back(block);
  }
  for (void *block : taken) EXPECT_EQ(static_cast<unsigned char *>(block)[krel_huge_page_size - 1], 0xa5);
  for (void *block : taken) krel_unmap_block(block, krel_huge_page_size);
  krel_unmap_block(first, krel_huge_page_size);

  // Released at once on request; taken with nothing held, a block comes all the same.
  ASSERT_TRUE(held_becomes(krel_huge_block_reserve_depth));
  krel_release_huge_block_reserve();
  EXPECT_EQ(krel_huge_block_reserve_held(), 0);
  void *after = krel_take_huge_block();
  ASSERT_NE(after, nullptr);
  EXPECT_TRUE(all_zero(after));
  krel_unmap_block(after, krel_huge_page_size);
  krel_release_huge_block_reserve();
}

// Once a burst is over the reserve holds nothing: an idle program keeps no blocks.
TEST(huge_block_reserve, gives_its_blocks_back_when_nobody_takes_one_for_a_while) {
  krel_release_huge_block_reserve();
  void *block = krel_take_huge_block();
  ASSERT_NE(block, nullptr);
  krel_unmap_block(block, krel_huge_page_size);
  ASSERT_TRUE(held_becomes(krel_huge_block_reserve_depth));
  EXPECT_TRUE(held_becomes(0));
}

// Takers on several threads each get blocks of their own while the worker refills.
TEST(huge_block_reserve, takers_on_several_threads_get_distinct_blocks) {
  krel_release_huge_block_reserve();
  constexpr int threads = 4, per_thread = 6;
  std::vector<std::vector<void *>> got(threads);
  std::vector<std::thread> takers;
  for (int t = 0; t < threads; ++t)
    takers.emplace_back([&got, t] {
      for (int i = 0; i < per_thread; ++i) {
        void *block = krel_take_huge_block();
        if (block) static_cast<unsigned char *>(block)[0] = (unsigned char)(t + 1);
        got[t].push_back(block);
      }
    });
  for (std::thread &t : takers) t.join();
  std::vector<void *> all;
  for (int t = 0; t < threads; ++t)
    for (void *block : got[t]) {
      ASSERT_NE(block, nullptr);
      EXPECT_EQ(static_cast<unsigned char *>(block)[0], t + 1);
      for (void *other : all) EXPECT_NE(block, other);
      all.push_back(block);
    }
  for (void *block : all) krel_unmap_block(block, krel_huge_page_size);
  krel_release_huge_block_reserve();
}

}  // namespace
