// The bounded text buffer against a std::string model: a script of appends and edits on
// a heap buffer of a capacity the input picks. Every step must leave the same text,
// the terminator in place and nothing written past the capacity.

#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "runtime/string_buffer.h"

namespace {

// Word breaks for words_of and the trailing trim; a newline counts here, unlike in
// is_blank_or_tab.
bool is_separator(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

// A newline does not end a word when the last word is dropped: "a\nb c" becomes "a\nb", then "".
bool is_blank_or_tab(char c) {
  return c == ' ' || c == '\t';
}

// Text past the capacity is dropped character by character, so a long append keeps the prefix that
// fits: at capacity 5, "abc" plus "defg" gives "abcde". The terminator is not counted in the
// capacity.
struct model {
  std::string text;
  size_t capacity;
  void add(char c) {
    if (text.size() < capacity) text += c;
  }
  void add(const std::string &s) {
    for (char c : s) add(c);
  }
};

// Leading and trailing separators vanish and each inner run becomes one blank: "  a \t b\n" gives
// "a b".
std::string words_of(const std::string &s) {
  std::string out;
  size_t i = 0;
  while (i < s.size() && is_separator(s[i])) i++;
  while (i < s.size()) {
    if (is_separator(s[i])) {
      while (i < s.size() && is_separator(s[i])) i++;
      // The blank waits until a further word is certain, which keeps a trailing run from leaving
      // one.
      if (i < s.size()) out += ' ';
      continue;
    }
    out += s[i++];
  }
  return out;
}

// "~~" stands for one tilde, a tilde with any other character is removed as a pair, and a lone
// tilde at the end is dropped: "a~rb~~c~" gives "ab~c".
std::string without_tilde_codes(const std::string &s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (s[i] != '~') {
      out += s[i++];
      continue;
    }
    if (i + 1 >= s.size()) break;
    if (s[i + 1] == '~') out += '~';
    i += 2;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_quiet_reports();
  fuzz_input in(data, size);
  int capacity = in.take_int(0, 100);
  krel_string_buffer buffer;
  buffer.init_heap(capacity);
  // The quiet setting must not alter the text: the checks after each step are the same for both
  // values.
  buffer.set_quiet(in.take_byte() & 1);
  model m{std::string(), (size_t)buffer.capacity};
  fuzz_check(buffer.capacity == capacity);
  for (int step = 0; step < 200 && !in.empty(); step++) {
    int op = in.take_int(0, 13);
    switch (op) {
      case 0: {
        std::string s = in.take_text(150);
        buffer.append(s.c_str());
        m.add(s);
        break;
      }
      case 1: {
        char c = (char)in.take_byte();
        buffer.append_char(c);
        // A zero byte is stored like any other character, so the buffer's length must count it
        // too.
        m.add(c);
        break;
      }
      case 2: {
        // The top two bytes are widened to unsigned before the shift, as a set high bit would not
        // fit a signed int. Negative numbers are reached this way.
        int32_t n = (int32_t)((uint32_t)in.take_byte() << 24 | (uint32_t)in.take_byte() << 16 | in.take_byte() << 8 |
                              in.take_byte());
        buffer.append_int(n);
        m.add(std::to_string(n));
        break;
      }
      case 3: {
        std::string s = in.take_text(150);
        buffer.append_line(s.c_str());
        // Only the text before the first newline is added, without the newline; with none, find
        // gives npos and substr takes it all.
        m.add(s.substr(0, s.find('\n')));
        break;
      }
      case 4: {
        std::string s = in.take_text(150);
        buffer.append_words(s.c_str());
        m.add(words_of(s));
        break;
      }
      case 5: {
        std::string s = in.take_text(150);
        buffer.append_without_tilde_codes(s.c_str());
        m.add(without_tilde_codes(s));
        break;
      }
      case 6: {
        int kind = in.take_int(0, 3);
        int n = in.take_int(0, 120);
        buffer.append_separator(kind, n);
        const char *pattern = kind == 1 ? "==" : kind == 2 ? "=-" : "--";
        // The pattern alternates by the parity of i, so kind 2 with n = 3 gives "=-=".
        for (int i = 0; i < n; i++) m.add(pattern[i & 1]);
        break;
      }
      case 7:
        buffer.clear();
        m.text.clear();
        break;
      case 8:
        buffer.strip_tilde_codes();
        // This works on text already cut to the capacity, so a code that lost its second character
        // there goes as a lone tilde.
        m.text = without_tilde_codes(m.text);
        break;
      case 9: {
        // Trailing blanks go first, then the word, then the blanks before it: "one two  " becomes
        // "one", and a single word leaves nothing.
        size_t end = m.text.size();
        while (end > 0 && is_blank_or_tab(m.text[end - 1])) end--;
        while (end > 0 && !is_blank_or_tab(m.text[end - 1])) end--;
        while (end > 0 && is_blank_or_tab(m.text[end - 1])) end--;
        m.text.resize(end);
        buffer.drop_last_word();
        break;
      }
      case 10: {
        int n = in.take_int(-2, 110);
        buffer.remove_prefix(n);
        // Zero and negative counts change nothing; erase clamps a count beyond the end, which
        // empties the text.
        if (n > 0) m.text.erase(0, (size_t)n);
        break;
      }
      case 11:
        buffer.trim_trailing_whitespace();
        while (!m.text.empty() && is_separator(m.text.back())) m.text.pop_back();
        break;
      case 12: {
        // Only blanks replace characters; the model takes the result once checked.
        std::string before(buffer.data, buffer.length);
        buffer.blank_punctuation();
        fuzz_check(buffer.length == (int)before.size());
        for (size_t i = 0; i < before.size(); i++) fuzz_check(buffer.data[i] == before[i] || buffer.data[i] == ' ');
        m.text.assign(buffer.data, buffer.length);
        break;
      }
      default: {
        krel_string_buffer copy;
        copy.set_quiet(1);
        copy.init_heap_copy(buffer);
        fuzz_check(copy.length == buffer.length && memcmp(copy.data, buffer.data, buffer.length) == 0);
        buffer.clear_and_zero();
        m.text.clear();
        buffer.assign(copy);
        // The copy was compared with the buffer before the wipe, so the checks below require
        // assign to bring back the same text.
        m.text.assign(copy.data, copy.length);
        break;
      }
    }
    // The range comes first because the next two checks use length to reach into data.
    fuzz_check(buffer.length >= 0 && buffer.length <= buffer.capacity);
    fuzz_check(buffer.data[buffer.length] == 0);
    fuzz_check(std::string(buffer.data, buffer.length) == m.text);
  }
  buffer.destroy_heap();
  return 0;
}
