/*
 * Keeps a set of pointers in a hash table whose probing, growth and compaction come from the
 * shared templates of linear_probing.h; the class itself adds the null and duplicate checks, the
 * count and the error reports. Adding, removing and finding all hash the pointer and probe for its
 * slot. The set does not own what the pointers refer to and never frees it.
 */
#include "runtime/void_pointer_container.h"

#include <cstdio>
#include <cstdlib>

#include "runtime/hash.h"
#include "runtime/linear_probing.h"
#include "runtime/pointer_array.h"
#include "runtime/report.h"

namespace {

// Hashes the bytes of the address itself, not the object behind it, so a stored object may change
// its content and still be found.
uint32_t pointer_hash(const void *pointer) {
  return krel_hash_bytes(&pointer, sizeof pointer);
}

auto pointer_match(const void *pointer) {
  return [pointer](const krel_void_pointer_slot &slot) { return slot.pointer == pointer; };
}

void report_core(const char *text, uint32_t level) {
  notify_hook(text, level, krel_fac_core);
}

}  // namespace

krel_void_pointer_container::krel_void_pointer_container()
    : slots(krel_probe_new_slots<krel_void_pointer_slot>(krel_probe_initial_slots)),
      slot_count(krel_probe_initial_slots),
      mask(krel_probe_initial_slots - 1),
      count(0) {
  if (slots == nullptr) {
    report_core("Error in krel_void_pointer_container(), initial table alloc failed.", krel_log_hardfail);
    // With a size of 0 the loops over the slots do nothing, and the null table makes the next add
    // call grow().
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
  // Growth comes before the probe because it moves entries, which would make an index found
  // earlier stale. With 16 slots, 8 stored entries still take a ninth in place; the next add meets
  // 9 and grows first.
  if (slots == nullptr || count > static_cast<int64_t>(slot_count / 2)) grow();
  uint32_t h = pointer_hash(pointer);
  int64_t i = krel_probe_find(*this, h, pointer_match(pointer));
  if (i < 0) {
    report_core("Error in krel_void_pointer_container::add(), table full?", krel_log_sanity);
    return 0;
  }
  // The probe ends at an equal pointer or at an empty slot, so an occupied slot here means a
  // duplicate.
  if (!slots[i].is_empty()) {
    char text[1000];
    snprintf(text, sizeof text, "Error in krel_void_pointer_container::add(), attempt to add duplicate thing %p.",
             pointer);
    report_core(text, krel_log_sanity);
    return 0;
  }
  slots[i] = {pointer, h};
  count++;
  return 1;
}

int64_t krel_void_pointer_container::find_slot(const void *pointer, uint32_t h, bool report_full) const {
  int64_t i = krel_probe_find(*this, h, pointer_match(pointer));
  // A set that has no table at all is not reported as full.
  if (i < 0 && report_full && slot_count > 0) {
    report_core("Error in krel_void_pointer_container::remove(), table full?", krel_log_sanity);
  }
  return i < 0 || slots[i].is_empty() ? -1 : i;
}

int krel_void_pointer_container::remove(void *pointer) {
  if (pointer == nullptr) return 0;
  int64_t i = find_slot(pointer, pointer_hash(pointer), true);
  if (i < 0) return 0;
  // Emptying the slot alone would cut the probe path of entries stored past it, and a later find
  // would stop here and miss them; the compaction below closes that gap.
  slots[i] = {};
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
  for (uint32_t i = 0; i < slot_count; i++) slots[i] = {};
  count = 0;
}

int krel_void_pointer_container::copy_to_array(krel_pointer_array *array) const {
  for (uint32_t i = 0; i < slot_count; i++) {
    // A failed append ends the copy; the pointers appended before it are not taken back.
    if (!slots[i].is_empty() && !array->append(slots[i].pointer)) return 0;
  }
  return 1;
}

int krel_void_pointer_container::grow() {
  if (krel_probe_grow(*this)) return 1;
  report_core("Error in krel_void_pointer_container::grow(), table alloc failed.", krel_log_hardfail);
  return 0;
}

int krel_void_pointer_container::move_insert(const krel_void_pointer_slot &entry) {
  if (krel_probe_move_insert(*this, entry)) return 1;
  report_core("Error in krel_void_pointer_container::move_insert(), table full?", krel_log_sanity);
  return 0;
}

void krel_void_pointer_container::compact_after_remove(uint32_t hole) {
  if (krel_probe_compact_after_remove(*this, hole)) return;
  report_core("Error in krel_void_pointer_container::compact_after_remove(), table full?", krel_log_sanity);
}
