/*
 * Checks a hash map from strings to pointers that copies its keys, probes linearly and closes the
 * gap after a removal by shifting entries back. As the tests can see the slot table, they choose
 * keys by home slot and check where each entry lands, including across the table's end. A slot
 * counts as empty when its value is null, which is why the tests also watch that its key is null.
 * The closing test plays seeded random operations on the map and on a std::map side by side,
 * comparing answers, counts and final contents.
 */
#include "runtime/void_pointer_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "runtime/hash.h"
#include "runtime/pointer_array.h"
#include "support/report_recorder.h"

namespace {

// Values are only stored and compared, never followed.
void *fake_value(uintptr_t n) {
  return reinterpret_cast<void *>(0x20000 + n * 16);
}

// Different numbers give different keys, so a number can stand for its key throughout the tests.
std::string key_text(uintptr_t n) {
  return "sound/effect_" + std::to_string(n) + ".ogg";
}

// The next keys (from *next on) whose home slot in a table of 32 is home.
std::vector<std::string> keys_with_home(uint32_t home, int n, uintptr_t *next) {
  std::vector<std::string> found;
  while (static_cast<int>(found.size()) < n) {
    std::string key = key_text((*next)++);
    // The 31 is the mask of a table of 32 slots. The homes hold only while the map has that size,
    // that is up to seventeen entries.
    if ((krel_hash_string(key.c_str()) & 31) == home) found.push_back(key);
  }
  return found;
}

// Every entry must be reachable: no empty slot lies between its home and its slot.
void expect_probe_runs_unbroken(const krel_void_pointer_map &map) {
  int32_t occupied = 0;
  for (uint32_t j = 0; j < map.slot_count; j++) {
    const krel_void_pointer_map_slot &slot = map.slots[j];
    if (slot.value == nullptr) {
      // A key left behind in an empty slot would mean that a removal, shift or clear moved or
      // dropped the value without its key.
      ASSERT_EQ(slot.key, nullptr);
      continue;
    }
    occupied++;
    ASSERT_NE(slot.key, nullptr);
    ASSERT_EQ(slot.hash, krel_hash_string(slot.key));
    // For an entry with home 31 lying in slot 1, this checks slots 31 and 0. The stored hash was
    // compared with a fresh one just above, so the walk starts from the key's true home.
    for (uint32_t i = slot.hash & map.mask; i != j; i = (i + 1) & map.mask) {
      ASSERT_NE(map.slots[i].value, nullptr) << "hole at " << i << " before entry at " << j;
    }
  }
  // Catches a count that drifted from the table, such as a removal that emptied a slot without
  // lowering it.
  ASSERT_EQ(occupied, map.count);
}

std::map<std::string, void *> contents(const krel_void_pointer_map &map) {
  std::map<std::string, void *> entries;
  for (uint32_t j = 0; j < map.slot_count; j++) {
    if (map.slots[j].value != nullptr) entries[map.slots[j].key] = map.slots[j].value;
  }
  return entries;
}

// The strings are copies of the map's keys, so a result taken before a removal stays valid after
// it.
std::map<std::string, uint32_t> positions(const krel_void_pointer_map &map) {
  std::map<std::string, uint32_t> where;
  for (uint32_t j = 0; j < map.slot_count; j++) {
    if (map.slots[j].value != nullptr) where[map.slots[j].key] = j;
  }
  return where;
}

// True when an entry's slot number rose, as from 0 to 31: shifting back lowers it except over the
// table's end. Keys missing from the earlier positions are passed over.
bool shift_wrapped(const std::map<std::string, uint32_t> &before, const std::map<std::string, uint32_t> &after) {
  for (const auto &[key, slot] : after) {
    auto old = before.find(key);
    if (old != before.end() && slot > old->second) return true;
  }
  return false;
}

}  // namespace

TEST(void_pointer_map, keys_are_copied) {
  krel_void_pointer_map map;
  char key[] = "door_open";
  ASSERT_EQ(map.add(fake_value(1), key), 1);
  // The new text is as long as the old and so fits the array. Had the map kept the caller's
  // pointer, its stored key would now read "door_shut" and the lookup of "door_open" below would
  // fail.
  strcpy(key, "door_shut");
  EXPECT_EQ(map.find("door_open"), fake_value(1));
  EXPECT_EQ(map.find(key), nullptr);
  EXPECT_EQ(map.remove("door_open"), fake_value(1));
  EXPECT_EQ(map.find("door_open"), nullptr);
  EXPECT_EQ(map.count, 0);
}

TEST(void_pointer_map, seventeen_entries_fit_in_32_slots_and_the_eighteenth_doubles) {
  krel_void_pointer_map map;
  // The string behind c_str() dies at the end of this statement, so later lookups depend on the
  // map's own copy of the key.
  for (uintptr_t i = 0; i < 17; i++) ASSERT_EQ(map.add(fake_value(i), key_text(i).c_str()), 1);
  EXPECT_EQ(map.slot_count, 32u);
  // Seventeen entries exceed half of 32, so the next add doubles the table, and the keys must be
  // found again under the mask 63.
  ASSERT_EQ(map.add(fake_value(17), key_text(17).c_str()), 1);
  EXPECT_EQ(map.slot_count, 64u);
  EXPECT_EQ(map.mask, 63u);
  for (uintptr_t i = 0; i < 18; i++) EXPECT_EQ(map.find(key_text(i).c_str()), fake_value(i));
  expect_probe_runs_unbroken(map);
}

TEST(void_pointer_map, duplicate_key_keeps_the_stored_value_and_is_reported) {
  report_recorder recorder;
  krel_void_pointer_map map;
  ASSERT_EQ(map.add(fake_value(1), "rain"), 1);
  // The second value differs from the first, so the lookup that follows can tell a refused add
  // from one that overwrote.
  EXPECT_EQ(map.add(fake_value(2), "rain"), 0);
  EXPECT_EQ(map.find("rain"), fake_value(1));
  EXPECT_EQ(map.count, 1);
  ASSERT_EQ(recorder.count(), 1u);
  recorded_report report = recorder.reports()[0];
  EXPECT_EQ(report.text, "Error in krel_void_pointer_map::add(), attempt to add duplicate thing at key 'rain'.");
  EXPECT_EQ(report.level, krel_log_sanity);
  EXPECT_EQ(report.facility, krel_fac_core);
}

TEST(void_pointer_map, null_key_lookups_are_quiet_and_null_key_adds_are_reported) {
  report_recorder recorder;
  krel_void_pointer_map map;
  EXPECT_EQ(map.find(nullptr), nullptr);
  EXPECT_EQ(map.remove(nullptr), nullptr);
  EXPECT_EQ(recorder.count(), 0u);
  EXPECT_EQ(map.add(fake_value(1), nullptr), 0);
  EXPECT_EQ(recorder.count_text("Error in krel_void_pointer_map::add(), got null key."), 1u);
  // A null value would read as an empty slot and lose its key copy.
  EXPECT_EQ(map.add(nullptr, "k"), 0);
  EXPECT_EQ(recorder.count(), 2u);
  EXPECT_EQ(map.count, 0);
  EXPECT_EQ(map.remove("absent"), nullptr);
}

// An empty string is a real key with a hash and a slot of its own, unlike a null key, which add
// refuses.
TEST(void_pointer_map, empty_key_is_an_ordinary_key) {
  krel_void_pointer_map map;
  ASSERT_EQ(map.add(fake_value(3), ""), 1);
  EXPECT_EQ(map.find(""), fake_value(3));
  EXPECT_EQ(map.slots[447547777u & 31].value, fake_value(3));
}

TEST(void_pointer_map, removal_shifts_a_run_back_across_the_table_end) {
  uintptr_t next = 0;
  std::vector<std::string> at30 = keys_with_home(30, 2, &next);
  std::vector<std::string> at31 = keys_with_home(31, 1, &next);
  std::vector<std::string> at0 = keys_with_home(0, 1, &next);
  krel_void_pointer_map map;
  // Slots 30, 31, 0, 1 in order of insertion.
  const std::string order[] = {at30[0], at30[1], at31[0], at0[0]};
  // Value i goes with order[i], so a value returned later names its key. at30[1] moves on to 31,
  // which pushes at31[0] to 0 and at0[0] to 1.
  for (uintptr_t i = 0; i < 4; i++) ASSERT_EQ(map.add(fake_value(i), order[i].c_str()), 1);
  ASSERT_STREQ(map.slots[0].key, at31[0].c_str());
  ASSERT_STREQ(map.slots[1].key, at0[0].c_str());

  // This removal starts inside the run. at30[0] lies before the hole and stays, while at31[0] goes
  // from 0 to 31 and at0[0] from 1 to 0, each reaching its home.
  EXPECT_EQ(map.remove(at30[1].c_str()), fake_value(1));
  EXPECT_STREQ(map.slots[30].key, at30[0].c_str());
  EXPECT_STREQ(map.slots[31].key, at31[0].c_str());
  EXPECT_STREQ(map.slots[0].key, at0[0].c_str());
  EXPECT_EQ(map.slots[1].value, nullptr);
  // The last slot vacated must lose its key as well as its value, since that key has moved to slot
  // 0.
  EXPECT_EQ(map.slots[1].key, nullptr);
  expect_probe_runs_unbroken(map);
  // The slots above were compared by key. These lookups show that each value travelled with its
  // key.
  EXPECT_EQ(map.find(at31[0].c_str()), fake_value(2));
  EXPECT_EQ(map.find(at0[0].c_str()), fake_value(3));
}

TEST(void_pointer_map, entries_past_the_table_end_stay_when_the_hole_is_before_their_home) {
  uintptr_t next = 0;
  std::vector<std::string> at29 = keys_with_home(29, 2, &next);
  std::vector<std::string> at31 = keys_with_home(31, 2, &next);
  krel_void_pointer_map map;
  // Slots 29, 30, 31, 0.
  const std::string order[] = {at29[0], at29[1], at31[0], at31[1]};
  for (uintptr_t i = 0; i < 4; i++) ASSERT_EQ(map.add(fake_value(i), order[i].c_str()), 1);
  ASSERT_STREQ(map.slots[0].key, at31[1].c_str());

  // The hole ends at 30 once at29[1] has moved to 29. at31[1], in slot 0 after wrapping, has its
  // home at 31, after the hole: moved to 30 it would lie before the place where its search begins.
  EXPECT_EQ(map.remove(at29[0].c_str()), fake_value(0));
  EXPECT_STREQ(map.slots[29].key, at29[1].c_str());
  EXPECT_EQ(map.slots[30].value, nullptr);
  EXPECT_STREQ(map.slots[31].key, at31[0].c_str());
  EXPECT_STREQ(map.slots[0].key, at31[1].c_str());
  expect_probe_runs_unbroken(map);
  for (uintptr_t i = 1; i < 4; i++) EXPECT_EQ(map.find(order[i].c_str()), fake_value(i));
}

TEST(void_pointer_map, clear_frees_every_key_and_the_map_stays_usable) {
  krel_void_pointer_map map;
  for (uintptr_t i = 0; i < 50; i++) map.add(fake_value(i), key_text(i).c_str());
  map.clear();
  EXPECT_EQ(map.count, 0);
  EXPECT_TRUE(contents(map).empty());
  // On a cleared map this demands that each slot has lost its key along with its value, and that
  // the count is zero.
  expect_probe_runs_unbroken(map);
  EXPECT_EQ(map.add(fake_value(9), key_text(9).c_str()), 1);
  EXPECT_EQ(map.find(key_text(9).c_str()), fake_value(9));
}

TEST(void_pointer_map, copy_to_array_gives_every_value) {
  krel_void_pointer_map map;
  std::multiset<void *> expected;
  for (uintptr_t i = 0; i < 30; i++) {
    map.add(fake_value(i), key_text(i).c_str());
    expected.insert(fake_value(i));
  }
  krel_pointer_array array;
  ASSERT_EQ(map.copy_to_array(&array), 1);
  // The array holds values without their keys, in an order that follows the hashes, so both sides
  // are compared as multisets.
  EXPECT_EQ(std::multiset<void *>(array.data, array.data + array.count), expected);
}

struct random_run {
  uint32_t seed;
  int universe;  // distinct keys in play
  int operations;
};

TEST(void_pointer_map, agrees_with_a_model_map_under_random_operations) {
  // Small universes bring many duplicate adds, successful removals and crossings of the table's
  // end. Large ones make the table grow with many keys in it.
  const random_run runs[] = {{11, 12, 40000}, {12, 40, 60000}, {13, 300, 60000}, {14, 4000, 60000}};
  for (const random_run &run : runs) {
    SCOPED_TRACE(testing::Message() << "seed " << run.seed << ", universe " << run.universe);
    report_recorder recorder;
    krel_void_pointer_map map;
    std::map<std::string, void *> model;
    std::mt19937 random(run.seed);
    size_t duplicates = 0;
    int wrapped_shifts = 0;
    for (int op = 0; op < run.operations; op++) {
      std::string key = key_text(random() % run.universe);
      switch (random() % 3) {
        case 0: {
          // With 1000 values, different keys may share one, which the map must allow. A duplicate
          // add also mostly brings a value other than the stored one.
          void *value = fake_value(random() % 1000);
          // emplace leaves an existing entry alone, just as the map must. Assigning with [] would
          // replace the value and make the model wrong.
          bool fresh = model.emplace(key, value).second;
          duplicates += fresh ? 0 : 1;
          ASSERT_EQ(map.add(value, key.c_str()), fresh ? 1 : 0);
          break;
        }
        case 1: {
          auto it = model.find(key);
          // The value is read before the erase, which makes the iterator invalid.
          void *expected = it == model.end() ? nullptr : it->second;
          if (it != model.end()) model.erase(it);
          bool small = map.slot_count <= 128;
          // Positions must be taken before the removal, and only on tables up to 128 slots,
          // because they are gathered anew for each one.
          std::map<std::string, uint32_t> before = small ? positions(map) : std::map<std::string, uint32_t>();
          ASSERT_EQ(map.remove(key.c_str()), expected);
          if (small && shift_wrapped(before, positions(map))) wrapped_shifts++;
          break;
        }
        default: {
          auto it = model.find(key);
          ASSERT_EQ(map.find(key.c_str()), it == model.end() ? nullptr : it->second);
        }
      }
      ASSERT_EQ(map.count, static_cast<int32_t>(model.size()));
      // The full scan costs time in step with the table, so it runs on every 251st operation and
      // once more after the loop.
      if (op % 251 == 0) {
        ASSERT_NO_FATAL_FAILURE(expect_probe_runs_unbroken(map));
      }
    }
    ASSERT_NO_FATAL_FAILURE(expect_probe_runs_unbroken(map));
    EXPECT_EQ(contents(map), model);
    // Refused duplicates must be the sole source of reports: absent keys in find and remove stay
    // quiet.
    EXPECT_EQ(recorder.count(), duplicates);
    if (run.universe <= 40) {
      // Fails a run in which no removal moved an entry over the table's end, since that case would
      // then have gone untested.
      EXPECT_GT(wrapped_shifts, 0);
    }
  }
}
