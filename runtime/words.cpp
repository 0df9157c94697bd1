/*
 * Steps through and compares words in place. The stepping functions return pointers into the
 * caller's text, so a result stays valid only as long as that text does, and the string it points
 * to runs on past the word. next_arg is the step that last_arg, count_args and the list functions
 * repeat. The list functions start from first_word and hand each list word to word_equal or
 * word_abbrev, which shares abbrev_walk with word_prefix. Nothing is allocated or kept between
 * calls.
 */
#include "runtime/words.h"

#include "runtime/report.h"

namespace {

// Words longer than this never compare equal, which bounds every comparison.
constexpr int max_compared = 400;

bool ends_word(char c) {
  return c == 0 || krel_is_word_separator(c);
}
bool ends_line_word(char c) {
  return c == 0 || c == ' ' || c == '\n';
}

char fold(char c) {
  return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
}

// Needs no test for the end of the text: the terminator is not a separator, so the loop stops on
// it.
const char *skip_separators(const char *p) {
  while (krel_is_word_separator(*p)) p++;
  return p;
}

// The first word of a text, or null when it has none.
const char *first_word(const char *text) {
  const char *p = skip_separators(text);
  return *p ? p : nullptr;
}

// The walk shared by word_abbrev and word_prefix: the first characters must match
// (whatever they are), then text's word may end anywhere inside target's word.
int abbrev_walk(const char *text, const char *target, int minimum_length) {
  if (!text || !target || !*text || !*target) return 0;
  if (fold(text[0]) != fold(target[0])) return 0;
  for (int i = 1; i < max_compared; i++) {
    if (ends_word(text[i])) {
      // The minimum counts only while target's word goes on. With a minimum of 3, "he" against
      // "hello" ends at i = 2 and gives 0, while "hi" against "hi there" gives 2.
      if (i >= minimum_length || ends_word(target[i])) return i;
      return 0;
    }
    // Also keeps target[i] in bounds: text[i] is inside a word here, so a terminator or separator
    // in target cannot match it and ends the walk.
    if (fold(text[i]) != fold(target[i])) return 0;
  }
  return 0;
}

}  // namespace

const char *next_arg(const char *text) {
  if (!text) {
    notify_hook("Error in next_arg(), NULL pointer passed in.", krel_log_sanity, krel_fac_core);
    return nullptr;
  }
  const char *p = skip_separators(text);
  if (!*p) return nullptr;
  while (!ends_word(*p)) p++;
  p = skip_separators(p);
  return *p ? p : nullptr;
}

const char *next_arg_eol(const char *text) {
  if (!text) {
    notify_hook("Error in next_arg_eol(), NULL pointer passed in.", krel_log_sanity, krel_fac_core);
    return nullptr;
  }
  const char *p = text;
  while (*p == ' ') p++;
  if (!*p || *p == '\n') return nullptr;
  while (!ends_line_word(*p)) p++;
  while (*p == ' ') p++;
  if (!*p || *p == '\n') return nullptr;
  return p;
}

const char *last_arg(const char *text) {
  if (!text) {
    notify_hook("Error in last_arg(), NULL pointer passed in.", krel_log_sanity, krel_fac_core);
    return nullptr;
  }
  const char *last = text;
  for (const char *p = next_arg(text); p; p = next_arg(p)) last = p;
  return last;
}

const char *next_line(const char *text) {
  if (!text) {
    notify_hook("Error in next_line(), NULL pointer passed in.", krel_log_sanity, krel_fac_core);
    return nullptr;
  }
  const char *p = text;
  while (*p && *p != '\n' && *p != '\r') p++;
  if (!*p) return nullptr;
  // A pair counts as one break, so "a\r\nb" leads to "b". In "a\n\nb" the newlines are two breaks,
  // and the result is the empty line that starts at the second.
  bool pair = (p[0] == '\n' && p[1] == '\r') || (p[0] == '\r' && p[1] == '\n');
  p += pair ? 2 : 1;
  return *p ? p : nullptr;
}

int count_args(const char *text) {
  if (!text) return 0;
  int count = 1;
  for (const char *p = next_arg(text); p; p = next_arg(p)) count++;
  return count;
}

int word_equal(const char *text, const char *keyword) {
  if (!text || !keyword) return 0;
  for (int i = 0; i < max_compared; i++) {
    bool text_ends = ends_word(text[i]);
    bool keyword_ends = ends_word(keyword[i]);
    // Both words must end at the same index. Two equal words of 399 characters still meet here at
    // i = 399; with 400 the loop runs out first.
    if (text_ends || keyword_ends) return text_ends && keyword_ends;
    if (fold(text[i]) != fold(keyword[i])) return 0;
  }
  return 0;
}

int word_abbrev(const char *text, const char *target, int minimum_length) {
  return abbrev_walk(text, target, minimum_length);
}

int word_prefix(const char *text, const char *target) {
  // The walk returns lengths from i = 1 up, so a minimum of 0 rules out no match.
  return abbrev_walk(text, target, 0);
}

int word_in_list(const char *text, const char *list) {
  if (!text || !list) return 0;
  // first_word is needed because word_equal does not skip leading separators and would see an
  // empty word at the start of a list such as " a b".
  for (const char *word = first_word(list); word; word = next_arg(word)) {
    if (word_equal(text, word)) return 1;
  }
  return 0;
}

int word_abbrev_in_list(const char *text, const char *list, int minimum_length) {
  if (!text || !list) return 0;
  for (const char *word = first_word(list); word; word = next_arg(word)) {
    if (word_abbrev(text, word, minimum_length)) return 1;
  }
  return 0;
}

int all_words_abbrev_in_list(const char *text, const char *list, int minimum_length) {
  if (!text || !list) return 0;
  const char *word = first_word(text);
  // Without this exit the loop would not run and a text without words would give 1.
  if (!word) return 0;
  for (; word; word = next_arg(word)) {
    if (!word_abbrev_in_list(word, list, minimum_length)) return 0;
  }
  return 1;
}

int any_word_in_list(const char *text, const char *list) {
  if (!text || !list) return 0;
  for (const char *word = first_word(text); word; word = next_arg(word)) {
    if (word_in_list(word, list)) return 1;
  }
  return 0;
}

int all_words_in_list(const char *text, const char *list) {
  if (!text || !list) return 0;
  const char *word = first_word(text);
  if (!word) return 0;
  for (; word; word = next_arg(word)) {
    if (!word_in_list(word, list)) return 0;
  }
  return 1;
}
