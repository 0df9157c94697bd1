/*
 * Checks the keyword lists of pooled records: lookup, insertion at either end, removal,
 * truncation, copying and the appender. Most tests build a list with list_of(), change it and
 * compare the flattened text from keywords(). Records are returned with free_extra_desc() or
 * free_extra_list(), and a record unlinked from its list has to be freed separately.
 */
#include "runtime/extra_desc.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string keywords(extra_desc *list) {
  std::string text;
  // A missing keyword shows as "-" and an empty one as nothing, each followed by a space, so the
  // two stay distinguishable: "-  " is a record without keyword and then one with "".
  for (; list; list = list->next) text += std::string(list->keyword ? list->keyword : "-") + " ";
  return text;
}

// A list with one record per name, duplicates included.
extra_desc *list_of(std::initializer_list<const char *> names) {
  extra_desc *list = nullptr;
  for (const char *name : names) {
    extra_desc *record = new_extra_desc();
    // The keyword is a heap copy because it goes away with the record.
    record->keyword = strdup(name);
    extra_desc_list_append(&list, record);
  }
  return list;
}

TEST(extra_desc, records_come_out_empty_and_go_back_to_the_pool) {
  extra_desc *record = new_extra_desc();
  // The bitwise or is 0 only if all four values are.
  EXPECT_EQ(record->values[0] | record->values[1] | record->values[2] | record->values[3], 0);
  EXPECT_EQ(record->keyword, nullptr);
  EXPECT_EQ(record->next, nullptr);
  record->keyword = strdup("k");
  record->long_text = strdup("l");
  free_extra_desc(record);
  // The pool hands the record given back out next, cleared.
  extra_desc *again = new_extra_desc();
  EXPECT_EQ(again, record);
  EXPECT_EQ(again->keyword, nullptr);
  free_extra_desc(again);
}

TEST(extra_desc, find_or_add_links_each_keyword_once) {
  extra_desc *list = nullptr;
  extra_desc *first = extra_desc_list_find_or_append(&list, "alpha");
  EXPECT_EQ(extra_desc_list_find_or_append(&list, "alpha"), first);
  extra_desc_list_find_or_append(&list, "beta");
  extra_desc_list_find_or_add_front(&list, "gamma");
  // "beta" already exists, so it is returned where it stands and not moved to the front.
  EXPECT_EQ(extra_desc_list_find_or_add_front(&list, "beta"), first->next);
  EXPECT_EQ(keywords(list), "gamma alpha beta ");
  EXPECT_EQ(extra_desc_list_find(&list, "Alpha"), nullptr);  // keywords match exactly
  EXPECT_EQ(extra_desc_list_find(&list, nullptr), nullptr);
  free_extra_list(&list);
  EXPECT_EQ(list, nullptr);
}

TEST(extra_desc, records_without_keyword_never_match) {
  extra_desc *list = nullptr;
  append_to_list(&list, new_extra_desc());
  EXPECT_EQ(extra_desc_list_find(&list, ""), nullptr);
  extra_desc *named = extra_desc_list_find_or_append(&list, "");
  // The empty keyword did not match the record without one, so a second record was appended.
  EXPECT_NE(named, list);
  EXPECT_EQ(keywords(list), "-  ");
  free_extra_list(&list);
}

TEST(extra_desc, unlink_and_remove) {
  extra_desc *list = list_of({"a", "b", "c", "b"});
  // Only the first "b" is taken out; the later duplicate stays.
  extra_desc *b = extra_desc_list_unlink(&list, "b");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->next, nullptr);
  EXPECT_EQ(keywords(list), "a c b ");
  EXPECT_EQ(extra_desc_list_remove_entry(&list, b), 0);  // no longer in the list
  free_extra_desc(b);
  EXPECT_EQ(extra_desc_list_remove(&list, "a"), 1);
  EXPECT_EQ(extra_desc_list_remove(&list, "a"), 0);
  // The list is "c b" at this point, so the entry removed is the remaining "b".
  EXPECT_EQ(extra_desc_list_remove_entry(&list, list->next), 1);
  EXPECT_EQ(keywords(list), "c ");
  EXPECT_EQ(extra_desc_list_remove_entry(&list, nullptr), 0);
  free_extra_list(&list);
}

TEST(extra_desc, truncate_and_copy) {
  extra_desc *list = list_of({"a", "b", "c"});
  // A limit of 0 leaves the list whole, as does one above its length.
  truncate_extra_list(&list, 0);
  EXPECT_EQ(keywords(list), "a b c ");
  truncate_extra_list(&list, 5);
  EXPECT_EQ(keywords(list), "a b c ");
  truncate_extra_list(&list, 2);
  EXPECT_EQ(keywords(list), "a b ");
  list->values[3] = 7;
  list->long_text = strdup("long");
  extra_desc *copy = list_of({"old"});
  // The target already holds "old", which the copy replaces.
  copy_extra_list(&copy, list);
  EXPECT_EQ(keywords(copy), "a b ");
  EXPECT_EQ(copy->values[3], 7);
  EXPECT_STREQ(copy->long_text, "long");
  EXPECT_NE(copy->long_text, list->long_text);
  // The source is freed first, so the copy's keyword must be storage of its own.
  free_extra_list(&list);
  EXPECT_STREQ(copy->keyword, "a");
  free_extra_list(&copy);
}

// The appender continues a list that already has records, keeps a linked chain whole,
// and then appends after the chain's last record, walking the list only once.
TEST(extra_desc, appender_continues_a_list_in_order) {
  extra_desc *list = list_of({"a", "b"});
  extra_desc *chain = list_of({"c", "d"});
  int64_t walked_before = extra_desc_links_walked();
  extra_desc_appender appender(&list);
  // Finding the end of "a b" costs two steps.
  EXPECT_EQ(extra_desc_links_walked() - walked_before, 2);
  appender.append(chain);
  appender.append(nullptr);
  for (const char *name : {"e", "f", "g"}) {
    extra_desc *record = new_extra_desc();
    record->keyword = strdup(name);
    appender.append(record);
  }
  // The chain adds a single step, from "c" to "d"; the null append and the three single records
  // add none.
  EXPECT_EQ(extra_desc_links_walked() - walked_before, 3);
  EXPECT_EQ(keywords(list), "a b c d e f g ");
  extra_desc *empty = nullptr;
  // With an empty list the appender has to set the caller's head pointer.
  extra_desc_appender(&empty).append(list_of({"x"}));
  EXPECT_EQ(keywords(empty), "x ");
  free_extra_list(&list);
  free_extra_list(&empty);
}

}  // namespace
