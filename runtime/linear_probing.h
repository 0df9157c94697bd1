#pragma once
// The open addressing shared by the pointer set and the string map: linear probing in
// a power-of-two table that doubles before it would be more than half full, and
// deletion by backward shifting, so that no tombstones exist.
//
// A table has the members slots, slot_count, mask (slot_count - 1) and move_insert; a
// slot has a hash member and is_empty(), and an all-zero slot is empty. A failing step
// answers false and leaves the report to the table, whose messages name it.

#include <cstdint>
#include <cstdlib>
#include <type_traits>

constexpr uint32_t krel_probe_initial_slots = 32;
// Doubling stops here, so that the slot count and its byte size cannot overflow.
constexpr uint32_t krel_probe_max_slots = 1u << 30;

template <typename slot_type>
slot_type *krel_probe_new_slots(uint32_t slot_count) {
  return static_cast<slot_type *>(calloc(slot_count, sizeof(slot_type)));
}

// The first slot from the home of hash that is empty or holds a matching entry (same
// hash and matches(slot)), or -1 when a whole cycle found neither.
template <typename table_type, typename match_fn>
int64_t krel_probe_find(const table_type &table, uint32_t hash, match_fn matches) {
  for (uint32_t step = 0, i = hash & table.mask; step < table.slot_count; step++, i = (i + 1) & table.mask) {
    const auto &slot = table.slots[i];
    if (slot.is_empty() || (slot.hash == hash && matches(slot))) return i;
  }
  return -1;
}

// Puts an entry into the first empty slot from its home; nothing is re-hashed.
template <typename table_type, typename slot_type>
bool krel_probe_move_insert(table_type &table, const slot_type &entry) {
  int64_t i = krel_probe_find(table, entry.hash, [](const slot_type &) { return false; });
  if (i < 0) return false;
  table.slots[i] = entry;
  return true;
}

// Doubles the table and moves every entry with the table's move_insert. False when the
// larger array cannot be had; the table is then unchanged.
template <typename table_type>
bool krel_probe_grow(table_type &table) {
  using slot_type = std::remove_pointer_t<decltype(table.slots)>;
  uint32_t new_count = table.slot_count == 0 ? krel_probe_initial_slots : table.slot_count * 2;
  slot_type *fresh = table.slot_count < krel_probe_max_slots ? krel_probe_new_slots<slot_type>(new_count) : nullptr;
  if (fresh == nullptr) return false;
  slot_type *old = table.slots;
  uint32_t old_count = table.slot_count;
  table.slots = fresh;
  table.slot_count = new_count;
  table.mask = new_count - 1;
  for (uint32_t i = 0; i < old_count; i++) {
    if (!old[i].is_empty()) table.move_insert(old[i]);
  }
  free(old);
  return true;
}

// Closes the gap left at hole: an entry after it moves into the hole unless its home
// lies in the cyclic run from just after the hole up to the entry. False when the walk
// came all the way round without meeting an empty slot.
template <typename table_type>
bool krel_probe_compact_after_remove(table_type &table, uint32_t hole) {
  const uint32_t mask = table.mask;
  uint32_t j = hole;
  for (uint32_t step = 1; step < table.slot_count; step++) {
    j = (j + 1) & mask;
    auto &slot = table.slots[j];
    if (slot.is_empty()) return true;
    uint32_t home = slot.hash & mask;
    if (((home - hole - 1) & mask) <= ((j - hole - 1) & mask)) continue;
    table.slots[hole] = slot;
    slot = {};
    hole = j;
    step = 0;
  }
  return false;
}
