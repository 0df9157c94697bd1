#pragma once
// Open-addressed hash set of non-null pointers: linear probing in a power-of-two
// table kept at most half full, deletion by backward shifting (no tombstones).

#include <cstdint>

class krel_pointer_array;

struct krel_void_pointer_slot {
  bool is_empty() const { return pointer == nullptr; }

  void *pointer;
  uint32_t hash;
};

class krel_void_pointer_container {
 public:
  krel_void_pointer_container();
  ~krel_void_pointer_container();
  krel_void_pointer_container(const krel_void_pointer_container &) = delete;
  krel_void_pointer_container &operator=(const krel_void_pointer_container &) = delete;

  // 1 when stored; 0 for null, a duplicate or a full table (reported).
  int add(void *pointer);
  // 1 when the pointer was stored and is now removed, else 0.
  int remove(void *pointer);
  void *find(const void *pointer) const;
  int contains(const void *pointer) const { return find(pointer) != nullptr; }
  void clear();
  // Appends every stored pointer, in slot order. 0 when the array could not grow.
  int copy_to_array(krel_pointer_array *array) const;

  // Doubles the table. 0 when the larger table cannot be had; the table is unchanged.
  int grow();
  // Puts an entry into the first empty slot from its home slot (growth only).
  int move_insert(const krel_void_pointer_slot &entry);
  // Closes the gap left at hole, so that every entry stays reachable from its home.
  void compact_after_remove(uint32_t hole);

  krel_void_pointer_slot *slots;
  uint32_t slot_count;
  uint32_t mask;
  int32_t count;

 private:
  // Index of the slot holding pointer (hash h), or -1.
  int64_t find_slot(const void *pointer, uint32_t h, bool report_full) const;
};
