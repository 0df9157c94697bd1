#pragma once
// Small named records and their lists. Key objects keep their signature lists in them,
// and the tagged text files read and write them. A list is a head pointer; records
// link through next in file order. Records come from a pool, so making and dropping
// many costs no heap call (the texts are heap copies).

#include <cstdint>
#include <cstdio>

#include "runtime/object_pool.h"

struct extra_desc {
  int32_t values[4];
  char *keyword;    // owned, or null; the key of the named-entry functions
  char *long_text;  // owned, or null
  char *line_text;  // owned, or null
  extra_desc *next;
};

// The pool every record comes from.
extern krel_object_pool extra_desc_pool;

// A record with every field zero or null.
extra_desc *new_extra_desc();
// Frees the record's texts and gives it back to the pool; null does nothing.
void free_extra_desc(extra_desc *record);
// Releases every record of the list and sets the head to null.
void free_extra_list(extra_desc **head);
// Releases the destination's records, then makes a deep copy of source in order.
void copy_extra_list(extra_desc **destination, const extra_desc *source);
// Appends the record at the tail; a null head pointer does nothing. Walks the whole
// list: a reader that builds a list record by record uses extra_desc_appender.
void append_to_list(extra_desc **head, extra_desc *record);
// Keeps the first count records and releases the rest; a count below 1 changes nothing.
void truncate_extra_list(extra_desc **head, int count);

// Named-entry lists: records are found by their keyword (exact, case-sensitive);
// records without a keyword never match, and a null keyword finds nothing.
extra_desc *extra_desc_list_find(extra_desc **list, const char *keyword);
void extra_desc_list_push_front(extra_desc **list, extra_desc *record);
void extra_desc_list_append(extra_desc **list, extra_desc *record);
// The matching record, or a new one holding a copy of the keyword (null for a null
// keyword), linked at the front or at the end.
extra_desc *extra_desc_list_find_or_add_front(extra_desc **list, const char *keyword);
extra_desc *extra_desc_list_find_or_append(extra_desc **list, const char *keyword);
// Unlinks the first matching record and hands it to the caller (next cleared).
extra_desc *extra_desc_list_unlink(extra_desc **list, const char *keyword);
// Unlinks and releases the first matching record; 1 when one was found.
int extra_desc_list_remove(extra_desc **list, const char *keyword);
// Unlinks and releases the given record; 0 when it is null or not in the list.
int extra_desc_list_remove_entry(extra_desc **list, extra_desc *record);
// Builds a list in order at a constant cost a record: it remembers the link after the
// last record, so that files and key texts of many records read in linear time.
class extra_desc_appender {
 public:
  // Finds the list's current end once; head must not be null.
  explicit extra_desc_appender(extra_desc **head);
  // Links record, and whatever already follows it, at the end.
  void append(extra_desc *record);

 private:
  extra_desc **tail;
};

// Links followed so far by searches through lists, for a record or for the end (a
// count for tests and benchmarks: what a list operation costs).
int64_t extra_desc_links_walked();

// The list in the tagged-file form (fput_extra_list).
void extra_desc_list_write(extra_desc **list, FILE *file);
// Replaces the list with one read from the file (fget_extra_list).
void extra_desc_list_read(extra_desc **list, FILE *file);
