#pragma once
// The named command histories of the command line. A history is a fixed row of slots:
// slot 0 is the empty line below the newest command, slot 1 the line being edited, and
// slots 2 onwards the earlier lines, newest first. New lines enter at slot 2 and push the
// rest one slot down, so the filled slots never have gaps and the oldest line falls out
// of the last slot. A null slot is empty. The store keeps one history per name (the
// client switches between "disconnected", "connected", "logged_in" and "default"), each
// with its own lines and its own place. Main thread only.

#include <wx/string.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// How a kept line names files where its text does not: the text is the line folded to
// ASCII, the game's text, while a client command whose argument is a path must open the
// file the player named. Kept beside the text, so that a line recalled and sent again
// names the same file as when it was typed.
struct command_file_names {
  // False: the typed line cannot be named in the file system's encoding at all.
  bool nameable = true;
  // The typed line as the file system names its characters.
  std::string bytes;
};

class command_history {
 public:
  // capacity is raised to at least 2; slots 0 and 1 start as empty lines, the place at 1.
  command_history(const char *name, int32_t capacity);
  command_history(const command_history &) = delete;
  command_history &operator=(const command_history &) = delete;

  // Null for an index outside the history or an empty slot.
  const wxString *get_entry(int32_t index) const;
  // How the line of the slot names files where that is not its text; null where the
  // text itself names them (and for an empty slot or an index outside the history).
  const command_file_names *get_file_names(int32_t index) const;
  // The index is clamped into the history; a filled slot is overwritten, with how its
  // line names files (null: as its text reads).
  void set_entry(int32_t index, const wxString &text, const command_file_names *file_names = nullptr);
  // As set_entry with 8-bit text: UTF-8 where it is valid, Latin-1 otherwise; null is an
  // empty line.
  void set_entry_utf8(int32_t index, const char *text);
  // Below 0 counts as 0; at or past the capacity nothing happens. Otherwise the last
  // slot's line is dropped and the slots from index on move one towards the end.
  // file_names as for set_entry.
  void insert_entry(int32_t index, const wxString &text, const command_file_names *file_names = nullptr);
  // Clamped into the history.
  void set_current_index(int32_t index);

  int32_t current_index() const { return current; }
  int32_t capacity() const { return static_cast<int32_t>(entries.size()); }
  const std::string &name() const { return history_name; }

  // The next history of the store's list; owned by this one.
  std::unique_ptr<command_history> next;

 private:
  std::vector<std::unique_ptr<wxString>> entries;
  // Beside each entry; null for most lines, whose text names files as it reads.
  std::vector<std::unique_ptr<command_file_names>> file_names;
  int32_t current;
  std::string history_name;
};

class command_history_store {
 public:
  // Slots of every new history: the empty line, the edited line and history_size earlier
  // lines (at least 2 slots).
  void set_history_size(int32_t history_size);
  int32_t new_history_capacity() const { return new_capacity; }

  // The history of exactly that name (null: "default"), made and put first when new.
  command_history *find_or_create(const char *name);

 private:
  std::unique_ptr<command_history> head;
  int32_t new_capacity = 2;
};
