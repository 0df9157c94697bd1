/*
 * Serves fixed-size objects from per-pool free lists whose links lie inside the free objects
 * themselves. Taking pops the head and giving back pushes onto it, both under the pool's lock; an
 * empty list sends the taker to carve a block, splice its chain in and look again. The carving
 * counters and the replaceable allocation function are shared by all pools and are atomics,
 * outside any pool's lock.
 */
#include "runtime/object_pool.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "runtime/logfile.h"
#include "runtime/report.h"

namespace {

std::atomic<int32_t> carved_bytes{0};
std::atomic<int32_t> carved_blocks{0};
std::atomic<krel_bulk_malloc_fn> bulk_malloc{nullptr};

void *system_malloc(size_t bytes) {
  // The acquire pairs with the exchange that installs the function, so what its installer wrote
  // before is visible here.
  krel_bulk_malloc_fn fn = bulk_malloc.load(std::memory_order_acquire);
  return fn != nullptr ? fn(bytes) : malloc(bytes);
}

// The link is copied as bytes because the storage holds no pointer object of its own and may have
// held any type.
inline void *next_of(void *object) {
  void *next;
  memcpy(&next, object, sizeof next);
  return next;
}

// Overwrites the object's first bytes, so its former contents do not survive being free.
inline void set_next(void *object, void *next) {
  memcpy(object, &next, sizeof next);
}

const char *printable_name(const char *name) {
  return name != nullptr ? name : "(unnamed)";
}

// Object sizes below 8 cannot hold the free-list link.
int64_t rounded_object_size(int32_t object_size) {
  // Zero and negative sizes also get 8; a size of 13 becomes 16.
  if (object_size < 1) return 8;
  return (static_cast<int64_t>(object_size) + 7) / 8 * 8;
}

void report_allocation(const char *format, int64_t objects, int64_t size, int64_t bytes, const char *type_name,
                       uint32_t level) {
  char text[1000];
  snprintf(text, sizeof text, format, objects, size, bytes, printable_name(type_name));
  notify_hook(text, level, krel_fac_bulk_allocate);
}

void count_carved(int64_t bytes) {
  carved_bytes.fetch_add(static_cast<int32_t>(bytes), std::memory_order_relaxed);
  carved_blocks.fetch_add(1, std::memory_order_relaxed);
}

void *chain_objects(char *block, int64_t objects, int64_t size) {
  for (int64_t i = 0; i + 1 < objects; i++) set_next(block + i * size, block + (i + 1) * size);
  // The null ends the chain; last_in_chain() relies on it to stop.
  set_next(block + (objects - 1) * size, nullptr);
  return block;
}

// The carver returns only the first object, and its fallback may yield one instead of many, so the
// end is found by walking.
void *last_in_chain(void *first) {
  void *object = first;
  for (void *next = next_of(object); next != nullptr; next = next_of(object)) object = next;
  return object;
}

}  // namespace

void *krel_bulk_allocate(int32_t object_size, const char *type_name, int32_t block_bytes) {
  int64_t size = rounded_object_size(object_size);
  // A block of 100 bytes with objects of 16 gives 6 objects and asks for 96 bytes. A block smaller
  // than one object still gives one.
  int64_t objects = block_bytes / size;
  if (objects < 1) objects = 1;
  int64_t bytes = objects * size;
  report_allocation("Allocating %6" PRId64 " objects of size %6" PRId64 " (%9" PRId64 " bytes), type '%s'", objects,
                    size, bytes, type_name, krel_log_info);
  char *block = static_cast<char *>(system_malloc(static_cast<size_t>(bytes)));
  if (block != nullptr) {
    count_carved(bytes);
    return chain_objects(block, objects, size);
  }
  report_allocation("Error in krel_bulk_allocate(), malloc failed for %6" PRId64 " objects of size %6" PRId64
                    " (%9" PRId64 " bytes), type '%s'.  Trying single object.",
                    objects, size, bytes, type_name, krel_log_hardfail);
  block = static_cast<char *>(system_malloc(static_cast<size_t>(size)));
  if (block != nullptr) {
    count_carved(size);
    return chain_objects(block, 1, size);
  }
  report_allocation("Error in krel_bulk_allocate(), malloc failed for %6" PRId64 " objects of size %6" PRId64
                    " (%9" PRId64 " bytes), type '%s'.  Failing and exiting.",
                    1, size, size, type_name, krel_log_hardfail);
  krel_fatal_exit(0);
}

void krel_bulk_allocate_stats(int32_t *total_bytes, int32_t *blocks) {
  if (total_bytes != nullptr) *total_bytes = carved_bytes.load(std::memory_order_relaxed);
  if (blocks != nullptr) *blocks = carved_blocks.load(std::memory_order_relaxed);
}

krel_bulk_malloc_fn krel_bulk_allocate_set_malloc(krel_bulk_malloc_fn fn) {
  return bulk_malloc.exchange(fn, std::memory_order_acq_rel);
}

krel_object_pool::~krel_object_pool() {
  std::lock_guard<krel_spin_lock> guard(lock);
  // The block list is left as it is. A pool used after this starts from an empty list and carves
  // anew, reported as unnamed.
  free_list = nullptr;
  name = nullptr;
}

void *krel_object_pool::take() {
  for (;;) {
    {
      std::lock_guard<krel_spin_lock> guard(lock);
      void *object = free_list;
      if (object != nullptr) {
        free_list = next_of(object);
        return object;
      }
    }
    // The lock is released by now, since grow() takes it itself. Other threads may empty the new
    // block before this one looks again, hence the loop.
    grow();
  }
}

void krel_object_pool::give_back(void *object) {
  if (object == nullptr) {
    notify_hook("Error in krel_object_pool::give_back(), null object.", krel_log_sanity, krel_fac_core);
    return;
  }
  std::lock_guard<krel_spin_lock> guard(lock);
  set_next(object, free_list);
  free_list = object;
}

// The block is carved without the lock held: carving reports, and the report path may
// itself take objects from this pool.
void krel_object_pool::grow() {
  const char *type_name;
  int32_t size, bytes;
  {
    std::lock_guard<krel_spin_lock> guard(lock);
    type_name = name;
    size = object_size;
    bytes = block_bytes;
  }
  void *first = krel_bulk_allocate(size, type_name, bytes);
  // Walked before the lock is taken: no other thread can reach the new chain yet.
  void *last = last_in_chain(first);
  // A failed record loses only the bookkeeping; the objects still go into use.
  krel_pool_block *record = new (std::nothrow) krel_pool_block{nullptr, first};
  std::lock_guard<krel_spin_lock> guard(lock);
  // Objects given back during the carving stay on the list, behind the new ones.
  set_next(last, free_list);
  free_list = first;
  if (record != nullptr) {
    record->next = block_list;
    block_list = record;
  }
}
