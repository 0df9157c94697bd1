#pragma once
// The paths the file updater must never touch: one per line, compared with manifest
// names byte for byte (no patterns). Leading blanks and tabs are passed over; empty
// lines and lines whose first other character is "#" say nothing; the rest of a line,
// trailing blanks included, is one name. The user keeps this file, so it is read with
// the plain fopen rather than the redirectable file hook. Updater thread only.

#include <cstdint>
#include <cstdio>

#include "net/file_manifest.h"

class mzu_exclude_list {
 public:
  mzu_exclude_list() = default;
  ~mzu_exclude_list();
  mzu_exclude_list(const mzu_exclude_list &) = delete;
  mzu_exclude_list &operator=(const mzu_exclude_list &) = delete;

  // Appends the names of the file in file order: their number, or -1 when the file
  // cannot be opened.
  int32_t load_file(const char *path);
  // The same from an open file, read up to its end.
  int32_t load_stream(FILE *file);
  // 1 when a name of the list equals entry's name, else 0.
  int contains(const mzu_file_manifest_entry *entry) const;

  // Records of which only name is used (hash null, size 0).
  mzu_file_manifest_entry *head = nullptr;
};
