/*
 * Composes text in a bounded buffer that starts in inline storage and can move to the heap. data
 * points at whichever storage is in use, and capacity leaves out the terminator, so each storage
 * holds capacity + 1 bytes. The append functions stop at capacity and set dropped when a character
 * is lost. Functions that empty or release the buffer report an overflow first, because the report
 * needs the old text and flags.
 */
#include "runtime/string_buffer.h"

#include <cstdlib>
#include <cstring>

#include "runtime/logfile.h"
#include "runtime/report.h"
#include "runtime/words.h"

namespace {

bool is_blank_or_tab(char c) {
  return c == ' ' || c == '\t';
}

// Characters that blank_punctuation turns into blanks.
const char punctuation[] = "!\"$&'()*+,-.=[]_`";

}  // namespace

krel_string_buffer::krel_string_buffer()
    : data(inline_storage), capacity(stack_capacity), quiet(0), length(0), dropped(0) {
  inline_storage[0] = 0;
}

// The heap path reports inside release_storage, so only the inline path reports here; the 7 bytes
// copied include the terminator.
krel_string_buffer::~krel_string_buffer() {
  if (is_heap()) {
    destroy_heap();
    return;
  }
  report_if_overflowed();
  memcpy(inline_storage, "(dead)", 7);
}

void krel_string_buffer::report_if_overflowed() const {
  if (has_overflowed()) report_overflow();
}

// Returns the buffer to its empty inline form, usable again at once. The heap block is zeroed over
// capacity + 1 bytes before it is freed, so capacity must still be the old one at that point.
// quiet is left alone.
void krel_string_buffer::release_storage() {
  report_if_overflowed();
  if (is_heap()) {
    memset(data, 0, (size_t)capacity + 1);
    free(data);
  }
  data = inline_storage;
  capacity = stack_capacity;
  length = 0;
  dropped = 0;
  inline_storage[0] = 0;
}

void krel_string_buffer::init_heap(int new_capacity) {
  release_storage();
  // Cleared only after the release, so that the old text is still reported or silenced by the old
  // setting.
  quiet = 0;
  if (new_capacity < 0) new_capacity = 0;
  char *storage = (char *)malloc((size_t)new_capacity + 1);
  if (!storage) {
    // Keep a usable, empty buffer that accepts nothing.
    notify_hook("Error in krel_string_buffer::init_heap(), out of memory.", krel_log_hardfail, krel_fac_core);
    // release_storage has already pointed data at the inline storage and ended it with a zero, so
    // reads see an empty text.
    capacity = 0;
    return;
  }
  data = storage;
  capacity = new_capacity;
  data[0] = 0;
}

void krel_string_buffer::init_heap_from_text(const char *text, int new_capacity) {
  init_heap(new_capacity);
  if (text) append(text);
}

// other must be a different buffer, because init_heap releases this one's storage before other is
// read. The length is limited again since a failed allocation leaves a capacity of 0.
void krel_string_buffer::init_heap_copy(const krel_string_buffer &other) {
  init_heap(other.capacity);
  int n = other.length < capacity ? other.length : capacity;
  memcpy(data, other.data, (size_t)n);
  length = n;
  data[length] = 0;
}

krel_string_buffer &krel_string_buffer::assign(const krel_string_buffer &other) {
  if (&other == this) return *this;
  // The old text is discarded, not lost to an overflow.
  length = 0;
  dropped = 0;
  // Storage only grows: a capacity already large enough is kept. init_heap resets quiet, hence the
  // save and restore around it.
  if (capacity < other.capacity) {
    int keep_quiet = quiet;
    init_heap(other.capacity);
    quiet = keep_quiet;
  }
  int n = other.length < capacity ? other.length : capacity;
  memmove(data, other.data, (size_t)n);
  length = n;
  data[length] = 0;
  return *this;
}

void krel_string_buffer::destroy_heap() {
  release_storage();
}

// text must not be null. With capacity 5, appending "abcdefg" to an empty buffer stores "abcde"
// and sets dropped.
void krel_string_buffer::append(const char *text) {
  while (length < capacity && *text) data[length++] = *text++;
  data[length] = 0;
  if (*text) dropped = 1;
}

void krel_string_buffer::append_char(char c) {
  if (is_full()) {
    dropped = 1;
    return;
  }
  data[length++] = c;
  data[length] = 0;
}

void krel_string_buffer::append_int(int32_t n) {
  char digits[16];
  krel_format_int(digits, n);
  append(digits);
}

// The newline is neither stored nor counted as lost. The result is the buffer's whole length, not
// the number of characters added.
int krel_string_buffer::append_line(const char *text) {
  if (!text) return 0;
  while (length < capacity && *text && *text != '\n') data[length++] = *text++;
  data[length] = 0;
  if (*text && *text != '\n') dropped = 1;
  return length;
}

// Leading and trailing separators vanish and inner runs become one blank: "  a \t b " appends "a
// b". No blank is put between the text already held and the first word.
void krel_string_buffer::append_words(const char *text) {
  if (!text) return;
  while (krel_is_word_separator(*text)) text++;
  while (*text) {
    if (krel_is_word_separator(*text)) {
      while (krel_is_word_separator(*text)) text++;
      if (!*text) break;
      append_char(' ');
      continue;
    }
    append_char(*text++);
  }
}

// Drops each tilde with the character after it, except that "~~" leaves one tilde: "a~Rb~~"
// appends "ab~". A lone tilde at the end is dropped.
int krel_string_buffer::append_without_tilde_codes(const char *text) {
  if (!text) return 0;
  while (*text) {
    if (*text != '~') {
      append_char(*text++);
      continue;
    }
    if (text[1] == '~') append_char('~');
    if (!text[1]) break;
    text += 2;
  }
  return length;
}

void krel_string_buffer::append_separator(int kind, int n) {
  const char *pattern = kind == 1 ? "==" : kind == 2 ? "=-" : "--";
  for (int i = 0; i < n; i++) append_char(pattern[i & 1]);
}

void krel_string_buffer::clear() {
  report_if_overflowed();
  length = 0;
  dropped = 0;
  data[0] = 0;
}

void krel_string_buffer::clear_and_zero() {
  report_if_overflowed();
  length = 0;
  dropped = 0;
  memset(data, 0, (size_t)capacity + 1);
}

int krel_string_buffer::strip_tilde_codes() {
  // Removing codes never lengthens the text, so the rewrite can run in place.
  int out = 0;
  for (int in = 0; in < length;) {
    if (data[in] != '~') {
      data[out++] = data[in++];
      continue;
    }
    if (in + 1 >= length) break;
    if (data[in + 1] == '~') data[out++] = '~';
    in += 2;
  }
  length = out;
  data[length] = 0;
  return length;
}

// Keeps the length, so positions in the text stay valid. A tilde is blanked together with a letter
// after it; another character after it is stepped over unchanged, so "~5" becomes " 5".
void krel_string_buffer::blank_punctuation() {
  for (int i = 0; i < length; i++) {
    char c = data[i];
    if (c == '~') {
      data[i] = ' ';
      if (i + 1 >= length) break;
      char next = data[i + 1];
      if ((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z')) data[i + 1] = ' ';
      i++;
      continue;
    }
    // strchr also finds the terminator, so a zero byte has to be excluded first.
    if (c && strchr(punctuation, c)) data[i] = ' ';
  }
}

// The three scans pass trailing blanks, the word, then the blanks before it: "one two  " becomes
// "one", and a single word leaves an empty text.
void krel_string_buffer::drop_last_word() {
  int end = length;
  while (end > 0 && is_blank_or_tab(data[end - 1])) end--;
  while (end > 0 && !is_blank_or_tab(data[end - 1])) end--;
  while (end > 0 && is_blank_or_tab(data[end - 1])) end--;
  length = end;
  data[length] = 0;
}

void krel_string_buffer::remove_prefix(int n) {
  if (n < 1) return;
  if (n >= length) {
    length = 0;
    data[0] = 0;
    return;
  }
  memmove(data, data + n, (size_t)(length - n));
  length -= n;
  data[length] = 0;
}

void krel_string_buffer::trim_trailing_whitespace() {
  while (length > 0 && krel_is_word_separator(data[length - 1])) length--;
  data[length] = 0;
}

// The local buffer receives at most 100 characters plus two short fixed texts, far below its
// capacity, so its own destructor cannot start another report.
void krel_string_buffer::report_overflow() const {
  if (quiet) return;
  krel_string_buffer report;
  report.append("String Buffer overflow, first few chars were ->");
  for (int i = 0; i < length && i < 100 && data[i]; i++) {
    unsigned char c = (unsigned char)data[i];
    report.append_char(c >= 32 && c <= 126 ? (char)c : '.');
  }
  report.append("<-");
  notify_hook(report.data, krel_log_softfail, krel_fac_core);
}

char *krel_strdup(const char *text) {
  return text ? strdup(text) : nullptr;
}

// Clearing the caller's pointer makes a second call on the same location do nothing.
void krel_free_and_clear(char **location) {
  if (!location || !*location) return;
  free(*location);
  *location = nullptr;
}
