// Word and argument parsing of commands and protocol lines against a model that splits
// the text into words, and the bounded copy into a destination of exactly its size.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "runtime/safe_copy.h"
#include "runtime/words.h"

namespace {

bool is_separator(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

char fold(char c) {
  return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
}

// The word starting at text[0] (empty when it starts with a separator).
std::string word_at(const char *text) {
  size_t n = 0;
  while (text[n] && !is_separator(text[n])) n++;
  return std::string(text, n);
}

std::string folded(std::string s) {
  for (char &c : s) c = fold(c);
  return s;
}

// Start offsets of the words of text.
std::vector<size_t> word_starts(const std::string &text) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size(); i++) {
    if (!is_separator(text[i]) && (i == 0 || is_separator(text[i - 1]))) starts.push_back(i);
  }
  return starts;
}

bool model_word_equal(const char *a, const char *b) {
  std::string x = word_at(a), y = word_at(b);
  return x.size() < 400 && folded(x) == folded(y);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_quiet_reports();
  fuzz_input in(data, size);
  int minimum_length = in.take_int(0, 8);
  int copy_size = in.take_int(1, 64);
  std::string text = in.take_text(2000);
  std::string list = in.take_text(2000);
  const char *t = text.c_str();
  const char *l = list.c_str();

  std::vector<size_t> starts = word_starts(text);
  fuzz_check(count_args(t) == (starts.empty() ? 1 : (int)starts.size()));
  const char *next = next_arg(t);
  fuzz_check(starts.size() < 2 ? next == nullptr : next == t + starts[1]);
  const char *last = last_arg(t);
  fuzz_check(starts.size() < 2 ? last == t : last == t + starts.back());
  const char *line = next_line(t);
  fuzz_check(line == nullptr || (line > t && line <= t + text.size() && *line != 0));
  const char *eol = next_arg_eol(t);
  fuzz_check(eol == nullptr ||
             (eol > t && *eol != 0 && *eol != ' ' && *eol != '\n' && memchr(t, '\n', eol - t) == nullptr));

  fuzz_check(word_equal(t, l) == (model_word_equal(t, l) ? 1 : 0));
  fuzz_check(word_equal(t, l) == word_equal(l, t));
  int abbrev = word_abbrev(t, l, minimum_length);
  // A text that starts with a separator has no first word to abbreviate with; what the
  // walk answers for it is not modelled.
  if (abbrev > 0 && !is_separator(t[0])) {
    fuzz_check(abbrev == (int)word_at(t).size() && abbrev < 400);
    fuzz_check(folded(text.substr(0, abbrev)) == folded(list.substr(0, abbrev)));
    fuzz_check(abbrev >= minimum_length || word_at(l).size() == (size_t)abbrev);
  }
  int prefix = word_prefix(t, l);
  fuzz_check(prefix == word_abbrev(t, l, 0));

  bool in_list = false;
  for (size_t s : word_starts(list)) in_list = in_list || model_word_equal(t, l + s);
  fuzz_check(word_in_list(t, l) == (in_list ? 1 : 0));
  bool any = false, all = !starts.empty();
  for (size_t s : starts) {
    bool found = word_in_list(t + s, l) == 1;
    any = any || found;
    all = all && found;
  }
  fuzz_check(any_word_in_list(t, l) == (any ? 1 : 0));
  fuzz_check(all_words_in_list(t, l) == (all ? 1 : 0));
  word_abbrev_in_list(t, l, minimum_length);
  all_words_abbrev_in_list(t, l, minimum_length);

  // A destination of exactly copy_size bytes, so that a write past it is caught.
  std::unique_ptr<char[]> destination(new char[copy_size]);
  int copied = safe_strcpy(destination.get(), t, copy_size);
  fuzz_check(copied == (text.size() < (size_t)copy_size ? 1 : 0));
  fuzz_check(text.substr(0, copy_size - 1) == destination.get());
  return 0;
}
