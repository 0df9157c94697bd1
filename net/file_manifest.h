#pragma once
// The file updater keeps a local directory in line with a list of files published on
// a web server. The published list and the updater's own record of what it installed
// share one text format, the manifest: one line per file with a version text (a hash
// in lowercase hexadecimal, compared as text, never computed here), the size in bytes
// and the file's path relative to the directory:
//
//   "%s %10d %s\n"   hash, size, name (the name runs to the end of the line, blanks
//                    included); lines that are empty or begin with "#" say nothing
//
// A manifest is held in list order (the order it is saved in) with an index by name.
// It lives on the sound-pack updater's thread; nothing else uses it. Reports go to
// facility 111 (updater).
//
// Names arrive over plain HTTP and are joined to the local directory, so a name that
// could lead out of it (empty, absolute, with "..", a backslash or a control
// character) is refused where a line is parsed: reported, and the rest of the
// manifest still applies. A file saved by save_file is written whole or not at all.

#include <cstdint>
#include <cstdio>

#include "runtime/void_pointer_map.h"

// The most the updater reads of its own list files (the local manifest, the exclude
// list): twice what the published manifest may inflate to (8 MiB, some hundred thousand
// files), and read in well under a second. A bigger file, or anything but a regular
// file, loads as a missing one.
constexpr int64_t mzu_list_file_limit = 16 * 1024 * 1024;

struct mzu_file_manifest_entry {
  // All four fields null or 0.
  void clear();
  // Frees name and hash and clears both.
  void free_texts();
  // Replaces the hash by a copy of text; null leaves no hash.
  void set_hash(const char *text);

  char *name;  // owned; relative to the managed directory
  char *hash;  // owned; lowercase hexadecimal as published
  int32_t size;
  mzu_file_manifest_entry *next;
};

// 1 when name may be joined to the managed directory: not empty, not absolute, and
// without "..", a backslash or a control character (below 32, or 127). The updater
// checks every name it is about to touch with it.
int mzu_file_manifest_name_is_safe(const char *name);

// Parses one manifest line (without its line end) read from source_name ("file
// manifest" or "downloaded data"). 0 when the line is rejected (reported with the line
// itself); else 1, with *entry filled (owned copies) for a line that names a file, or
// cleared (name null) for an empty or comment line or a refused unsafe name. A refused
// name also counts in *refused when refused is given, so that a reader can tell a
// manifest that named files it could not take from one that named none.
int mzu_parse_manifest_line(const char *source_name, const char *line, mzu_file_manifest_entry *entry,
                            int32_t *refused = nullptr);

class mzu_file_manifest {
 public:
  mzu_file_manifest() = default;
  ~mzu_file_manifest();
  mzu_file_manifest(const mzu_file_manifest &) = delete;
  mzu_file_manifest &operator=(const mzu_file_manifest &) = delete;

  // Reads the file (through krel_fopen) and appends its entries in file order: their
  // number, or -1 when the file cannot be opened or a line is rejected (the entries
  // read before it stay). A duplicate name is reported by the index and stays in the
  // list.
  int32_t load_file(const char *path);
  // The same from an open file, read up to its end.
  int32_t load_stream(FILE *file);
  // Writes the manifest to a temporary file beside path and renames it over path once
  // every byte is written: 1, or 0 (reported; path is left as it was).
  int save_file(const char *path);
  // The entry with the name of entry, or null.
  mzu_file_manifest_entry *find(const mzu_file_manifest_entry *entry) const;
  // An entry of that name takes entry's hash and size (result 0); otherwise a copy is
  // put at the head of the list and indexed (the index's result, 1 on success).
  int update_entry(const mzu_file_manifest_entry *entry);
  // Drops every entry whose file under directory is not a regular file of exactly
  // its size; the number kept.
  int32_t remove_missing_files(const char *directory);

  mzu_file_manifest_entry *head = nullptr;
  krel_void_pointer_map index;

 private:
  // Every line of the saved form, each write checked: 1 when all went out.
  int write_lines(FILE *file) const;
};
