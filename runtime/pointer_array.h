#pragma once
// A growable array of pointers that holds its first 13 elements without heap storage,
// used for short lists and for copying a container out for iteration.

#include <cstdint>

class krel_pointer_array {
 public:
  static constexpr int32_t inline_capacity = 13;

  krel_pointer_array() : data(inline_storage), capacity(inline_capacity), count(0), element_size(sizeof(void *)) {}
  ~krel_pointer_array();
  krel_pointer_array(const krel_pointer_array &) = delete;
  krel_pointer_array &operator=(const krel_pointer_array &) = delete;

  // Doubles the capacity (0 becomes 1). 0 when the heap cannot supply the storage or
  // the size would overflow; the array is then unchanged.
  int grow();
  // Stores the pointer after the last element, growing first when full. 0, with the
  // array unchanged, when it cannot grow.
  int append(void *pointer);
  // Stores the pointer at index (0 to count), moving that element and the later ones up
  // by one, growing first when full. 0, with the array unchanged, for an index outside
  // 0 to count or when it cannot grow.
  int insert_at(int32_t index, void *pointer);
  // Removes the element at index, moving the later ones down; nothing for an index
  // outside 0 to count - 1.
  void remove_at(int32_t index);

  void **data;
  void *inline_storage[inline_capacity];
  int32_t capacity;
  int32_t count;
  int32_t element_size;
};
