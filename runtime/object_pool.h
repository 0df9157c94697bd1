#pragma once
// Named pools of fixed-size objects carved from large blocks. Objects that are made
// and dropped often come from pools, so that taking and giving one back costs no heap
// call; blocks are never returned to the heap while the program runs. Pools are
// shared by the main thread and worker threads, so each pool has its own lock.

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "runtime/spin_lock.h"

// One carved block, kept so that the blocks stay reachable until the process ends.
struct krel_pool_block {
  krel_pool_block *next;
  void *block;
};

class krel_object_pool {
 public:
  // Constant-initialised, so that a global pool is usable from any static initialiser.
  constexpr krel_object_pool(const char *name, int32_t object_size, int32_t block_bytes)
      : free_list(nullptr), name(name), block_bytes(block_bytes), object_size(object_size), block_list(nullptr) {}
  // Forgets the free list and the name; the blocks stay (the process is ending, and
  // threads still running may hold objects).
  ~krel_object_pool();
  krel_object_pool(const krel_object_pool &) = delete;
  krel_object_pool &operator=(const krel_object_pool &) = delete;

  // An object of at least object_size bytes whose contents are undefined; grows the
  // pool when no object is free. Never fails (the process ends when the system has
  // no memory left even for one object).
  void *take();
  // Returns an object taken from this pool; it is the next one taken.
  void give_back(void *object);
  // Adds a new block of objects to the free list.
  void grow();

  void *free_list;
  const char *name;
  int32_t block_bytes;
  int32_t object_size;
  krel_pool_block *block_list;

 private:
  krel_spin_lock lock;
};

// Carves one block of objects of the object size rounded up to a multiple of 8 (at
// least 8), chained through their first 8 bytes in address order, and returns the
// first. Each block is announced (info, facility 108). When the block cannot be had it
// falls back to a single object; when even that fails the process ends with status 1.
void *krel_bulk_allocate(int32_t object_size, const char *type_name, int32_t block_bytes);
// Bytes and blocks carved so far (either output may be null).
void krel_bulk_allocate_stats(int32_t *total_bytes, int32_t *blocks);

// Test seam: the allocation function behind krel_bulk_allocate (null restores
// malloc). Returns the previous one.
typedef void *(*krel_bulk_malloc_fn)(size_t bytes);
krel_bulk_malloc_fn krel_bulk_allocate_set_malloc(krel_bulk_malloc_fn fn);
