/*
 * Checks a hash set of pointers that probes linearly and removes by shifting later entries back,
 * both through its calls and by reading its slot table directly. Some tests pick pointers by the
 * slot they hash to, so that a run of entries crosses the table's end at known places, and then
 * compare slot by slot. The last test sends seeded random operations to the set and to a
 * std::unordered_set and demands the same answers. Tests that name slots rely on a table of 32, so
 * they must stay below the eighteenth entry.
 */
#include "runtime/void_pointer_container.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <unordered_set>
#include <vector>

#include "runtime/hash.h"
#include "runtime/pointer_array.h"
#include "support/report_recorder.h"

namespace {

// Pointers are only stored and compared, never followed.
void *fake_pointer(uintptr_t n) {
  return reinterpret_cast<void *>(0x10000 + n * 16);
}

uint32_t home_in(const void *pointer, uint32_t mask) {
  // Hashes the address itself, not what it points at. The mask is the slot count less one, so a
  // hash of 95 in a table of 32 gives 95 & 31 = 31.
  return krel_hash_bytes(&pointer, sizeof pointer) & mask;
}

// The next fake pointers (from *next on) whose home slot in a table of 32 is home.
std::vector<void *> pointers_with_home(uint32_t home, int n, uintptr_t *next) {
  std::vector<void *> found;
  while (static_cast<int>(found.size()) < n) {
    // The caller's counter moves past each candidate, taken or not, so calls that share one
    // counter never return the same pointer twice.
    void *p = fake_pointer((*next)++);
    if (home_in(p, 31) == home) found.push_back(p);
  }
  return found;
}

// Every entry must be reachable: no empty slot lies between its home and its slot.
void expect_probe_runs_unbroken(const krel_void_pointer_container &set) {
  int32_t occupied = 0;
  for (uint32_t j = 0; j < set.slot_count; j++) {
    const krel_void_pointer_slot &slot = set.slots[j];
    if (slot.pointer == nullptr) continue;
    occupied++;
    ASSERT_EQ(slot.hash, krel_hash_bytes(&slot.pointer, sizeof slot.pointer));
    // Walks from the home slot up to the entry, wrapping at the end: for home 30 and an entry in
    // slot 1 it checks 30, 31 and 0. A lookup stops at the first empty slot, so a hole there would
    // hide the entry.
    for (uint32_t i = slot.hash & set.mask; i != j; i = (i + 1) & set.mask) {
      ASSERT_NE(set.slots[i].pointer, nullptr) << "hole at " << i << " before entry at " << j;
    }
  }
  ASSERT_EQ(occupied, set.count);
}

// A multiset keeps repeats, so a pointer copied out twice would show when compared with the
// expected contents.
std::multiset<void *> copied(const krel_void_pointer_container &set) {
  krel_pointer_array array;
  EXPECT_EQ(set.copy_to_array(&array), 1);
  return std::multiset<void *>(array.data, array.data + array.count);
}

std::map<void *, uint32_t> positions(const krel_void_pointer_container &set) {
  std::map<void *, uint32_t> where;
  for (uint32_t j = 0; j < set.slot_count; j++) {
    if (set.slots[j].pointer != nullptr) where[set.slots[j].pointer] = j;
  }
  return where;
}

// True when some entry moved from the first slots back to the last ones: the shift
// crossed the table's end.
bool shift_wrapped(const std::map<void *, uint32_t> &before, const std::map<void *, uint32_t> &after) {
  for (const auto &[pointer, slot] : after) {
    auto old = before.find(pointer);
    // A shift normally lowers an entry's slot number. Only a step over the end raises it, as from
    // slot 0 to slot 31, so the two maps must be taken just before and just after one removal.
    if (old != before.end() && slot > old->second) return true;
  }
  return false;
}

}  // namespace

TEST(void_pointer_container, seventeen_entries_fit_in_32_slots_and_the_eighteenth_doubles) {
  krel_void_pointer_container set;
  for (uintptr_t i = 0; i < 17; i++) ASSERT_EQ(set.add(fake_pointer(i)), 1);
  EXPECT_EQ(set.slot_count, 32u);
  EXPECT_EQ(set.mask, 31u);
  // Seventeen entries are already more than half of 32, so this add doubles the table first. The
  // lookups below then show that the entries were placed anew under the wider mask.
  ASSERT_EQ(set.add(fake_pointer(17)), 1);
  EXPECT_EQ(set.slot_count, 64u);
  EXPECT_EQ(set.mask, 63u);
  EXPECT_EQ(set.count, 18);
  for (uintptr_t i = 0; i < 18; i++) EXPECT_EQ(set.find(fake_pointer(i)), fake_pointer(i));
  expect_probe_runs_unbroken(set);
}

TEST(void_pointer_container, duplicate_add_is_refused_and_reported_with_the_pointer) {
  report_recorder recorder;
  krel_void_pointer_container set;
  void *p = fake_pointer(7);
  ASSERT_EQ(set.add(p), 1);
  EXPECT_EQ(set.add(p), 0);
  EXPECT_EQ(set.count, 1);
  char text[200];
  // The expected text is built with the same %p, since how a pointer prints depends on the C
  // library.
  snprintf(text, sizeof text, "Error in krel_void_pointer_container::add(), attempt to add duplicate thing %p.", p);
  ASSERT_EQ(recorder.count(), 1u);
  EXPECT_EQ(recorder.reports()[0].text, text);
  EXPECT_EQ(recorder.reports()[0].level, krel_log_sanity);
  EXPECT_EQ(recorder.reports()[0].facility, krel_fac_core);
}

TEST(void_pointer_container, null_and_absent_pointers) {
  report_recorder recorder;
  krel_void_pointer_container set;
  EXPECT_EQ(set.find(nullptr), nullptr);
  EXPECT_EQ(set.remove(nullptr), 0);
  EXPECT_EQ(recorder.count(), 0u);
  EXPECT_EQ(set.add(nullptr), 0);
  EXPECT_EQ(recorder.count(), 1u);
  EXPECT_EQ(set.count, 0);
  // With one entry stored, the calls below ask for an absent pointer in a set that is not empty.
  set.add(fake_pointer(1));
  EXPECT_EQ(set.remove(fake_pointer(2)), 0);
  EXPECT_EQ(set.contains(fake_pointer(2)), 0);
  EXPECT_EQ(set.contains(fake_pointer(1)), 1);
}

TEST(void_pointer_container, removal_shifts_a_run_back_across_the_table_end) {
  uintptr_t next = 0;
  std::vector<void *> at30 = pointers_with_home(30, 2, &next);
  std::vector<void *> at31 = pointers_with_home(31, 2, &next);
  std::vector<void *> at0 = pointers_with_home(0, 1, &next);
  std::vector<void *> at1 = pointers_with_home(1, 1, &next);
  krel_void_pointer_container set;
  // The run fills slots 30, 31, 0, 1, 2, 3 in this order of insertion.
  for (void *p : {at30[0], at30[1], at31[0], at31[1], at0[0], at1[0]}) ASSERT_EQ(set.add(p), 1);
  // Each entry takes the first free slot from its home on: at31[0] finds 31 taken and lands in 0,
  // at31[1] goes on to 1, at0[0] to 2 and at1[0] to 3.
  ASSERT_EQ(set.slots[30].pointer, at30[0]);
  ASSERT_EQ(set.slots[1].pointer, at31[1]);
  ASSERT_EQ(set.slots[3].pointer, at1[0]);

  // The hole at 30 draws the whole run back by one slot. None of the entries passes its home:
  // at1[0] goes from 3 to 2, still after its home 1.
  ASSERT_EQ(set.remove(at30[0]), 1);
  EXPECT_EQ(set.slots[30].pointer, at30[1]);
  EXPECT_EQ(set.slots[31].pointer, at31[0]);
  EXPECT_EQ(set.slots[0].pointer, at31[1]);
  EXPECT_EQ(set.slots[1].pointer, at0[0]);
  EXPECT_EQ(set.slots[2].pointer, at1[0]);
  EXPECT_EQ(set.slots[3].pointer, nullptr);
  expect_probe_runs_unbroken(set);

  // The shift stops at an entry that sits at its own home slot, leaving the hole
  // before it.
  std::vector<void *> at3 = pointers_with_home(3, 1, &next);
  ASSERT_EQ(set.add(at3[0]), 1);
  ASSERT_EQ(set.slots[3].pointer, at3[0]);
  // The hole opens at 31 and moves on to 2 as three entries step back. at3[0] may not follow into
  // 2, because a search for it starts at 3 and would miss it.
  ASSERT_EQ(set.remove(at31[0]), 1);
  EXPECT_EQ(set.slots[31].pointer, at31[1]);
  EXPECT_EQ(set.slots[0].pointer, at0[0]);
  EXPECT_EQ(set.slots[1].pointer, at1[0]);
  EXPECT_EQ(set.slots[2].pointer, nullptr);
  EXPECT_EQ(set.slots[3].pointer, at3[0]);
  expect_probe_runs_unbroken(set);
  for (void *p : {at30[1], at31[1], at0[0], at1[0], at3[0]}) EXPECT_EQ(set.find(p), p);
}

TEST(void_pointer_container, entries_past_the_table_end_stay_when_the_hole_is_before_their_home) {
  uintptr_t next = 0;
  std::vector<void *> at29 = pointers_with_home(29, 2, &next);
  std::vector<void *> at31 = pointers_with_home(31, 2, &next);
  krel_void_pointer_container set;
  // Slots 29, 30, 31, 0.
  for (void *p : {at29[0], at29[1], at31[0], at31[1]}) ASSERT_EQ(set.add(p), 1);
  ASSERT_EQ(set.slots[0].pointer, at31[1]);

  // at29[1] moves from 30 to 29 and leaves the hole at 30. at31[1] sits in slot 0, one step past
  // its home 31 but two past the hole, so it must stay. That needs distances counted around the
  // table, as plain slot numbers would mislead here.
  ASSERT_EQ(set.remove(at29[0]), 1);
  EXPECT_EQ(set.slots[29].pointer, at29[1]);
  EXPECT_EQ(set.slots[30].pointer, nullptr);
  EXPECT_EQ(set.slots[31].pointer, at31[0]);
  EXPECT_EQ(set.slots[0].pointer, at31[1]);
  expect_probe_runs_unbroken(set);
  for (void *p : {at29[1], at31[0], at31[1]}) EXPECT_EQ(set.find(p), p);
}

TEST(void_pointer_container, clear_empties_and_the_set_stays_usable) {
  krel_void_pointer_container set;
  for (uintptr_t i = 0; i < 100; i++) set.add(fake_pointer(i));
  // A table of 128 takes at most 65 entries, so 100 have made it grow well past 32. Clearing must
  // keep that size.
  uint32_t slots = set.slot_count;
  set.clear();
  EXPECT_EQ(set.count, 0);
  EXPECT_EQ(set.slot_count, slots);
  EXPECT_EQ(set.find(fake_pointer(5)), nullptr);
  EXPECT_TRUE(copied(set).empty());
  EXPECT_EQ(set.add(fake_pointer(5)), 1);
  EXPECT_EQ(set.find(fake_pointer(5)), fake_pointer(5));
}

struct random_run {
  uint32_t seed;
  int universe;  // distinct pointers in play
  int operations;
};

TEST(void_pointer_container, agrees_with_a_model_set_under_random_operations) {
  // The universe sets what a run exercises. About half of it tends to be stored, so 12 and 40 keep
  // the table small and crossings of its end frequent, while 300 and 5000 force it to grow.
  const random_run runs[] = {{1, 12, 40000}, {2, 40, 60000}, {3, 300, 60000}, {4, 5000, 60000}};
  for (const random_run &run : runs) {
    SCOPED_TRACE(testing::Message() << "seed " << run.seed << ", universe " << run.universe);
    report_recorder recorder;
    krel_void_pointer_container set;
    std::unordered_set<void *> model;
    std::mt19937 random(run.seed);
    size_t duplicates = 0;
    int wrapped_shifts = 0;
    uint32_t largest = set.slot_count;
    for (int op = 0; op < run.operations; op++) {
      // The standard fixes the output of std::mt19937, and no library distribution is used, so a
      // failing seed replays the same operations elsewhere.
      void *p = fake_pointer(random() % run.universe);
      switch (random() % 3) {
        case 0: {
          bool fresh = model.insert(p).second;
          duplicates += fresh ? 0 : 1;
          ASSERT_EQ(set.add(p), fresh ? 1 : 0);
          break;
        }
        case 1: {
          // Recording each position around a removal is slow on big tables, so crossings are
          // counted only up to 128 slots.
          bool small = set.slot_count <= 128;
          std::map<void *, uint32_t> before = small ? positions(set) : std::map<void *, uint32_t>();
          ASSERT_EQ(set.remove(p), static_cast<int>(model.erase(p)));
          if (small && shift_wrapped(before, positions(set))) wrapped_shifts++;
          break;
        }
        default:
          ASSERT_EQ(set.find(p), model.count(p) ? p : nullptr);
      }
      ASSERT_EQ(set.count, static_cast<int32_t>(model.size()));
      largest = std::max(largest, set.slot_count);
      if (op % 251 == 0) {
        // An ASSERT inside the helper returns from the helper alone. This wrapper is what ends the
        // test at the first broken table.
        ASSERT_NO_FATAL_FAILURE(expect_probe_runs_unbroken(set));
      }
    }
    ASSERT_NO_FATAL_FAILURE(expect_probe_runs_unbroken(set));
    EXPECT_EQ(copied(set), std::multiset<void *>(model.begin(), model.end()));
    // Equality also shows that removing or seeking an absent pointer reported nothing.
    EXPECT_EQ(recorder.count(), duplicates);
    // The table doubles when an add finds it more than half full, so the count can pass half by
    // one: 17 of 32, 33 of 64.
    EXPECT_LE(static_cast<int64_t>(set.count), static_cast<int64_t>(set.slot_count / 2) + 1);
    if (run.universe <= 40) {
      // Guards the test itself: without a crossing, the run would pass without having tried the
      // hardest case of removal.
      EXPECT_GT(wrapped_shifts, 0);
    }
    if (run.universe >= 300) {
      EXPECT_GT(largest, 256u);
    }
  }
}
