#pragma once
// Bounded text buffer: the one text-composition type of the program. Appends stop at
// the capacity; a buffer that became full reports it once, when it is emptied or ends
// its life (unless quiet). A text that fills the buffer exactly counts as an overflow;
// a buffer of capacity 0 is full from the start, so it counts one only when text was
// offered to it and lost.

#include <cstdint>

class krel_string_buffer {
 public:
  static constexpr int stack_capacity = 5999;

  // The stack form: inline storage of stack_capacity + 1 bytes.
  krel_string_buffer();
  // End of life: overflow report when full; a stack form's storage then reads "(dead)".
  // A heap form that was not destroyed explicitly is destroyed here.
  ~krel_string_buffer();
  krel_string_buffer(const krel_string_buffer &) = delete;
  krel_string_buffer &operator=(const krel_string_buffer &) = delete;

  // Heap forms. Any storage held before is released first (with the overflow report).
  // When the heap cannot supply the storage the buffer keeps a capacity of 0.
  void init_heap(int capacity);
  void init_heap_from_text(const char *text, int capacity);
  void init_heap_copy(const krel_string_buffer &other);
  krel_string_buffer &assign(const krel_string_buffer &other);
  void destroy_heap();

  void append(const char *text);
  void append_char(char c);
  void append_int(int32_t n);
  int append_line(const char *text);
  void append_words(const char *text);
  int append_without_tilde_codes(const char *text);
  void append_separator(int kind, int n);

  void clear();
  void clear_and_zero();
  int strip_tilde_codes();
  void blank_punctuation();
  void drop_last_word();
  void remove_prefix(int n);
  void trim_trailing_whitespace();

  void set_quiet(int flag) { quiet = flag; }
  void report_overflow() const;
  bool is_full() const { return length >= capacity; }
  // Full with text in it, or full and some text did not fit: what the report is for.
  bool has_overflowed() const { return is_full() && (length > 0 || dropped); }
  const char *text() const { return data; }

  // Appends defined beside the concept they serve.
  void append_log_tag(uint32_t level, int facility);                             // report.cpp
  void append_utf8_as_ascii(const char *text);                                   // utf8_ascii.cpp
  int append_base64(const void *bytes, int count);                               // base64.cpp
  int append_base64_text(const char *text);                                      // base64.cpp
  int append_base64_decoded(const char *text);                                   // base64.cpp
  void append_uk1_sealed(const char *pass_phrase, const void *data, int count);  // envelope.cpp
  void append_uk1_sealed_text(const char *pass_phrase, const char *text);        // envelope.cpp
  int append_uk1_opened(const char *pass_phrase, const char *base64_text);       // envelope.cpp
  void append_random_alnum(int n);                                               // random.cpp
  void append_random_base32(int n);                                              // random.cpp
  void append_random_hex(int n);                                                 // random.cpp
  void append_random_base64(int n);                                              // random.cpp

  char *data;
  int32_t capacity;
  int32_t quiet;
  int32_t length;

 private:
  bool is_heap() const { return data != inline_storage; }
  void release_storage();
  void report_if_overflowed() const;
  // Non-zero once an append lost a character since the text was last emptied.
  int32_t dropped;
  char inline_storage[stack_capacity + 1];
};

// Owned C strings: heap copies made by krel_strdup, released by krel_free_and_clear.
char *krel_strdup(const char *text);
void krel_free_and_clear(char **location);
