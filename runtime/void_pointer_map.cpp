#include "runtime/void_pointer_map.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/hash.h"
#include "runtime/pointer_array.h"
#include "runtime/report.h"
#include "runtime/string_buffer.h"

namespace {

constexpr uint32_t initial_slots = 32;
// Doubling stops here, so that the slot count and its byte size cannot overflow.
constexpr uint32_t max_slots = 1u << 30;

void report_core(const char *text, uint32_t level) {
  notify_hook(text, level, krel_fac_core);
}

krel_void_pointer_map_slot *new_table(uint32_t slot_count) {
  return static_cast<krel_void_pointer_map_slot *>(calloc(slot_count, sizeof(krel_void_pointer_map_slot)));
}

// True when home lies in the cyclic run of slots from just after hole up to j.
bool home_between(uint32_t home, uint32_t hole, uint32_t j, uint32_t mask) {
  return ((home - hole - 1) & mask) <= ((j - hole - 1) & mask);
}

void empty_slot(krel_void_pointer_map_slot &slot) {
  slot.value = nullptr;
  krel_free_and_clear(&slot.key);
}

}  // namespace

krel_void_pointer_map::krel_void_pointer_map()
    : slots(new_table(initial_slots)), slot_count(initial_slots), mask(initial_slots - 1), count(0) {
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
  if (slots == nullptr || count > static_cast<int64_t>(slot_count / 2)) grow();
  uint32_t h = krel_hash_string(key);
  for (uint32_t step = 0, i = h & mask; step < slot_count; step++, i = (i + 1) & mask) {
    krel_void_pointer_map_slot &slot = slots[i];
    if (slot.value == nullptr) {
      char *copy = krel_strdup(key);
      if (copy == nullptr) {
        report_core("Error in krel_void_pointer_map::add(), key copy failed.", krel_log_hardfail);
        return 0;
      }
      slot.value = value;
      slot.key = copy;
      slot.hash = h;
      count++;
      return 1;
    }
    if (slot.hash == h && strcmp(slot.key, key) == 0) {
      char text[1000];
      snprintf(text, sizeof text, "Error in krel_void_pointer_map::add(), attempt to add duplicate thing at key '%s'.",
               key);
      report_core(text, krel_log_sanity);
      return 0;
    }
  }
  report_core("Error in krel_void_pointer_map::add(), table full?", krel_log_sanity);
  return 0;
}

int64_t krel_void_pointer_map::find_slot(const char *key, uint32_t h, bool report_full) const {
  for (uint32_t step = 0, i = h & mask; step < slot_count; step++, i = (i + 1) & mask) {
    const krel_void_pointer_map_slot &slot = slots[i];
    if (slot.value == nullptr) return -1;
    if (slot.hash == h && strcmp(slot.key, key) == 0) return i;
  }
  if (report_full && slot_count > 0)
    report_core("Error in krel_void_pointer_map::remove(), table full?", krel_log_sanity);
  return -1;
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
  void *value = slots[i].value;
  empty_slot(slots[i]);
  count--;
  compact_after_remove(static_cast<uint32_t>(i));
  return value;
}

void krel_void_pointer_map::clear() {
  for (uint32_t i = 0; i < slot_count; i++) empty_slot(slots[i]);
  count = 0;
}

int krel_void_pointer_map::copy_to_array(krel_pointer_array *array) const {
  for (uint32_t i = 0; i < slot_count; i++) {
    if (slots[i].value != nullptr && !array->append(slots[i].value)) return 0;
  }
  return 1;
}

int krel_void_pointer_map::grow() {
  uint32_t new_count = slot_count == 0 ? initial_slots : slot_count * 2;
  krel_void_pointer_map_slot *table = slot_count < max_slots ? new_table(new_count) : nullptr;
  if (table == nullptr) {
    report_core("Error in krel_void_pointer_map::grow(), table alloc failed.", krel_log_hardfail);
    return 0;
  }
  krel_void_pointer_map_slot *old = slots;
  uint32_t old_count = slot_count;
  slots = table;
  slot_count = new_count;
  mask = new_count - 1;
  for (uint32_t i = 0; i < old_count; i++) {
    if (old[i].value != nullptr) move_insert(old[i]);
  }
  free(old);
  return 1;
}

// The key copy moves with its entry; nothing is re-hashed or re-copied.
int krel_void_pointer_map::move_insert(const krel_void_pointer_map_slot &entry) {
  for (uint32_t step = 0, i = entry.hash & mask; step < slot_count; step++, i = (i + 1) & mask) {
    if (slots[i].value == nullptr) {
      slots[i] = entry;
      return 1;
    }
  }
  report_core("Error in krel_void_pointer_map::move_insert(), table full?", krel_log_sanity);
  return 0;
}

void krel_void_pointer_map::compact_after_remove(uint32_t hole) {
  uint32_t j = hole;
  for (uint32_t step = 1; step < slot_count; step++) {
    j = (j + 1) & mask;
    krel_void_pointer_map_slot &slot = slots[j];
    if (slot.value == nullptr) return;
    if (home_between(slot.hash & mask, hole, j, mask)) continue;
    slots[hole] = slot;
    slot.value = nullptr;
    slot.key = nullptr;
    hole = j;
    step = 0;
  }
  report_core("Error in krel_void_pointer_map::compact_after_remove(), table full?", krel_log_sanity);
}
