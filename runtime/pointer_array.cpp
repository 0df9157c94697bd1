/*
 * Moves a full array to heap storage of twice the size and shifts elements with memmove; append
 * and insert_at call grow before they touch an element, so a failed allocation leaves the array as
 * it was.
 */
#include "runtime/pointer_array.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "runtime/report.h"

krel_pointer_array::~krel_pointer_array() {
  if (data != inline_storage) free(data);
}

int krel_pointer_array::grow() {
  int64_t new_capacity = capacity == 0 ? 1 : static_cast<int64_t>(capacity) * 2;
  int64_t bytes = new_capacity * element_size;
  // From the inline 13 the capacity goes to 26, then 52; a doubling past INT32_MAX skips malloc
  // and fails like an exhausted heap.
  void **storage = new_capacity <= INT32_MAX ? static_cast<void **>(malloc(static_cast<size_t>(bytes))) : nullptr;
  if (storage == nullptr) {
    notify_hook("Error in krel_pointer_array::grow(), alloc failed.", krel_log_hardfail, krel_fac_core);
    return 0;
  }
  memcpy(storage, data, static_cast<size_t>(count) * static_cast<size_t>(element_size));
  // The inline storage is part of the object and must never reach free.
  if (data != inline_storage) free(data);
  data = storage;
  capacity = static_cast<int32_t>(new_capacity);
  return 1;
}

int krel_pointer_array::append(void *pointer) {
  if (count >= capacity && !grow()) return 0;
  data[count++] = pointer;
  return 1;
}

int krel_pointer_array::insert_at(int32_t index, void *pointer) {
  if (index < 0 || index > count) return 0;
  if (count >= capacity && !grow()) return 0;
  if (index < count) memmove(&data[index + 1], &data[index], static_cast<size_t>(count - index) * sizeof(void *));
  data[index] = pointer;
  count++;
  return 1;
}

void krel_pointer_array::remove_at(int32_t index) {
  if (index < 0 || index >= count) return;
  if (index < count - 1)
    memmove(&data[index], &data[index + 1], static_cast<size_t>(count - 1 - index) * sizeof(void *));
  count--;
}
