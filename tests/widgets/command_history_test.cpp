// The command histories without a display: slot roles, insertion and the last slot,
// index clamping, 8-bit entries, and the store's names and capacities.

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "widgets/command_history.h"

namespace {

// Keeps an empty slot, which reads as null, apart from a slot that holds an empty line.
std::string text_of(const wxString *entry) {
  return entry != nullptr ? std::string(entry->utf8_str().data()) : std::string("(empty slot)");
}

TEST(command_history, a_new_history_has_the_empty_line_and_the_edited_line) {
  command_history history("connected", 5);
  EXPECT_EQ(history.capacity(), 5);
  EXPECT_EQ(history.current_index(), 1);
  EXPECT_EQ(history.name(), "connected");
  EXPECT_EQ(text_of(history.get_entry(0)), "");
  EXPECT_EQ(text_of(history.get_entry(1)), "");
  // Slots 2 and 4 exist but were never filled, while -1, 5 and INT_MAX lie outside. All read as
  // null, so a caller cannot tell the two cases apart by the result.
  for (int index : {-1, 2, 4, 5, INT_MAX}) EXPECT_EQ(history.get_entry(index), nullptr) << index;
  // Slots 0 and 1 are always there, so a smaller or negative capacity is raised to 2.
  EXPECT_EQ(command_history("tiny", 0).capacity(), 2);
  EXPECT_EQ(command_history("tiny", -7).capacity(), 2);
}

TEST(command_history, insertion_moves_every_line_down_and_drops_the_last) {
  command_history history("h", 5);
  // Slots 2 to 4 have room for three lines. After "c" they hold c, b, a; inserting "d" pushes "a"
  // out of the last one.
  for (const char *line : {"a", "b", "c", "d"}) history.insert_entry(2, line);
  EXPECT_EQ(text_of(history.get_entry(2)), "d");
  EXPECT_EQ(text_of(history.get_entry(3)), "c");
  EXPECT_EQ(text_of(history.get_entry(4)), "b");
  // Insertion below 0 counts as 0; at or past the end nothing happens.
  history.insert_entry(-3, "front");
  // The insertion at slot 0 moves the fixed front slots too. The history goes from "", "", d, c, b
  // to front, "", "", d, c, and "b" is dropped.
  EXPECT_EQ(text_of(history.get_entry(0)), "front");
  EXPECT_EQ(text_of(history.get_entry(1)), "");
  EXPECT_EQ(text_of(history.get_entry(4)), "c");
  history.insert_entry(5, "past");
  EXPECT_EQ(text_of(history.get_entry(4)), "c");
}

TEST(command_history, writes_and_the_place_are_clamped_into_the_history) {
  command_history history("h", 4);
  // A write outside the range goes to the nearest slot, here 3 and 0, unlike an insertion past the
  // end, which is ignored.
  history.set_entry(99, "last");
  history.set_entry(-5, "first");
  EXPECT_EQ(text_of(history.get_entry(3)), "last");
  EXPECT_EQ(text_of(history.get_entry(0)), "first");
  history.set_entry(3, "again");
  EXPECT_EQ(text_of(history.get_entry(3)), "again");
  struct row {
    int32_t requested;
    int32_t stored;
  };
  // Only the range limits the place: slot 2 was never filled here and is still accepted.
  for (row r : {row{-1, 0}, row{0, 0}, row{2, 2}, row{3, 3}, row{4, 3}, row{INT_MAX, 3}}) {
    history.set_current_index(r.requested);
    EXPECT_EQ(history.current_index(), r.stored) << r.requested;
  }
}

// How a line names files, where its text does not, moves with the line, falls out of
// the last slot with it, and is replaced with every write of the slot.
TEST(command_history, a_lines_file_names_stay_with_it) {
  command_history history("h", 5);
  const command_file_names accented{true, "caf\xc3\xa9"};
  // With nameable false the line can name no file at all. That differs from having no names
  // stored, where the line's text itself serves.
  const command_file_names none{false, ""};
  history.insert_entry(2, "cafe", &accented);
  history.insert_entry(2, "look");
  history.insert_entry(2, "...", &none);
  // Turns the three possible answers into different strings: null, not nameable, and the bytes to
  // use.
  auto form = [&](int32_t index) {
    const command_file_names *names = history.get_file_names(index);
    if (names == nullptr) return std::string("(as it reads)");
    return names->nameable ? names->bytes : std::string("(none)");
  };
  // Each insertion at slot 2 moved the earlier lines down one, so "..." is in 2, "look" in 3 and
  // "cafe" in 4, each with its own form.
  EXPECT_EQ(form(2), "(none)");
  EXPECT_EQ(form(3), "(as it reads)");
  EXPECT_EQ(form(4), "caf\xc3\xa9");
  for (int index : {-1, 0, 1, 5, INT_MAX}) EXPECT_EQ(history.get_file_names(index), nullptr) << index;
  // The oldest line goes with its form; the slot it left holds none.
  history.insert_entry(2, "north");
  EXPECT_EQ(text_of(history.get_entry(4)), "look");
  EXPECT_EQ(form(4), "(as it reads)");
  EXPECT_EQ(form(3), "(none)");
  // From here on the same slot is written in turn with and without names. A write that brings
  // none, 8-bit writes included, must clear the old form, or "connect" would still name the
  // accented file.
  history.set_entry(3, "cafe", &accented);
  EXPECT_EQ(form(3), "caf\xc3\xa9");
  history.set_entry(3, "cafe");
  EXPECT_EQ(form(3), "(as it reads)");
  history.set_entry(3, "cafe", &accented);
  history.set_entry_utf8(3, "connect");
  EXPECT_EQ(form(3), "(as it reads)");
}

TEST(command_history, eight_bit_entries_are_utf8_or_else_latin1) {
  command_history history("h", 6);
  history.set_entry_utf8(2, "connect");
  history.set_entry_utf8(3, "caf\xc3\xa9");
  // A lone 0xe9 starts a UTF-8 sequence that never ends, so the bytes are taken as Latin-1, where
  // 0xe9 is the same accented letter as in slot 3.
  history.set_entry_utf8(4, "caf\xe9");
  // Null stores an empty line; it does not leave the slot unfilled.
  history.set_entry_utf8(5, nullptr);
  EXPECT_EQ(text_of(history.get_entry(2)), "connect");
  EXPECT_EQ(text_of(history.get_entry(3)), "caf\xc3\xa9");
  EXPECT_EQ(text_of(history.get_entry(4)), "caf\xc3\xa9");
  EXPECT_EQ(text_of(history.get_entry(5)), "");
}

TEST(command_history, the_store_keeps_one_history_per_exact_name) {
  command_history_store store;
  store.set_history_size(100);
  // The size counts the lines to remember, and the two front slots come on top: 100 + 2.
  EXPECT_EQ(store.new_history_capacity(), 102);
  // A null name stands for "default", and both find the same history.
  command_history *fallback = store.find_or_create(nullptr);
  EXPECT_EQ(fallback->name(), "default");
  EXPECT_EQ(store.find_or_create("default"), fallback);
  command_history *connected = store.find_or_create("connected");
  EXPECT_NE(connected, fallback);
  // Names differ by case, so "Connected" gets a history of its own.
  EXPECT_NE(store.find_or_create("Connected"), connected);
  EXPECT_EQ(store.find_or_create("connected"), connected);
  EXPECT_EQ(connected->capacity(), 102);
  EXPECT_EQ(connected->current_index(), 1);

  for (int32_t size : {-100, 0}) {
    store.set_history_size(size);
    EXPECT_EQ(store.new_history_capacity(), 2) << size;
  }
  store.set_history_size(INT_MAX);
  // Adding the two slots would overflow here, so the capacity stops at INT_MAX. It is only asked
  // for; no history is made at this size.
  EXPECT_EQ(store.new_history_capacity(), INT_MAX);
}

}  // namespace
