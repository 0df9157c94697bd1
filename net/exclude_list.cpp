/*
 * Reads names from a text file into a singly linked list that owns its records, then answers
 * membership by walking it. Loading from a path only opens and closes the file around the stream
 * loader, which does all the parsing.
 */
#include "net/exclude_list.h"

#include <cstring>
#include <new>

#include "runtime/file_open.h"
#include "runtime/report.h"
#include "runtime/string_buffer.h"
#include "runtime/tagged_text_file.h"

namespace {

// fget_line's limit of one line, with its terminator.
constexpr int line_size = 1024;

}  // namespace

mzu_exclude_list::~mzu_exclude_list() {
  while (head != nullptr) {
    mzu_file_manifest_entry *entry = head;
    head = entry->next;
    entry->free_texts();
    delete entry;
  }
}

int32_t mzu_exclude_list::load_file(const char *path) {
  if (path == nullptr) {
    notify_hook("Error in mzu_exclude_list::load_file(), NULL path.", krel_log_sanity, krel_fac_updater);
    return -1;
  }
  // A named pipe or a device in its place would hold the updater for good.
  FILE *file = krel_fopen_regular(path, mzu_list_file_limit, nullptr);
  if (file == nullptr) return -1;
  int32_t count = load_stream(file);
  krel_fclose(file);
  return count;
}

int32_t mzu_exclude_list::load_stream(FILE *file) {
  if (file == nullptr) return -1;
  // Starts at the end of what is already loaded, so a second load adds to the first instead of
  // replacing it.
  mzu_file_manifest_entry **tail = &head;
  while (*tail != nullptr) tail = &(*tail)->next;
  int32_t count = 0;
  char line[line_size];
  while (fget_line(file, line, sizeof line)) {
    const char *name = line;
    while (*name == ' ' || *name == '\t') name++;
    if (*name == 0 || *name == '#') continue;
    mzu_file_manifest_entry *entry = new (std::nothrow) mzu_file_manifest_entry;
    if (entry == nullptr) break;
    // This also nulls next, which makes the record a proper end of the list once it is linked.
    entry->clear();
    entry->name = krel_strdup(name);
    if (entry->name == nullptr) {
      // The record is not linked yet and owns no text, so a plain delete is enough.
      delete entry;
      break;
    }
    *tail = entry;
    tail = &entry->next;
    count++;
  }
  return count;
}

int mzu_exclude_list::contains(const mzu_file_manifest_entry *entry) const {
  if (entry == nullptr || entry->name == nullptr) return 0;
  for (const mzu_file_manifest_entry *excluded = head; excluded != nullptr; excluded = excluded->next) {
    if (strcmp(excluded->name, entry->name) == 0) return 1;
  }
  return 0;
}
