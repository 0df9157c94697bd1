#include "panels/fkey_label_lines.h"

#include <algorithm>
#include <cstring>

namespace {

bool is_gap(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

void append_shown(krel_string_buffer *line, const char *text, size_t count) {
  for (size_t i = 0; i < count; ++i) line->append_char(is_gap(text[i]) ? ' ' : text[i]);
}

// What line 1 shows of the label (its first `shown` characters) and where the rest for
// line 2 starts (null: there is none).
struct first_line {
  size_t shown;
  const char *rest;
};

first_line break_first_line(const char *label, size_t k) {
  size_t length = strlen(label);
  size_t word = 0;
  while (word < length && !is_gap(label[word])) ++word;
  if (word > k) return {k, label + word};
  if (length <= k) return {length, nullptr};
  // There is a gap at or before k: the first word ends no later than k.
  size_t cut = k;
  while (!is_gap(label[cut])) --cut;
  size_t end = cut;
  while (end > 0 && is_gap(label[end - 1])) --end;
  return {end, label + end};
}

}  // namespace

void krel_fkey_break_label(const char *label, krel_fkey_fit_function fit, void *context, krel_string_buffer *line1,
                           krel_string_buffer *line2) {
  line1->clear();
  line2->clear();
  if (label == nullptr || label[0] == 0) return;
  size_t k = static_cast<size_t>(std::max(1, fit(context, label)));
  first_line first = break_first_line(label, k);
  append_shown(line1, label, first.shown);
  if (first.rest == nullptr) return;
  const char *rest = first.rest;
  while (is_gap(*rest)) ++rest;
  if (*rest == 0) return;
  size_t m = static_cast<size_t>(std::max(1, fit(context, rest)));
  size_t taken = std::min({m, static_cast<size_t>(krel_fkey_line2_most), strlen(rest)});
  // A word cut at the end of the line leaves a fragment; one of one or two characters
  // says nothing, so the line ends at the blank before it. A word that ends with the
  // line is whole and stays.
  if (rest[taken] != 0 && !is_gap(rest[taken])) {
    for (size_t p = taken >= 3 ? taken - 3 : 0; p < taken; ++p) {
      if (is_gap(rest[p])) {
        taken = p;
        break;
      }
    }
  }
  append_shown(line2, rest, taken);
}
