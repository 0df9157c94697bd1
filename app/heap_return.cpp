/*
 * Trims the malloc heap once mallinfo2 reports enough free bytes.
 */
#include "app/heap_return.h"

#include <malloc.h>

bool krel_return_free_heap() {
  const struct mallinfo2 info = mallinfo2();
  if (info.fordblks < krel_heap_return_threshold) return false;
  malloc_trim(0);
  return true;
}
