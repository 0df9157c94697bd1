/*
 * Maps strings to pointers on the same probing templates as the pointer set. Each entry has its
 * own copy of the key, freed when the entry is removed, the map is cleared or the map is
 * destroyed, while the values remain the caller's and are never freed here. A null value marks an
 * empty slot, which is why a null cannot be stored. Adding may grow the table before it probes;
 * removing empties a slot and then compacts the entries after it.
 */
#include "runtime/void_pointer_map.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/hash.h"
#include "runtime/linear_probing.h"
#include "runtime/pointer_array.h"
#include "runtime/report.h"
#include "runtime/string_buffer.h"

namespace {

void report_core(const char *text, uint32_t level) {
  notify_hook(text, level, krel_fac_core);
}

// Hashes are compared first, so strcmp runs only on equal hashes.
auto key_match(const char *key) {
  return [key](const krel_void_pointer_map_slot &slot) { return strcmp(slot.key, key) == 0; };
}

void empty_slot(krel_void_pointer_map_slot &slot) {
  // The key copy is freed before the slot is zeroed, since zeroing first would lose the last
  // pointer to it.
  krel_free_and_clear(&slot.key);
  slot = {};
}

}  // namespace

krel_void_pointer_map::krel_void_pointer_map()
    : slots(krel_probe_new_slots<krel_void_pointer_map_slot>(krel_probe_initial_slots)),
      slot_count(krel_probe_initial_slots),
      mask(krel_probe_initial_slots - 1),
      count(0) {
  if (slots == nullptr) {
    report_core("Error in krel_void_pointer_map(), initial table alloc failed.", krel_log_hardfail);
    slot_count = 0;
    mask = 0;
  }
}

krel_void_pointer_map::~krel_void_pointer_map() {
  for (uint32_t i = 0; i < slot_count; i++) krel_free_and_clear(&slots[i].key);
  free(slots);
}

int krel_void_pointer_map::add(void *value, const char *key) {
  if (key == nullptr) {
    report_core("Error in krel_void_pointer_map::add(), got null key.", krel_log_sanity);
    return 0;
  }
  if (value == nullptr) {
    report_core("Error in krel_void_pointer_map::add(), got null value.", krel_log_sanity);
    return 0;
  }
  // The load is tested before the new entry counts: a table of 32 slots grows on the add that
  // finds 17 entries, not on the one that finds 16. An add then refused as a duplicate may still
  // have grown the table.
  if (slots == nullptr || count > static_cast<int64_t>(slot_count / 2)) grow();
  uint32_t h = krel_hash_string(key);
  int64_t i = krel_probe_find(*this, h, key_match(key));
  if (i < 0) {
    report_core("Error in krel_void_pointer_map::add(), table full?", krel_log_sanity);
    return 0;
  }
  if (!slots[i].is_empty()) {
    char text[1000];
    // A key too long for the buffer is cut in the message only.
    snprintf(text, sizeof text, "Error in krel_void_pointer_map::add(), attempt to add duplicate thing at key '%s'.",
             key);
    report_core(text, krel_log_sanity);
    return 0;
  }
  // The key is copied only once the slot is known to be free, so a refused duplicate allocates
  // nothing, and before the slot is written, so a failed copy leaves no half-filled entry.
  char *copy = krel_strdup(key);
  if (copy == nullptr) {
    report_core("Error in krel_void_pointer_map::add(), key copy failed.", krel_log_hardfail);
    return 0;
  }
  slots[i] = {value, copy, h};
  count++;
  return 1;
}

int64_t krel_void_pointer_map::find_slot(const char *key, uint32_t h, bool report_full) const {
  int64_t i = krel_probe_find(*this, h, key_match(key));
  // Only remove asks for this report; find takes a full table without a match as a plain miss.
  if (i < 0 && report_full && slot_count > 0) {
    report_core("Error in krel_void_pointer_map::remove(), table full?", krel_log_sanity);
  }
  return i < 0 || slots[i].is_empty() ? -1 : i;
}

void *krel_void_pointer_map::find(const char *key) const {
  if (key == nullptr) return nullptr;
  int64_t i = find_slot(key, krel_hash_string(key), false);
  return i < 0 ? nullptr : slots[i].value;
}

void *krel_void_pointer_map::remove(const char *key) {
  if (key == nullptr) return nullptr;
  int64_t i = find_slot(key, krel_hash_string(key), true);
  if (i < 0) return nullptr;
  // The value must be read first, because empty_slot zeroes the slot and the compaction may then
  // move another entry into it.
  void *value = slots[i].value;
  empty_slot(slots[i]);
  count--;
  compact_after_remove(static_cast<uint32_t>(i));
  return value;
}

void krel_void_pointer_map::clear() {
  // The table keeps its size, so refilling the map to its former count needs no growth.
  for (uint32_t i = 0; i < slot_count; i++) empty_slot(slots[i]);
  count = 0;
}

int krel_void_pointer_map::copy_to_array(krel_pointer_array *array) const {
  for (uint32_t i = 0; i < slot_count; i++) {
    // Only keys are checked for duplicates, so a value stored under two keys is appended twice.
    if (!slots[i].is_empty() && !array->append(slots[i].value)) return 0;
  }
  return 1;
}

int krel_void_pointer_map::grow() {
  if (krel_probe_grow(*this)) return 1;
  report_core("Error in krel_void_pointer_map::grow(), table alloc failed.", krel_log_hardfail);
  return 0;
}

// The key copy moves with its entry; nothing is re-copied.
int krel_void_pointer_map::move_insert(const krel_void_pointer_map_slot &entry) {
  if (krel_probe_move_insert(*this, entry)) return 1;
  report_core("Error in krel_void_pointer_map::move_insert(), table full?", krel_log_sanity);
  return 0;
}

void krel_void_pointer_map::compact_after_remove(uint32_t hole) {
  if (krel_probe_compact_after_remove(*this, hole)) return;
  report_core("Error in krel_void_pointer_map::compact_after_remove(), table full?", krel_log_sanity);
}
