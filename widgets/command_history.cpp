/*
 * Keeps each history as two parallel rows, the lines and how they name files, which have to move
 * and change together: a slot's file names belong to the line at the same index. The store links
 * its histories into an owning list and searches it by name.
 */
#include "widgets/command_history.h"

#include <algorithm>
#include <cstdint>

// file_names takes its size from entries, so entries must stay declared before it in the class.
command_history::command_history(const char *name, int32_t capacity)
    : entries(static_cast<size_t>(std::max(2, capacity))),
      file_names(entries.size()),
      current(1),
      history_name(name != nullptr ? name : "") {
  entries[0] = std::make_unique<wxString>();
  entries[1] = std::make_unique<wxString>();
}

const wxString *command_history::get_entry(int32_t index) const {
  if (index < 0 || index >= capacity()) return nullptr;
  return entries[static_cast<size_t>(index)].get();
}

namespace {

// The history owns its copy, so the caller's object may go away after the call.
std::unique_ptr<command_file_names> copy_of(const command_file_names *file_names) {
  return file_names != nullptr ? std::make_unique<command_file_names>(*file_names) : nullptr;
}

}  // namespace

const command_file_names *command_history::get_file_names(int32_t index) const {
  if (index < 0 || index >= capacity()) return nullptr;
  return file_names[static_cast<size_t>(index)].get();
}

void command_history::set_entry(int32_t index, const wxString &text, const command_file_names *names) {
  index = std::clamp(index, 0, capacity() - 1);
  std::unique_ptr<wxString> &slot = entries[static_cast<size_t>(index)];
  if (slot) {
    *slot = text;
  } else {
    slot = std::make_unique<wxString>(text);
  }
  file_names[static_cast<size_t>(index)] = copy_of(names);
}

void command_history::set_entry_utf8(int32_t index, const char *text) {
  if (text == nullptr) {
    // The omitted names also clear those of the line that was there.
    set_entry(index, wxString());
    return;
  }
  wxString wide = wxString::FromUTF8(text);
  // Text that is not UTF-8 still keeps every byte, as the 8-bit characters it names.
  if (wide.empty() && text[0] != '\0') wide = wxString(text, wxConvISO8859_1);
  set_entry(index, wide);
}

void command_history::insert_entry(int32_t index, const wxString &text, const command_file_names *names) {
  index = std::max(0, index);
  if (index >= capacity()) return;
  // Brings the last slot to index and moves the others down one: with capacity 5 and index 2,
  // slots 2, 3, 4 hold the old 4, 2, 3, and the old 4 is then overwritten.
  std::rotate(entries.begin() + index, entries.end() - 1, entries.end());
  std::rotate(file_names.begin() + index, file_names.end() - 1, file_names.end());
  entries[static_cast<size_t>(index)] = std::make_unique<wxString>(text);
  file_names[static_cast<size_t>(index)] = copy_of(names);
}

void command_history::set_current_index(int32_t index) {
  current = std::min(std::max(0, index), capacity() - 1);
}

// Only histories made later get the new size; 20 gives 22 slots, -5 gives 2.
void command_history_store::set_history_size(int32_t history_size) {
  // Computed wide: a size near the top of the range must not wrap below 2.
  new_capacity = static_cast<int32_t>(std::clamp<int64_t>(int64_t{history_size} + 2, 2, INT32_MAX));
}

command_history *command_history_store::find_or_create(const char *name) {
  if (name == nullptr) name = "default";
  for (command_history *h = head.get(); h != nullptr; h = h->next.get()) {
    if (h->name() == name) return h;
  }
  auto created = std::make_unique<command_history>(name, new_capacity);
  // The old list must move into next first, since assigning head before that would destroy it.
  // Histories stay at their address when others are added, so returned pointers remain valid while
  // the store lives.
  created->next = std::move(head);
  head = std::move(created);
  return head.get();
}
