#include "group_members.h"

#include <new>

#include "runtime/logfile.h"
#include "runtime/number_parse.h"
#include "runtime/report.h"

namespace {

// Words of the group text are separated by blanks, tabs and newlines; a carriage
// return belongs to the word (and to a name) it follows.
bool is_separator(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

const char *skip_separators(const char *p) {
  while (*p != 0 && is_separator(*p)) ++p;
  return p;
}

const char *skip_word(const char *p) {
  while (*p != 0 && !is_separator(*p)) ++p;
  return p;
}

void keep_text(krel_string_buffer &buffer, const char *start, const char *end) {
  int64_t length = end - start;
  if (length > krel_string_buffer::stack_capacity) length = krel_string_buffer::stack_capacity;
  for (int64_t i = 0; i < length; ++i) buffer.append_char(start[i]);
}

// A follower row's text runs to the end of the line (NUL, newline or carriage return);
// a closing "-" or "." that mirrors the opening one is dropped.
void keep_follower_text(krel_string_buffer &buffer, const char *start) {
  const char *end = start;
  while (*end != 0 && *end != '\n' && *end != '\r') ++end;
  if (end > start && (end[-1] == '-' || end[-1] == '.')) --end;
  keep_text(buffer, start, end);
}

// A name runs to the newline, blanks and a carriage return included.
void keep_name(krel_string_buffer &buffer, const char *start) {
  const char *end = start;
  while (*end != 0 && *end != '\n') ++end;
  keep_text(buffer, start, end);
}

}  // namespace

krel_group_member *krel_group_parse_line(const char *line) {
  if (line == nullptr) return nullptr;
  int32_t values[krel_group_member::value_count];
  const char *p = line;
  for (int i = 0; i < krel_group_member::value_count; ++i) {
    p = skip_separators(p);
    if (!parse_int_arg(p, &values[i])) {
      if (krel_debug_level > 1)
        krel_log_printf("krel_group_display::parse_update_line() - bad value at offset %d.\n", i);
      return nullptr;
    }
    p = skip_word(p);
  }
  auto *record = new (std::nothrow) krel_group_member;
  if (record == nullptr) return nullptr;
  for (int i = 0; i < krel_group_member::value_count; ++i) record->values[i] = values[i];
  // Six numbers at the very end of the text leave no seventh word: a member without a
  // name, read no further than the terminator.
  p = skip_separators(p);
  if (*p == '-' || *p == '.') {
    record->kind = *p == '-' ? krel_group_kind_follower_dash : krel_group_kind_follower_dot;
    keep_follower_text(record->text, p + 1);
  } else {
    record->kind = krel_group_kind_member;
    keep_name(record->text, p);
  }
  return record;
}

const char *krel_group_next_line(const char *line) {
  while (*line != 0 && *line != '\n') ++line;
  return *line == '\n' ? line + 1 : line;
}

int krel_group_list::set_text(const char *text) {
  clear();
  if (text == nullptr) return 0;
  const char *line = text;
  while (*line != 0 && records < max_records) {
    krel_group_member *record = krel_group_parse_line(line);
    if (record == nullptr) break;
    if (tail != nullptr)
      tail->next = record;
    else
      head = record;
    tail = record;
    ++records;
    line = krel_group_next_line(line);
  }
  return records;
}

void krel_group_list::clear() {
  while (head != nullptr) {
    krel_group_member *next = head->next;
    delete head;
    head = next;
  }
  tail = nullptr;
  records = 0;
}

int krel_group_list::member_rows() const {
  int n = 0;
  for (const krel_group_member *m = head; m != nullptr; m = m->next)
    if (m->kind == krel_group_kind_member) ++n;
  return n;
}

int krel_group_list::follower_rows() const {
  return records - member_rows();
}

int32_t krel_group_list::needed_height(int32_t member_row_height, int32_t text_row_height) const {
  if (head == nullptr) return 1;
  const int64_t m = member_rows();
  const int64_t f = follower_rows();
  int64_t height = m * member_row_height + f * text_row_height + m + f + 1;
  if (f > 0) height += 6;
  if (height > INT32_MAX) return INT32_MAX;
  return height < 1 ? 1 : (int32_t)height;
}
