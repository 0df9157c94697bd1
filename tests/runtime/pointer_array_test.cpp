/*
 * Exercises an array of raw pointers that keeps its first 13 elements in storage inside the object
 * and moves to the heap, doubling its capacity, when a further one arrives. The tests build an
 * array by appending and compare it with a vector holding the expected order. Insertion and
 * removal are tried at both ends, in the middle and just outside the valid range, on inline and on
 * heap storage.
 */
#include "runtime/pointer_array.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Gives distinct, non-null addresses that are only compared, never dereferenced: 0 becomes 0x1000
// and 13 becomes 0x1068.
void *fake_pointer(uintptr_t n) {
  return reinterpret_cast<void *>(0x1000 + n * 8);
}

std::vector<void *> contents(const krel_pointer_array &array) {
  return std::vector<void *>(array.data, array.data + array.count);
}

}  // namespace

TEST(pointer_array, thirteen_pointers_fit_inline_and_the_fourteenth_moves_to_the_heap) {
  krel_pointer_array array;
  std::vector<void *> expected;
  for (uintptr_t i = 0; i < 13; i++) {
    ASSERT_EQ(array.append(fake_pointer(i)), 1);
    expected.push_back(fake_pointer(i));
  }
  EXPECT_EQ(array.data, array.inline_storage);
  EXPECT_EQ(array.capacity, 13);
  ASSERT_EQ(array.append(fake_pointer(13)), 1);
  expected.push_back(fake_pointer(13));
  EXPECT_NE(array.data, array.inline_storage);
  EXPECT_EQ(array.capacity, 26);
  EXPECT_EQ(array.count, 14);
  EXPECT_EQ(contents(array), expected);
}

TEST(pointer_array, long_growth_keeps_every_element_in_order) {
  krel_pointer_array array;
  std::vector<void *> expected;
  for (uintptr_t i = 0; i < 5000; i++) {
    ASSERT_EQ(array.append(fake_pointer(i)), 1);
    expected.push_back(fake_pointer(i));
  }
  // Nine doublings of 13 give 6656, the first capacity that holds 5000; eight give only 3328.
  EXPECT_EQ(array.capacity, 13 * 512);
  EXPECT_EQ(contents(array), expected);
}

TEST(pointer_array, grow_from_zero_capacity_gives_one) {
  krel_pointer_array array;
  // Doubling zero would stay at zero, so growth needs a floor of one. The second append below then
  // doubles 1 to 2.
  array.capacity = 0;
  ASSERT_EQ(array.grow(), 1);
  EXPECT_EQ(array.capacity, 1);
  ASSERT_EQ(array.append(fake_pointer(1)), 1);
  ASSERT_EQ(array.append(fake_pointer(2)), 1);
  EXPECT_EQ(array.capacity, 2);
  EXPECT_EQ(contents(array), (std::vector<void *>{fake_pointer(1), fake_pointer(2)}));
}

struct remove_case {
  int32_t index;
  std::vector<uintptr_t> left;
};

TEST(pointer_array, remove_at_moves_later_elements_down) {
  // With five elements, index 4 is the last one; 5 and -1 lie outside and must leave the array as
  // it was.
  const remove_case cases[] = {
      {0, {1, 2, 3, 4}}, {2, {0, 1, 3, 4}}, {4, {0, 1, 2, 3}}, {5, {0, 1, 2, 3, 4}}, {-1, {0, 1, 2, 3, 4}},
  };
  for (const remove_case &c : cases) {
    SCOPED_TRACE(c.index);
    krel_pointer_array array;
    for (uintptr_t i = 0; i < 5; i++) array.append(fake_pointer(i));
    array.remove_at(c.index);
    std::vector<void *> expected;
    for (uintptr_t n : c.left) expected.push_back(fake_pointer(n));
    EXPECT_EQ(contents(array), expected);
  }
}

TEST(pointer_array, remove_at_works_on_heap_storage) {
  krel_pointer_array array;
  for (uintptr_t i = 0; i < 40; i++) array.append(fake_pointer(i));
  array.remove_at(20);
  // The first removal left 39 elements, so index 38 is now the last and holds pointer 39. Pointer
  // 38 then ends the array at index 37.
  array.remove_at(38);
  ASSERT_EQ(array.count, 38);
  EXPECT_EQ(array.data[19], fake_pointer(19));
  EXPECT_EQ(array.data[20], fake_pointer(21));
  EXPECT_EQ(array.data[37], fake_pointer(38));
}

struct insert_case {
  int32_t index;
  int32_t result;
  std::vector<uintptr_t> after;
};

TEST(pointer_array, insert_at_moves_that_element_and_later_ones_up) {
  // Index 3 equals the count and is still valid: it appends. Indexes 4 and -1 return 0 and change
  // nothing.
  const insert_case cases[] = {
      {0, 1, {9, 0, 1, 2}}, {1, 1, {0, 9, 1, 2}}, {3, 1, {0, 1, 2, 9}}, {4, 0, {0, 1, 2}}, {-1, 0, {0, 1, 2}},
  };
  for (const insert_case &c : cases) {
    SCOPED_TRACE(c.index);
    krel_pointer_array array;
    for (uintptr_t i = 0; i < 3; i++) array.append(fake_pointer(i));
    EXPECT_EQ(array.insert_at(c.index, fake_pointer(9)), c.result);
    std::vector<void *> expected;
    for (uintptr_t n : c.after) expected.push_back(fake_pointer(n));
    EXPECT_EQ(contents(array), expected);
  }
}

TEST(pointer_array, insert_at_front_grows_past_the_inline_storage_keeping_the_order) {
  krel_pointer_array array;
  // Each insertion shifts the whole array, also while the capacity passes 13 and 26, so the
  // pointers end up in reverse order.
  for (uintptr_t i = 0; i < 30; i++) ASSERT_EQ(array.insert_at(0, fake_pointer(i)), 1);
  ASSERT_EQ(array.count, 30);
  for (int32_t i = 0; i < 30; i++) EXPECT_EQ(array.data[i], fake_pointer(29 - i)) << i;
}
