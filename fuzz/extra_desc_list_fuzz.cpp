// Named-record lists (the keyed lists of key objects and configuration) against a
// std::vector model: a script of finds, inserts, unlinks, removals, truncations and
// copies, with keywords from a small set so that they collide.

#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "runtime/extra_desc.h"
#include "runtime/string_buffer.h"

namespace {

// The set holds close pairs on purpose: null beside the empty string, "a" beside "A", and "a" as a
// prefix of "ab".
const char *const keywords[] = {nullptr, "", "a", "b", "A", "ab", "key", "name"};
constexpr int keyword_count = sizeof keywords / sizeof keywords[0];

// The keyword points into the table above and is not owned; the id tells apart records that share
// a keyword.
struct entry {
  const char *keyword;  // from keywords
  int id;
};

// A null on either side matches nothing, not even another null, while two empty strings do match.
bool matches(const char *record_keyword, const char *keyword) {
  return record_keyword && keyword && strcmp(record_keyword, keyword) == 0;
}

// Gives the first match: with "a" at positions 0 and 2 the answer is 0, so the list must also act
// on its earliest duplicate.
int model_find(const std::vector<entry> &model, const char *keyword) {
  for (size_t i = 0; i < model.size(); i++) {
    if (matches(model[i].keyword, keyword)) return (int)i;
  }
  return -1;
}

extra_desc *make(const char *keyword, int id) {
  extra_desc *record = new_extra_desc();
  record->keyword = krel_strdup(keyword);
  record->values[0] = id;
  return record;
}

// Walks list and model in step. The bound is checked before the model is indexed, which also stops
// a list that loops; the last check catches a list that is too short.
void check_same(extra_desc *list, const std::vector<entry> &model) {
  size_t i = 0;
  for (extra_desc *r = list; r; r = r->next, i++) {
    fuzz_check(i < model.size());
    fuzz_check(r->values[0] == model[i].id);
    fuzz_check((r->keyword == nullptr) == (model[i].keyword == nullptr));
    if (r->keyword) fuzz_check(strcmp(r->keyword, model[i].keyword) == 0);
  }
  fuzz_check(i == model.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_quiet_reports();
  fuzz_input in(data, size);
  extra_desc *list = nullptr;
  std::vector<entry> model;
  int next_id = 1;
  for (int step = 0; step < 400 && !in.empty(); step++) {
    int op = in.take_int(0, 11);
    const char *keyword = keywords[in.take_int(0, keyword_count - 1)];
    // Taken before the operation runs, so the cases below compare against the state the list had
    // then.
    int found = model_find(model, keyword);
    switch (op) {
      case 0: {
        extra_desc *r = extra_desc_list_find(&list, keyword);
        fuzz_check(found < 0 ? r == nullptr : r != nullptr && r->values[0] == model[found].id);
        break;
      }
      case 1:
        extra_desc_list_push_front(&list, make(keyword, next_id));
        model.insert(model.begin(), {keyword, next_id++});
        break;
      case 2:
        extra_desc_list_append(&list, make(keyword, next_id));
        model.push_back({keyword, next_id++});
        break;
      case 3: {
        extra_desc *r = extra_desc_list_find_or_add_front(&list, keyword);
        fuzz_check(r != nullptr);
        // A null keyword is never found, so each such call adds another record. A new record gets
        // its id here, since the call takes none.
        if (found < 0) {
          r->values[0] = next_id;
          model.insert(model.begin(), {keyword, next_id++});
        }
        break;
      }
      case 4: {
        extra_desc *r = extra_desc_list_find_or_append(&list, keyword);
        fuzz_check(r != nullptr);
        if (found < 0) {
          r->values[0] = next_id;
          model.push_back({keyword, next_id++});
        }
        break;
      }
      case 5: {
        extra_desc *r = extra_desc_list_unlink(&list, keyword);
        fuzz_check(found < 0 ? r == nullptr : r != nullptr && r->next == nullptr && r->values[0] == model[found].id);
        if (r) model.erase(model.begin() + found);
        free_extra_desc(r);
        break;
      }
      case 6:
        fuzz_check(extra_desc_list_remove(&list, keyword) == (found < 0 ? 0 : 1));
        if (found >= 0) model.erase(model.begin() + found);
        break;
      case 7: {
        // A record picked by position, or one that is in no list.
        int at = in.take_int(0, 40);
        // With 5 records, a position of 5 or more runs off the end and leaves null, which selects
        // the stray branch.
        extra_desc *r = list;
        for (int i = 0; r && i < at; i++) r = r->next;
        if (r) {
          fuzz_check(extra_desc_list_remove_entry(&list, r) == 1);
          model.erase(model.begin() + at);
        } else {
          // The stray may share its keyword with a listed record, so removal has to go by address
          // and not by keyword. It stays owned here after the refusal.
          extra_desc *stray = make(keyword, 0);
          fuzz_check(extra_desc_list_remove_entry(&list, stray) == 0);
          free_extra_desc(stray);
        }
        break;
      }
      case 8: {
        int count = in.take_int(-1, 20);
        truncate_extra_list(&list, count);
        // A count below 1 leaves the list whole; 3 keeps the first three of five, and 9 changes
        // nothing.
        if (count >= 1 && (size_t)count < model.size()) model.resize(count);
        break;
      }
      case 9: {
        extra_desc *copy = nullptr;
        copy_extra_list(&copy, list);
        check_same(copy, model);
        // The original goes first, so the checks after this step read a copy that must not depend
        // on it.
        free_extra_list(&list);
        list = copy;
        break;
      }
      case 10: {
        extra_desc *r = make(keyword, next_id);
        append_to_list(&list, r);
        model.push_back({keyword, next_id++});
        break;
      }
      default: {
        // Built afresh each time, so it must find the end of whatever list exists, even an empty
        // one.
        extra_desc_appender tail(&list);
        extra_desc *r = make(keyword, next_id);
        tail.append(r);
        model.push_back({keyword, next_id++});
        break;
      }
    }
    check_same(list, model);
  }
  free_extra_list(&list);
  return 0;
}
