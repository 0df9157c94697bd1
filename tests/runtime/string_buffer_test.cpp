/*
 * Tests a text buffer of fixed capacity by filling it to the limit or beyond and then looking at
 * its text, its length and the reports it made. A full buffer reports when it is cleared or its
 * life ends, not when the text is appended. A report_recorder collects those reports, and the
 * tests that use one declare it before their buffers, so that it outlives them. Further tests run
 * tables of inputs through the methods that add or edit text.
 */
#include "runtime/string_buffer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "support/report_recorder.h"

namespace {

// Start of the overflow report; after it come up to 100 characters of the buffer's text and then
// "<-".
const char overflow_prefix[] = "String Buffer overflow, first few chars were ->";

// n must not be negative, since std::string would turn it into a huge size.
void fill(krel_string_buffer &buffer, int n, char c = 'x') {
  std::string text(n, c);
  buffer.append(text.c_str());
}

TEST(string_buffer, stack_form_starts_empty_with_capacity_5999) {
  krel_string_buffer buffer;
  EXPECT_EQ(5999, buffer.capacity);
  EXPECT_EQ(0, buffer.length);
  EXPECT_EQ(0, buffer.quiet);
  EXPECT_STREQ("", buffer.text());
}

TEST(string_buffer, append_stops_at_capacity_and_full_buffer_ignores_more) {
  report_recorder recorder;
  krel_string_buffer buffer;
  fill(buffer, 5990);
  // 5990 + 20 passes 5999, so 9 of the 20 fit, at the indexes 5990 to 5998.
  fill(buffer, 20, 'y');
  EXPECT_EQ(5999, buffer.length);
  EXPECT_TRUE(buffer.is_full());
  EXPECT_EQ('y', buffer.data[5998]);
  // The terminating zero has a byte of its own after the 5999 characters.
  EXPECT_EQ(0, buffer.data[5999]);
  buffer.append("more");
  buffer.append_char('z');
  buffer.append_int(12);
  buffer.append_line("line");
  EXPECT_EQ(5999, buffer.length);
  EXPECT_EQ(0, buffer.data[5999]);
  EXPECT_EQ('y', buffer.data[5998]);
  // Keeps the full buffer from reporting when the test ends.
  buffer.set_quiet(1);
}

TEST(string_buffer, exact_fill_is_full_and_reports_on_clear) {
  report_recorder recorder;
  krel_string_buffer buffer;
  fill(buffer, 5000);
  // 5000 + 999 fills the buffer exactly. No text is lost, yet the full buffer counts as overflowed
  // and will report.
  fill(buffer, 999, 'e');
  EXPECT_TRUE(buffer.is_full());
  EXPECT_EQ(0u, recorder.count());
  buffer.clear();
  EXPECT_EQ(0, buffer.length);
  EXPECT_STREQ("", buffer.text());
  ASSERT_EQ(1u, recorder.count());
  recorded_report report = recorder.reports()[0];
  EXPECT_EQ(std::string(overflow_prefix) + std::string(100, 'x') + "<-", report.text);
  EXPECT_EQ(2u, report.level);
  EXPECT_EQ(100, report.facility);
  // Cleared, so no second report at the end of life.
}

TEST(string_buffer, overflow_report_at_end_of_life_and_dead_marker) {
  report_recorder recorder;
  // Placement new lets the test call the destructor by hand and read the memory afterwards,
  // because the array outlives the object in it.
  alignas(krel_string_buffer) unsigned char space[sizeof(krel_string_buffer)];
  krel_string_buffer *buffer = new (space) krel_string_buffer;
  char *storage = buffer->data;
  // The report shows control characters, 127 and 200 as dots. "a\nb" and the three single
  // characters give the 6 characters "a.b...", and 94 of 'k' complete the 100.
  buffer->append("a\nb");
  buffer->append_char((char)200);
  buffer->append_char((char)127);
  buffer->append_char((char)31);
  fill(*buffer, 6000, 'k');
  buffer->~krel_string_buffer();
  ASSERT_EQ(1u, recorder.count());
  EXPECT_EQ(std::string(overflow_prefix) + "a.b..." + std::string(94, 'k') + "<-", recorder.reports()[0].text);
  EXPECT_EQ(0, memcmp(storage, "(dead)", 7));
}

TEST(string_buffer, short_full_text_reports_all_of_it) {
  report_recorder recorder;
  krel_string_buffer buffer;
  buffer.init_heap(5);
  buffer.append("abcdefgh");
  buffer.clear();
  buffer.append("~~~");
  buffer.clear();
  ASSERT_EQ(1u, recorder.count());
  EXPECT_EQ(std::string(overflow_prefix) + "abcde<-", recorder.reports()[0].text);
}

TEST(string_buffer, quiet_buffer_never_reports) {
  report_recorder recorder;
  {
    alignas(krel_string_buffer) unsigned char space[sizeof(krel_string_buffer)];
    krel_string_buffer *buffer = new (space) krel_string_buffer;
    char *storage = buffer->data;
    buffer->set_quiet(1);
    fill(*buffer, 7000);
    // clear keeps the quiet flag, so the second overflow and the destructor stay silent too.
    buffer->clear();
    fill(*buffer, 7000);
    buffer->~krel_string_buffer();
    EXPECT_EQ(0, memcmp(storage, "(dead)", 7));
  }
  krel_string_buffer heap;
  heap.init_heap(3);
  heap.set_quiet(1);
  heap.append("abcd");
  // clear_and_zero and destroy_heap also report a full buffer, so the text is appended twice to
  // let each of them meet one.
  heap.clear_and_zero();
  heap.append("abcd");
  heap.destroy_heap();
  EXPECT_EQ(0u, recorder.count());
}

TEST(string_buffer, heap_forms) {
  report_recorder recorder;
  krel_string_buffer buffer;
  buffer.init_heap(10);
  EXPECT_EQ(10, buffer.capacity);
  EXPECT_EQ(0, buffer.length);
  buffer.append("0123456789abc");
  EXPECT_STREQ("0123456789", buffer.text());
  buffer.destroy_heap();
  EXPECT_EQ(1u, recorder.count_text(std::string(overflow_prefix) + "0123456789<-"));

  buffer.init_heap_from_text("hello world", 5);
  EXPECT_STREQ("hello", buffer.text());
  buffer.set_quiet(1);
  buffer.init_heap_from_text(nullptr, 5);
  EXPECT_STREQ("", buffer.text());
  // Initializing from a text sets quiet back to 0, so a caller who wants silence has to set it
  // again.
  EXPECT_EQ(0, buffer.quiet);

  krel_string_buffer source;
  source.append("copy me");
  krel_string_buffer copy;
  copy.init_heap_copy(source);
  EXPECT_EQ(source.capacity, copy.capacity);
  EXPECT_STREQ("copy me", copy.text());
  copy.destroy_heap();
  buffer.destroy_heap();
  EXPECT_EQ(1u, recorder.count());
}

TEST(string_buffer, assign_grows_storage_but_never_shrinks_it) {
  krel_string_buffer small;
  small.init_heap(4);
  small.set_quiet(1);
  small.append("ab");
  krel_string_buffer big;
  big.init_heap(20);
  big.append("a longer text");
  // The 13 characters do not fit in 4. small takes the capacity of its source, 20, and keeps its
  // own quiet flag.
  small.assign(big);
  EXPECT_EQ(20, small.capacity);
  EXPECT_STREQ("a longer text", small.text());
  EXPECT_EQ(1, small.quiet);
  krel_string_buffer tiny;
  tiny.init_heap(3);
  tiny.append("x");
  small.assign(tiny);
  EXPECT_EQ(20, small.capacity);
  EXPECT_STREQ("x", small.text());
  // Self-assignment must keep the text; emptying the target before reading the source would lose
  // it.
  EXPECT_EQ(&small, &small.assign(small));
  EXPECT_STREQ("x", small.text());
  // Copying into a smaller buffer stops at its capacity.
  krel_string_buffer narrow;
  narrow.init_heap(25);
  narrow.set_quiet(1);
  krel_string_buffer wide;
  wide.init_heap(5999);
  wide.append("0123456789012345678901234567890");
  // narrow has room for 25 of the 31 characters, so it grows to the capacity of wide and nothing
  // is cut.
  narrow.assign(wide);
  EXPECT_EQ(5999, narrow.capacity);
  EXPECT_STREQ("0123456789012345678901234567890", narrow.text());
  small.destroy_heap();
  big.destroy_heap();
  tiny.destroy_heap();
  narrow.destroy_heap();
  wide.destroy_heap();
}

// A buffer of capacity 0 is full from the start; it has overflowed only once text was
// offered to it and lost. Empty and null texts lose nothing.
TEST(string_buffer, capacity_zero_reports_only_lost_text) {
  struct zero_case {
    const char *what;
    void (*use)(krel_string_buffer &buffer);  // on a buffer of capacity 0
    bool reports;
  };
  const zero_case cases[] = {
      {"nothing", [](krel_string_buffer &) {}, false},
      {"append of the empty text", [](krel_string_buffer &b) { b.append(""); }, false},
      {"assign of an empty stack buffer",
       [](krel_string_buffer &b) {
         krel_string_buffer empty;
         b.assign(empty);
       },
       false},
      {"assign of an empty buffer of capacity 0",
       [](krel_string_buffer &b) {
         krel_string_buffer empty;
         empty.init_heap(0);
         b.assign(empty);
       },
       false},
      {"heap text from null", [](krel_string_buffer &b) { b.init_heap_from_text(nullptr, 0); }, false},
      {"heap text from the empty text", [](krel_string_buffer &b) { b.init_heap_from_text("", 0); }, false},
      {"empty line and empty words",
       [](krel_string_buffer &b) {
         // The line ends before "rest", the words are all blanks and the separator has no
         // characters, so none of the three offers any text.
         b.append_line("\nrest");
         b.append_words("  ");
         b.append_separator(1, 0);
       },
       false},
      {"append of a text", [](krel_string_buffer &b) { b.append("lost"); }, true},
      {"append of a character", [](krel_string_buffer &b) { b.append_char('x'); }, true},
      {"append of a line", [](krel_string_buffer &b) { b.append_line("lost\n"); }, true},
      {"heap text from a text", [](krel_string_buffer &b) { b.init_heap_from_text("lost", 0); }, true},
  };
  for (const zero_case &c : cases) {
    SCOPED_TRACE(c.what);
    report_recorder recorder;
    krel_string_buffer buffer;
    buffer.init_heap(0);
    c.use(buffer);
    // clear makes the report, and destroy_heap must not repeat it: a case that loses text gives 1
    // in total.
    buffer.clear();
    buffer.destroy_heap();
    EXPECT_EQ(recorder.count_text(std::string(overflow_prefix) + "<-"), c.reports ? 1u : 0u);
    EXPECT_EQ(recorder.count(), c.reports ? 1u : 0u);
  }
}

TEST(string_buffer, clear_and_zero_reports_and_zeroes_storage) {
  report_recorder recorder;
  krel_string_buffer buffer;
  buffer.init_heap(4);
  buffer.append("abcd");
  buffer.clear_and_zero();
  EXPECT_EQ(1u, recorder.count());
  for (int i = 0; i <= 4; i++) EXPECT_EQ(0, buffer.data[i]);
  EXPECT_EQ(4, buffer.capacity);
  buffer.destroy_heap();
}

TEST(string_buffer, append_int_and_append_line) {
  struct int_case {
    int32_t n;
    const char *text;
  };
  // INT_MIN has no positive counterpart in int32_t, so a conversion that negates the number first
  // would overflow.
  const int_case ints[] = {
      {0, "0"}, {-5, "-5"}, {1234567, "1234567"}, {INT_MIN, "-2147483648"}, {INT_MAX, "2147483647"}};
  for (const int_case &c : ints) {
    krel_string_buffer buffer;
    buffer.append("n=");
    buffer.append_int(c.n);
    EXPECT_EQ(std::string("n=") + c.text, buffer.text());
  }
  krel_string_buffer buffer;
  // append_line stops before the newline and returns the length of the whole buffer: 5, then 5 + 4
  // = 9. Null returns 0, not the length, while an empty line returns the 9 unchanged.
  EXPECT_EQ(5, buffer.append_line("first\nsecond"));
  EXPECT_EQ(9, buffer.append_line("last"));
  EXPECT_EQ(0, buffer.append_line(nullptr));
  EXPECT_EQ(9, buffer.append_line("\nnothing"));
  EXPECT_STREQ("firstlast", buffer.text());
}

struct text_case {
  const char *input;
  const char *output;
};

TEST(string_buffer, append_words_collapses_runs_of_space) {
  // Blank, tab and newline all separate words; a run between words becomes one blank, and runs at
  // either end vanish.
  const text_case cases[] = {
      {"  \t\nlook   at\t\tthe \n sword \t\n", "look at the sword"},
      {"one", "one"},
      {" \t\n", ""},
      {"", ""},
  };
  for (const text_case &c : cases) {
    krel_string_buffer buffer;
    buffer.append_words(c.input);
    EXPECT_STREQ(c.output, buffer.text()) << c.input;
  }
  krel_string_buffer buffer;
  buffer.append_words(nullptr);
  EXPECT_STREQ("", buffer.text());
}

TEST(string_buffer, tilde_codes_removed_when_appended_or_stripped) {
  // A tilde goes together with the character after it, except that "~~" leaves one tilde; a last
  // tilde alone is dropped. So a, ~R, b, ~~, c, ~ becomes "ab~c".
  const text_case cases[] = {
      {"a~Rb~~c~", "ab~c"}, {"~~~~", "~~"}, {"~R~G~B", ""}, {"plain", "plain"}, {"~", ""}, {"x~~", "x~"},
  };
  for (const text_case &c : cases) {
    krel_string_buffer appended;
    EXPECT_EQ((int)strlen(c.output), appended.append_without_tilde_codes(c.input)) << c.input;
    EXPECT_STREQ(c.output, appended.text()) << c.input;
    krel_string_buffer stripped;
    stripped.append(c.input);
    EXPECT_EQ((int)strlen(c.output), stripped.strip_tilde_codes()) << c.input;
    EXPECT_STREQ(c.output, stripped.text()) << c.input;
  }
  krel_string_buffer buffer;
  EXPECT_EQ(0, buffer.append_without_tilde_codes(nullptr));
}

TEST(string_buffer, blank_punctuation) {
  // The character after a tilde escapes the usual rule. In "~R" it is blanked along with the
  // tilde, but in "~~", "~1" and "~." it stays, although a plain dot is blanked. One character
  // always gives one, so the length does not change.
  const text_case cases[] = {
      {"a.b~Rc", "a b  c"},
      {"!\"$&'()*+,-.=[]_`", "                 "},
      {"keep#%/:;<>?@\\^{|}", "keep#%/:;<>?@\\^{|}"},
      {"~~x", " ~x"},
      {"~1a", " 1a"},
      {"~.", " ."},
      {"end~", "end "},
  };
  for (const text_case &c : cases) {
    krel_string_buffer buffer;
    buffer.append(c.input);
    buffer.blank_punctuation();
    EXPECT_STREQ(c.output, buffer.text()) << c.input;
    EXPECT_EQ((int)strlen(c.input), buffer.length);
  }
}

TEST(string_buffer, drop_last_word) {
  // Trailing space goes first, then the last word, then the space before it. The tab inside
  // "look\tat" is kept.
  const text_case cases[] = {
      {"look at sword  ", "look at"},
      {"look\tat\t sword", "look\tat"},
      {"sword", ""},
      {"  sword  ", ""},
      {"", ""},
      {"   ", ""},
  };
  for (const text_case &c : cases) {
    krel_string_buffer buffer;
    buffer.append(c.input);
    buffer.drop_last_word();
    EXPECT_STREQ(c.output, buffer.text()) << "'" << c.input << "'";
    EXPECT_EQ((int)strlen(c.output), buffer.length);
  }
}

TEST(string_buffer, remove_prefix_and_trim_trailing_whitespace) {
  struct prefix_case {
    int n;
    const char *output;
  };
  const prefix_case cases[] = {{0, "abcdef"}, {-3, "abcdef"}, {2, "cdef"}, {5, "f"}, {6, ""}, {60, ""}};
  for (const prefix_case &c : cases) {
    krel_string_buffer buffer;
    buffer.append("abcdef");
    buffer.remove_prefix(c.n);
    EXPECT_STREQ(c.output, buffer.text()) << c.n;
    EXPECT_EQ((int)strlen(c.output), buffer.length);
  }
  krel_string_buffer buffer;
  // Trimming takes blanks, tabs and newlines but stops at a carriage return. Four characters go
  // from the end, and the '\r' at index 7 leaves a length of 8.
  buffer.append("text \t\n\r \n\t ");
  buffer.trim_trailing_whitespace();
  EXPECT_STREQ("text \t\n\r", buffer.text());
  EXPECT_EQ(8, buffer.length);
}

TEST(string_buffer, separators) {
  struct separator_case {
    int kind;
    int n;
    const char *output;
  };
  // Kind 1 gives "=", kind 2 alternates from "=" on, and kinds 3 and 0 give "-". A negative count
  // gives nothing, like 0.
  const separator_case cases[] = {
      {1, 5, "====="}, {2, 5, "=-=-="}, {2, 4, "=-=-"}, {3, 3, "---"}, {0, 2, "--"}, {1, 0, ""}, {2, -4, ""},
  };
  for (const separator_case &c : cases) {
    krel_string_buffer buffer;
    buffer.append_separator(c.kind, c.n);
    EXPECT_STREQ(c.output, buffer.text()) << c.kind << " " << c.n;
  }
}

TEST(string_buffer, owned_c_strings) {
  char *copy = krel_strdup("owned");
  ASSERT_NE(nullptr, copy);
  EXPECT_STREQ("owned", copy);
  // Takes the pointer's address to set it to null after freeing, so the next call meets a null
  // pointer and has to accept it.
  krel_free_and_clear(&copy);
  EXPECT_EQ(nullptr, copy);
  krel_free_and_clear(&copy);
  krel_free_and_clear(nullptr);
  EXPECT_EQ(nullptr, krel_strdup(nullptr));
}

}  // namespace
