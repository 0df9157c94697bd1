#include "runtime/void_pointer_container.h"

#include <cstdio>
#include <cstdlib>

#include "runtime/hash.h"
#include "runtime/pointer_array.h"
#include "runtime/report.h"

namespace {

constexpr uint32_t initial_slots = 32;
// Doubling stops here, so that the slot count and its byte size cannot overflow.
constexpr uint32_t max_slots = 1u << 30;

uint32_t pointer_hash(const void *pointer) {
  return krel_hash_bytes(&pointer, sizeof pointer);
}

void report_core(const char *text, uint32_t level) {
  notify_hook(text, level, krel_fac_core);
}

krel_void_pointer_slot *new_table(uint32_t slot_count) {
  return static_cast<krel_void_pointer_slot *>(calloc(slot_count, sizeof(krel_void_pointer_slot)));
}

// True when home lies in the cyclic run of slots from just after hole up to j.
bool home_between(uint32_t home, uint32_t hole, uint32_t j, uint32_t mask) {
  return ((home - hole - 1) & mask) <= ((j - hole - 1) & mask);
}

}  // namespace

krel_void_pointer_container::krel_void_pointer_container()
    : slots(new_table(initial_slots)), slot_count(initial_slots), mask(initial_slots - 1), count(0) {
  if (slots == nullptr) {
    report_core("Error in krel_void_pointer_container(), initial table alloc failed.", krel_log_hardfail);
    slot_count = 0;
    mask = 0;
  }
}

krel_void_pointer_container::~krel_void_pointer_container() {
  free(slots);
}

int krel_void_pointer_container::add(void *pointer) {
  if (pointer == nullptr) {
    report_core("Error in krel_void_pointer_container::add(), got null pointer.", krel_log_sanity);
    return 0;
  }
  if (slots == nullptr || count > static_cast<int64_t>(slot_count / 2)) grow();
  uint32_t h = pointer_hash(pointer);
  for (uint32_t step = 0, i = h & mask; step < slot_count; step++, i = (i + 1) & mask) {
    krel_void_pointer_slot &slot = slots[i];
    if (slot.pointer == nullptr) {
      slot.pointer = pointer;
      slot.hash = h;
      count++;
      return 1;
    }
    if (slot.hash == h && slot.pointer == pointer) {
      char text[1000];
      snprintf(text, sizeof text, "Error in krel_void_pointer_container::add(), attempt to add duplicate thing %p.",
               pointer);
      report_core(text, krel_log_sanity);
      return 0;
    }
  }
  report_core("Error in krel_void_pointer_container::add(), table full?", krel_log_sanity);
  return 0;
}

int64_t krel_void_pointer_container::find_slot(const void *pointer, uint32_t h, bool report_full) const {
  for (uint32_t step = 0, i = h & mask; step < slot_count; step++, i = (i + 1) & mask) {
    const krel_void_pointer_slot &slot = slots[i];
    if (slot.pointer == nullptr) return -1;
    if (slot.hash == h && slot.pointer == pointer) return i;
  }
  if (report_full && slot_count > 0) {
    report_core("Error in krel_void_pointer_container::remove(), table full?", krel_log_sanity);
  }
  return -1;
}

int krel_void_pointer_container::remove(void *pointer) {
  if (pointer == nullptr) return 0;
  int64_t i = find_slot(pointer, pointer_hash(pointer), true);
  if (i < 0) return 0;
  slots[i].pointer = nullptr;
  count--;
  compact_after_remove(static_cast<uint32_t>(i));
  return 1;
}

void *krel_void_pointer_container::find(const void *pointer) const {
  if (pointer == nullptr) return nullptr;
  int64_t i = find_slot(pointer, pointer_hash(pointer), false);
  return i < 0 ? nullptr : slots[i].pointer;
}

void krel_void_pointer_container::clear() {
  for (uint32_t i = 0; i < slot_count; i++) slots[i].pointer = nullptr;
  count = 0;
}

int krel_void_pointer_container::copy_to_array(krel_pointer_array *array) const {
  for (uint32_t i = 0; i < slot_count; i++) {
    if (slots[i].pointer != nullptr && !array->append(slots[i].pointer)) return 0;
  }
  return 1;
}

int krel_void_pointer_container::grow() {
  uint32_t new_count = slot_count == 0 ? initial_slots : slot_count * 2;
  krel_void_pointer_slot *table = slot_count < max_slots ? new_table(new_count) : nullptr;
  if (table == nullptr) {
    report_core("Error in krel_void_pointer_container::grow(), table alloc failed.", krel_log_hardfail);
    return 0;
  }
  krel_void_pointer_slot *old = slots;
  uint32_t old_count = slot_count;
  slots = table;
  slot_count = new_count;
  mask = new_count - 1;
  for (uint32_t i = 0; i < old_count; i++) {
    if (old[i].pointer != nullptr) move_insert(old[i]);
  }
  free(old);
  return 1;
}

int krel_void_pointer_container::move_insert(const krel_void_pointer_slot &entry) {
  for (uint32_t step = 0, i = entry.hash & mask; step < slot_count; step++, i = (i + 1) & mask) {
    if (slots[i].pointer == nullptr) {
      slots[i] = entry;
      return 1;
    }
  }
  report_core("Error in krel_void_pointer_container::move_insert(), table full?", krel_log_sanity);
  return 0;
}

void krel_void_pointer_container::compact_after_remove(uint32_t hole) {
  uint32_t j = hole;
  for (uint32_t step = 1; step < slot_count; step++) {
    j = (j + 1) & mask;
    krel_void_pointer_slot &slot = slots[j];
    if (slot.pointer == nullptr) return;
    if (home_between(slot.hash & mask, hole, j, mask)) continue;
    slots[hole] = slot;
    slot.pointer = nullptr;
    hole = j;
    step = 0;
  }
  report_core("Error in krel_void_pointer_container::compact_after_remove(), table full?", krel_log_sanity);
}
