/*
 * Keeps singly linked lists of pooled records, each owning three heap texts and looked up by exact
 * keyword. Searches yield the address of the link that leads to a record rather than the record
 * itself, so the head and the middle of a list are unlinked and extended by the same code.
 * Finding, appending and removing all pass through one walking function, which also adds to a
 * program-wide count of links passed. The lists have no lock of their own.
 */
#include "runtime/extra_desc.h"

#include <atomic>
#include <cstring>

#include "runtime/string_buffer.h"
#include "runtime/tagged_text_file.h"

// constinit guarantees constant initialization, so the pool is ready before any dynamic static
// initializer takes a record.
constinit krel_object_pool extra_desc_pool("struct extra_desc", sizeof(extra_desc), 65536);

namespace {

std::atomic<int64_t> links_walked{0};

// From link on, the link that points at the first record that matches, or the one
// after the last record.
template <typename match_fn>
extra_desc **walk_to(extra_desc **link, match_fn matches) {
  // Counted locally and added once per walk. In a list of three, a match on the third record adds
  // 2 and a miss adds 3.
  int64_t walked = 0;
  for (; *link && !matches(*link); link = &(*link)->next) walked++;
  // Relaxed order is enough, as the total guards no other data.
  links_walked.fetch_add(walked, std::memory_order_relaxed);
  return link;
}

extra_desc **walk_to_end(extra_desc **link) {
  // Matching nothing leads to the last record's next, or to the head itself when the list is
  // empty.
  return walk_to(link, [](const extra_desc *) { return false; });
}

// The link that points at the first record that matches, or null.
template <typename match_fn>
extra_desc **find_link_if(extra_desc **list, match_fn matches) {
  if (!list) return nullptr;
  extra_desc **link = walk_to(list, matches);
  return *link ? link : nullptr;
}

extra_desc **find_link(extra_desc **list, const char *keyword) {
  if (!keyword) return nullptr;
  // Records without a keyword are passed over, case matters, and the first of several equal
  // keywords wins.
  return find_link_if(
      list, [keyword](const extra_desc *record) { return record->keyword && strcmp(record->keyword, keyword) == 0; });
}

// The record with keyword, or a new one holding a copy of it, linked by link.
extra_desc *find_or_link(extra_desc **list, const char *keyword, void (*link)(extra_desc **, extra_desc *)) {
  if (!list) return nullptr;
  extra_desc *found = extra_desc_list_find(list, keyword);
  if (found) return found;
  extra_desc *record = new_extra_desc();
  record->keyword = krel_strdup(keyword);
  // Appending walks the list again after the failed search, so a miss on three records counts 6
  // links.
  link(list, record);
  return record;
}

}  // namespace

extra_desc *new_extra_desc() {
  extra_desc *record = static_cast<extra_desc *>(extra_desc_pool.take());
  // The null next ends the list behind an appended record, and null texts mark those not yet set.
  memset(record, 0, sizeof *record);
  return record;
}

// Does not unlink: the record must already be off its list, and the caller must have read next,
// which is cleared here.
void free_extra_desc(extra_desc *record) {
  if (!record) return;
  krel_free_and_clear(&record->keyword);
  krel_free_and_clear(&record->long_text);
  krel_free_and_clear(&record->line_text);
  record->next = nullptr;
  extra_desc_pool.give_back(record);
}

void free_extra_list(extra_desc **head) {
  if (!head) return;
  extra_desc *record = *head;
  *head = nullptr;
  while (record) {
    // Read first, because freeing clears next and returns the record to the pool.
    extra_desc *next = record->next;
    free_extra_desc(record);
    record = next;
  }
}

void copy_extra_list(extra_desc **destination, const extra_desc *source) {
  if (!destination) return;
  // The old destination list is freed before source is read, so the two must not share records.
  free_extra_list(destination);
  extra_desc **tail = destination;
  for (; source; source = source->next) {
    extra_desc *copy = new_extra_desc();
    memcpy(copy->values, source->values, sizeof copy->values);
    copy->keyword = krel_strdup(source->keyword);
    copy->long_text = krel_strdup(source->long_text);
    copy->line_text = krel_strdup(source->line_text);
    *tail = copy;
    // The new record's next is already null, so the copy is properly ended after each step.
    tail = &copy->next;
  }
}

// The record's own next is kept, so a whole chain can be appended at once; a single record needs a
// null next.
void append_to_list(extra_desc **head, extra_desc *record) {
  if (!head || !record) return;
  *walk_to_end(head) = record;
}

// Remembers the end of the list: appending 1000 single records to an empty list passes no links,
// where append_to_list would pass 499500. Until the appender is done, the last record must stay in
// place and nothing else may append. head must not be null.
extra_desc_appender::extra_desc_appender(extra_desc **head) : tail(walk_to_end(head)) {}

void extra_desc_appender::append(extra_desc *record) {
  if (!record) return;
  *tail = record;
  // Steps past records chained behind the new one.
  tail = walk_to_end(&record->next);
}

int64_t extra_desc_links_walked() {
  return links_walked.load(std::memory_order_relaxed);
}

void truncate_extra_list(extra_desc **head, int count) {
  // A count below 1 leaves the list whole instead of emptying it.
  if (!head || count < 1) return;
  extra_desc *record = *head;
  // With count 2 and A, B, C, D this stops at B, and C and D are freed; a shorter list runs out
  // and stays as it is.
  for (int kept = 1; record && kept < count; kept++) record = record->next;
  if (record) free_extra_list(&record->next);
}

extra_desc *extra_desc_list_find(extra_desc **list, const char *keyword) {
  extra_desc **link = find_link(list, keyword);
  return link ? *link : nullptr;
}

void extra_desc_list_push_front(extra_desc **list, extra_desc *record) {
  if (!list || !record) return;
  // Overwrites next, so unlike appending this links one record, not a chain.
  record->next = *list;
  *list = record;
}

void extra_desc_list_append(extra_desc **list, extra_desc *record) {
  append_to_list(list, record);
}

extra_desc *extra_desc_list_find_or_add_front(extra_desc **list, const char *keyword) {
  return find_or_link(list, keyword, extra_desc_list_push_front);
}

extra_desc *extra_desc_list_find_or_append(extra_desc **list, const char *keyword) {
  return find_or_link(list, keyword, extra_desc_list_append);
}

extra_desc *extra_desc_list_unlink(extra_desc **list, const char *keyword) {
  extra_desc **link = find_link(list, keyword);
  if (!link) return nullptr;
  extra_desc *record = *link;
  *link = record->next;
  // Cleared so that appending the record elsewhere does not drag the rest of this list along; the
  // caller now owns it.
  record->next = nullptr;
  return record;
}

// Removes one record per call, so later duplicates of the keyword remain.
int extra_desc_list_remove(extra_desc **list, const char *keyword) {
  extra_desc *record = extra_desc_list_unlink(list, keyword);
  if (!record) return 0;
  free_extra_desc(record);
  return 1;
}

int extra_desc_list_remove_entry(extra_desc **list, extra_desc *record) {
  if (!record) return 0;
  // Compares addresses, not keywords, so the right one of several duplicates goes; a record not on
  // this list is left unfreed.
  extra_desc **link = find_link_if(list, [record](const extra_desc *candidate) { return candidate == record; });
  if (!link) return 0;
  *link = record->next;
  free_extra_desc(record);
  return 1;
}

void extra_desc_list_write(extra_desc **list, FILE *file) {
  if (!list) return;
  fput_extra_list(file, *list);
}

void extra_desc_list_read(extra_desc **list, FILE *file) {
  fget_extra_list(file, list);
}
