/*
 * Checks how fixed-size object pools carve malloc'd blocks into linked free objects, and how they
 * behave when memory runs short. Most tests open a report recorder, snapshot the global carve
 * counters, drive a pool or the bulk allocator directly, then compare the reports and counter
 * differences. The counters and the allocator hook are shared by the whole process, so tests
 * measure differences rather than totals and must put the hook back before others allocate. The
 * last test needs a child process, because running out of memory there ends the program.
 */
#include "runtime/object_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "support/report_recorder.h"

namespace {

// Pools live as long as the program, as the program's own pools do: their blocks are
// never freed.
krel_object_pool pool_of_sixteen("test pool of sixteen", 16, 4096);
krel_object_pool lifo_pool("test lifo pool", 24, 1024);
krel_object_pool failing_pool("test failing pool", 32, 4096);

// A free object holds the link to the next one in its own first bytes. Copying it out with memcpy
// avoids reading the raw storage through a pointer of another type.
void *next_of(void *object) {
  void *next;
  memcpy(&next, object, sizeof next);
  return next;
}

struct carved {
  int32_t bytes;
  int32_t blocks;
};

carved carved_so_far() {
  carved c{};
  krel_bulk_allocate_stats(&c.bytes, &c.blocks);
  return c;
}

// The counters are 32-bit and may wrap; differences are taken modulo 2 to the 32nd.
int64_t carved_since(int32_t after, int32_t before) {
  // Subtracting as unsigned keeps a wrap harmless: from 2147483640 to -2147483640 gives 16, where
  // signed subtraction would overflow.
  return static_cast<uint32_t>(static_cast<uint32_t>(after) - static_cast<uint32_t>(before));
}

// An allocator that refuses every request above a limit.
size_t malloc_limit = SIZE_MAX;
void *limited_malloc(size_t bytes) {
  return bytes > malloc_limit ? nullptr : malloc(bytes);
}

// Keeps the limit in force for one scope. The destructor puts the default allocator back even when
// a failed ASSERT leaves the test early.
class limited_heap {
 public:
  explicit limited_heap(size_t limit) {
    // The limit is set before the hook goes in, so no request is judged by an old limit.
    malloc_limit = limit;
    krel_bulk_allocate_set_malloc(limited_malloc);
  }
  ~limited_heap() {
    krel_bulk_allocate_set_malloc(nullptr);
    malloc_limit = SIZE_MAX;
  }
};

}  // namespace

TEST(object_pool, each_block_is_announced_once_and_serves_all_its_objects) {
  report_recorder recorder;
  carved before = carved_so_far();
  std::set<uintptr_t> seen;
  std::vector<void *> taken;
  for (int i = 0; i < 256; i++) {
    void *object = pool_of_sixteen.take();
    ASSERT_EQ(reinterpret_cast<uintptr_t>(object) % 8, 0u);
    memset(object, 0xA5, 16);
    taken.push_back(object);
    seen.insert(reinterpret_cast<uintptr_t>(object));
  }
  ASSERT_EQ(recorder.count(), 1u);
  recorded_report report = recorder.reports()[0];
  EXPECT_EQ(report.text, "Allocating    256 objects of size     16 (     4096 bytes), type 'test pool of sixteen'");
  EXPECT_EQ(report.level, krel_log_info);
  EXPECT_EQ(report.facility, krel_fac_bulk_allocate);
  // One block, handed out in address order.
  EXPECT_EQ(seen.size(), 256u);
  // 256 distinct addresses spanning 255 * 16 = 4080 bytes, each a multiple of 8, fit one 4096-byte
  // block.
  EXPECT_EQ(*seen.rbegin() - *seen.begin(), 255u * 16u);
  EXPECT_EQ(taken[1], static_cast<char *>(taken[0]) + 16);

  // The first block gave exactly 4096 / 16 = 256 objects, so the 257th take has to carve a second
  // one.
  taken.push_back(pool_of_sixteen.take());
  EXPECT_EQ(recorder.count(), 2u);
  carved after = carved_so_far();
  EXPECT_EQ(carved_since(after.bytes, before.bytes), 8192);
  EXPECT_EQ(carved_since(after.blocks, before.blocks), 2);
  EXPECT_NE(pool_of_sixteen.block_list, nullptr);
  EXPECT_NE(pool_of_sixteen.block_list->next, nullptr);
  for (void *object : taken) pool_of_sixteen.give_back(object);
}

TEST(object_pool, a_given_back_object_is_the_next_taken) {
  void *a = lifo_pool.take();
  void *b = lifo_pool.take();
  EXPECT_NE(a, b);
  lifo_pool.give_back(a);
  lifo_pool.give_back(b);
  EXPECT_EQ(lifo_pool.take(), b);
  EXPECT_EQ(lifo_pool.take(), a);
  lifo_pool.give_back(a);
  EXPECT_EQ(lifo_pool.take(), a);
  lifo_pool.give_back(a);
  lifo_pool.give_back(b);
}

TEST(object_pool, giving_back_null_is_reported_and_ignored) {
  report_recorder recorder;
  // An unchanged head shows that the null was not linked in, where it would have cut off the
  // objects behind it.
  void *head = lifo_pool.free_list;
  lifo_pool.give_back(nullptr);
  EXPECT_EQ(lifo_pool.free_list, head);
  EXPECT_EQ(recorder.count_text("Error in krel_object_pool::give_back(), null object."), 1u);
}

// The first two fields are the input. The object count and the rounded size are what the carving
// must make of them.
struct carve_case {
  int32_t object_size;
  int32_t block_bytes;
  int64_t objects;
  int64_t rounded;
  const char *announcement;
};

// Sizes go up to a multiple of 8, with 8 as the least, and a block holds at least one object. So
// 30 becomes 32 and 4096 / 32 gives 128 objects, while 100 becomes 104, which does not fit in 50
// bytes and still yields one. Bytes left over are not requested: 100 / 8 gives 12 objects and 96
// bytes.
TEST(object_pool, bulk_allocate_rounds_sizes_and_chains_objects_in_address_order) {
  const carve_case cases[] = {
      {30, 4096, 128, 32, "Allocating    128 objects of size     32 (     4096 bytes), type 'carve'"},
      {100, 50, 1, 104, "Allocating      1 objects of size    104 (      104 bytes), type 'carve'"},
      {0, 64, 8, 8, "Allocating      8 objects of size      8 (       64 bytes), type 'carve'"},
      {-5, 16, 2, 8, "Allocating      2 objects of size      8 (       16 bytes), type 'carve'"},
      {8, 100, 12, 8, "Allocating     12 objects of size      8 (       96 bytes), type 'carve'"},
      {32016, 65536, 2, 32016, "Allocating      2 objects of size  32016 (    64032 bytes), type 'carve'"},
      {48, 65536, 1365, 48, "Allocating   1365 objects of size     48 (    65520 bytes), type 'carve'"},
      {16, -1, 1, 16, "Allocating      1 objects of size     16 (       16 bytes), type 'carve'"},
  };
  for (const carve_case &c : cases) {
    SCOPED_TRACE(c.announcement);
    report_recorder recorder;
    carved before = carved_so_far();
    char *first = static_cast<char *>(krel_bulk_allocate(c.object_size, "carve", c.block_bytes));
    ASSERT_NE(first, nullptr);
    int64_t objects = 0;
    // The walk relies on the last object's link being null.
    for (char *object = first; object != nullptr; object = static_cast<char *>(next_of(object))) {
      ASSERT_EQ(object, first + objects * c.rounded);
      objects++;
    }
    EXPECT_EQ(objects, c.objects);
    ASSERT_EQ(recorder.count(), 1u);
    EXPECT_EQ(recorder.reports()[0].text, c.announcement);
    carved after = carved_so_far();
    EXPECT_EQ(carved_since(after.bytes, before.bytes), c.objects * c.rounded);
    EXPECT_EQ(carved_since(after.blocks, before.blocks), 1);
    // All objects of the chain lie in one malloc'd block, so freeing the first releases them
    // together. No pool has kept a pointer to it.
    free(first);
  }
}

TEST(object_pool, a_block_that_cannot_be_had_falls_back_to_one_object) {
  report_recorder recorder;
  carved before = carved_so_far();
  void *object;
  {
    // 64 bytes lies between the two requests: the 4096-byte block is refused, the single 32-byte
    // object is granted.
    limited_heap heap(64);
    object = failing_pool.take();
  }
  ASSERT_NE(object, nullptr);
  std::vector<recorded_report> reports = recorder.reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1].text,
            "Error in krel_bulk_allocate(), malloc failed for    128 objects of size     32 (     4096 bytes), type "
            "'test failing pool'.  Trying single object.");
  EXPECT_EQ(reports[1].level, krel_log_hardfail);
  EXPECT_EQ(reports[1].facility, krel_fac_bulk_allocate);
  // The lone object went straight to the caller, so the next take must allocate again.
  EXPECT_EQ(failing_pool.free_list, nullptr);
  carved after = carved_so_far();
  // Only memory actually obtained is counted, not the refused 4096 bytes.
  EXPECT_EQ(carved_since(after.bytes, before.bytes), 32);
  EXPECT_EQ(carved_since(after.blocks, before.blocks), 1);

  // With memory back the pool carves whole blocks again.
  void *second = failing_pool.take();
  EXPECT_NE(second, object);
  EXPECT_NE(failing_pool.free_list, nullptr);
  EXPECT_EQ(recorder.count(), 3u);
  failing_pool.give_back(object);
  failing_pool.give_back(second);
}

namespace {

// Hands out one static buffer and remembers the size asked for.
size_t requested_bytes = 0;
// Far smaller than the size the test asks for, which is enough because a block of one object needs
// just its null link written at the start.
alignas(8) char small_buffer[64];
void *recording_malloc(size_t bytes) {
  requested_bytes = bytes;
  return small_buffer;
}

}  // namespace

TEST(object_pool, the_largest_object_size_is_rounded_without_overflow) {
  report_recorder recorder;
  krel_bulk_allocate_set_malloc(recording_malloc);
  // INT32_MAX is 2147483647, and rounding up to a multiple of 8 gives 2147483648, one more than an
  // int32_t can hold. The sum therefore has to be done in a wider type.
  void *first = krel_bulk_allocate(INT32_MAX, "huge", 4096);
  krel_bulk_allocate_set_malloc(nullptr);
  EXPECT_EQ(first, small_buffer);
  EXPECT_EQ(next_of(first), nullptr);
  EXPECT_EQ(requested_bytes, 2147483648u);
  EXPECT_EQ(recorder.count_text("Allocating      1 objects of size 2147483648 (2147483648 bytes), type 'huge'"), 1u);
}

TEST(object_pool_death, no_memory_even_for_one_object_ends_the_program_with_status_1) {
  // This style runs the test binary afresh for the child instead of continuing from a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        krel_set_notify_hook([](const char *text, uint32_t, int32_t) {
          // EXPECT_EXIT matches its pattern against the child's stderr, so the reports are sent
          // there. The pattern's dots stand in for parentheses, which a regular expression could
          // read as grouping.
          fprintf(stderr, "%s\n", text);
          return 0;
        });
        limited_heap heap(0);
        krel_bulk_allocate(32, "starved", 4096);
      },
      testing::ExitedWithCode(1),
      "malloc failed for    128 objects of size     32 .     4096 bytes., type 'starved'.  Trying single object.\n"
      "Error in krel_bulk_allocate.., malloc failed for      1 objects of size     32 .       32 bytes., type "
      "'starved'.  Failing and exiting.");
}
