#pragma once
// Open-addressed map from C-string keys (copied) to non-null pointers: linear probing
// in a power-of-two table kept at most half full, deletion by backward shifting.

#include <cstdint>

class krel_pointer_array;

struct krel_void_pointer_map_slot {
  bool is_empty() const { return value == nullptr; }

  void *value;
  char *key;  // owned copy
  uint32_t hash;
};

class krel_void_pointer_map {
 public:
  krel_void_pointer_map();
  ~krel_void_pointer_map();
  krel_void_pointer_map(const krel_void_pointer_map &) = delete;
  krel_void_pointer_map &operator=(const krel_void_pointer_map &) = delete;

  // 1 when stored under a copy of key; 0 for a null key or value, a duplicate key
  // (the stored value stays) or a full table (reported).
  int add(void *value, const char *key);
  void *find(const char *key) const;
  // The removed value, or null when the key is absent.
  void *remove(const char *key);
  void clear();
  // Appends every stored value, in slot order. 0 when the array could not grow.
  int copy_to_array(krel_pointer_array *array) const;

  // Doubles the table. 0 when the larger table cannot be had; the table is unchanged.
  int grow();
  // Puts an entry into the first empty slot from its home slot (growth only).
  int move_insert(const krel_void_pointer_map_slot &entry);
  // Closes the gap left at hole, so that every entry stays reachable from its home.
  void compact_after_remove(uint32_t hole);

  krel_void_pointer_map_slot *slots;
  uint32_t slot_count;
  uint32_t mask;
  int32_t count;

 private:
  // Index of the slot holding key (hash h), or -1.
  int64_t find_slot(const char *key, uint32_t h, bool report_full) const;
};
