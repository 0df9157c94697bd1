/*
 * Checks readers and writers of a text format in which "#" starts a tag and a value runs to the
 * end of the line, to a semicolon or to a tilde. Reader tests put a literal text into a text_file,
 * call readers on that stream and often check what is left unread, because the next call goes on
 * from there. Written output is compared as text or read back. A report_recorder catches the
 * reports about overlong or malformed input.
 */
#include "runtime/tagged_text_file.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/extra_desc.h"
#include "runtime/file_open.h"
#include "runtime/report.h"
#include "runtime/string_buffer.h"
#include "support/report_recorder.h"
#include "support/scratch_directory.h"

namespace {

// A read-only stream over a text.
class text_file {
 public:
  // The stream reads from bytes, so the object keeps its own copy for as long as the stream is
  // open. fmemopen may refuse a size of 0, hence /dev/null for the empty text, which is at its end
  // at once.
  explicit text_file(const std::string &text) : bytes(text) {
    file = bytes.empty() ? fopen("/dev/null", "rb") : fmemopen(bytes.data(), bytes.size(), "rb");
  }
  ~text_file() {
    if (file) fclose(file);
  }
  operator FILE *() const { return file; }
  // What is left to read.
  std::string rest() {
    std::string text;
    for (int c = getc(file); c != EOF; c = getc(file)) text.push_back((char)c);
    return text;
  }

 private:
  std::string bytes;
  FILE *file;
};

// Exactly size bytes on the heap, so that the sanitizer catches a write past them.
struct exact_buffer {
  // The bytes start as 'Q' and not zero, so a reader that leaves out the terminating zero cannot
  // pass by luck.
  explicit exact_buffer(int size) : bytes(new char[size]), size(size) { memset(bytes, 'Q', (size_t)size); }
  ~exact_buffer() { delete[] bytes; }
  char *bytes;
  int size;
};

std::string list_text(const extra_desc *list) {
  char *text = nullptr;
  size_t length = 0;
  FILE *file = open_memstream(&text, &length);
  fput_extra_list(file, list);
  // text and length are valid only once the stream is flushed or closed, so the result is built
  // after this. The memory belongs to the caller, hence the free.
  fclose(file);
  std::string result(text, length);
  free(text);
  return result;
}

struct open_case {
  const char *contents;
  const char *header;
  const char *reason;  // null: opens
  int32_t version;
};

TEST(tagged_text_file, open_checks_header_and_version_line) {
  // The header must match exactly; even a blank after it fails. The version word may be in
  // capitals, and text after the number is ignored. "#versions" is corrupted because the whole
  // word is compared, while "#version x" has the right word but no number.
  const open_case cases[] = {
      {"Krel Public Key File\n#version 3\n\n#name x\n", "Krel Public Key File", nullptr, 3},
      {"#version 7\n", nullptr, nullptr, 7},
      {"#VERSION -2 trailing\n", nullptr, nullptr, -2},
      {"Krel Public Key Filf\n#version 3\n", "Krel Public Key File", "header line did not match expected", 0},
      {"Krel Public Key File \n#version 3\n", "Krel Public Key File", "header line did not match expected", 0},
      {"", "Krel Public Key File", "unable to read header line", 0},
      {"Krel Public Key File\n", "Krel Public Key File", "unable to read version line", 0},
      {"Krel Public Key File\n#version\n", "Krel Public Key File", "version missing from version line", 0},
      {"Krel Public Key File\n#version x\n", "Krel Public Key File", "version missing from version line", 0},
      {"Krel Public Key File\nversion 3\n", "Krel Public Key File", "version line corrupted", 0},
      {"#versions 3\n", nullptr, "version line corrupted", 0},
  };
  scratch_directory dir;
  for (const open_case &c : cases) {
    SCOPED_TRACE(c.contents);
    dir.write_file("file", c.contents);
    int32_t version = 0;
    const char *reason = nullptr;
    FILE *file = fget_open(dir.file("file").c_str(), c.header, &version, &reason);
    if (c.reason) {
      EXPECT_EQ(file, nullptr);
      EXPECT_STREQ(reason, c.reason);
      continue;
    }
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(version, c.version);
    krel_fclose(file);
  }
  const char *reason = nullptr;
  EXPECT_EQ(fget_open(dir.file("missing").c_str(), nullptr, nullptr, &reason), nullptr);
  EXPECT_STREQ(reason, "unable to open file");
}

TEST(tagged_text_file, put_open_writes_the_head_that_get_open_reads) {
  scratch_directory dir;
  FILE *file = fput_open(dir.file("out").c_str(), "Krel Private Key File", 4, nullptr);
  ASSERT_NE(file, nullptr);
  krel_fclose(file);
  EXPECT_EQ(dir.read_file("out"), "Krel Private Key File\n#version 4\n\n");
  const char *reason = nullptr;
  EXPECT_EQ(fput_open(dir.file("no/such/dir").c_str(), nullptr, 1, &reason), nullptr);
  EXPECT_STREQ(reason, "unable to open file");
}

// Each reader, given a buffer of exactly size bytes, keeps inside it and cuts the value.
TEST(tagged_text_file, every_reader_stays_inside_its_buffer) {
  report_recorder quiet;
  const std::string long_text(5000, 'x');
  {
    text_file file("#" + long_text + " rest\n");
    exact_buffer buffer(16);
    // The result counts the terminating zero: 15 characters and the zero are 16, although the word
    // had 5000.
    EXPECT_EQ(fget_tag(file, buffer.bytes, buffer.size), 16);
    EXPECT_EQ(std::string(buffer.bytes), std::string(15, 'x'));
    EXPECT_EQ(file.rest(), "rest\n");  // the word is consumed to its end
  }
  {
    text_file file(long_text + "\nnext\n");
    exact_buffer buffer(10);
    EXPECT_EQ(fget_line(file, buffer.bytes, buffer.size), 10);
    EXPECT_EQ(std::string(buffer.bytes), std::string(9, 'x'));
    EXPECT_EQ(file.rest(), "next\n");  // the line is consumed to its end
  }
  {
    text_file file(long_text + ";\n#next");
    exact_buffer buffer(10);
    // fget_long stops when the buffer is full and does not skip the rest: 9 characters are gone
    // and 4991 still wait, along with the semicolon.
    EXPECT_EQ(fget_long(file, buffer.bytes, buffer.size), 10);
    EXPECT_EQ(std::string(buffer.bytes), std::string(9, 'x'));
    EXPECT_EQ(file.rest(), std::string(5000 - 9, 'x') + ";\n#next");  // the rest stays
  }
  {
    text_file file(long_text + "~\n");
    exact_buffer buffer(10);
    // fget_string holds back two more bytes than the others, so 10 bytes take 7 characters and the
    // result is 7 + 1 = 8.
    EXPECT_EQ(fget_string(file, buffer.bytes, buffer.size), 8);
    EXPECT_EQ(std::string(buffer.bytes), std::string(7, 'x'));
  }
  {
    text_file file(" " + long_text + ";\n");
    exact_buffer buffer(10);
    EXPECT_EQ(fget_semicolon_text(file, buffer.bytes, buffer.size), 10);
    EXPECT_EQ(std::string(buffer.bytes), std::string(9, 'x'));
  }
  {
    text_file file("junk #" + long_text + "\n");
    exact_buffer buffer(10);
    EXPECT_EQ(fget_hash_line(file, buffer.bytes, buffer.size), 10);
    EXPECT_EQ(std::string(buffer.bytes), std::string(9, 'x'));
  }
}

TEST(tagged_text_file, a_buffer_without_room_reads_nothing) {
  typedef int (*reader_fn)(FILE *, char *, int);
  const reader_fn readers[] = {fget_tag, fget_line, fget_long, fget_semicolon_text, fget_hash_line};
  for (reader_fn reader : readers) {
    text_file file("#word rest\n");
    char canary = 'Q';
    // A size of 0 leaves no room even for the terminating zero, so the reader must not write, nor
    // take anything from the stream.
    EXPECT_EQ(reader(file, &canary, 0), 0);
    EXPECT_EQ(canary, 'Q');
    EXPECT_EQ(file.rest(), "#word rest\n");
  }
  text_file file("ab~~cd~Zefg~.\n");
  exact_buffer small(3);
  // With three bytes held back, a size of 3 leaves an empty text; the 1 counts its zero.
  EXPECT_EQ(fget_string(file, small.bytes, small.size), 1);
  EXPECT_STREQ(small.bytes, "");
}

TEST(tagged_text_file, overlong_values_are_reported_as_two_reports) {
  report_recorder recorder;
  text_file file("#abcdefgh\nabcdefg\nshort\n");
  char buffer[8];
  fget_tag(file, buffer, sizeof buffer);
  EXPECT_EQ(recorder.count_text("Warning in fget_tag(), string overflow.  String was:"), 1u);
  EXPECT_EQ(recorder.count_text("abcdefg"), 1u);
  // A line of exactly size - 1 characters is stored whole and still reported.
  EXPECT_EQ(fget_line(file, buffer, sizeof buffer), 8);
  EXPECT_STREQ(buffer, "abcdefg");
  EXPECT_EQ(recorder.count_text("Warning in fget_line(), string overflow.  String was:"), 1u);
  EXPECT_EQ(fget_line(file, buffer, sizeof buffer), 6);
  // Two overflows with two reports each make 4; "short" takes 6 of the 8 bytes and adds none.
  EXPECT_EQ(recorder.count(), 4u);
  for (const recorded_report &report : recorder.reports()) {
    EXPECT_EQ(report.level, (uint32_t)krel_log_softfail);
    EXPECT_EQ(report.facility, krel_fac_core);
  }
}

TEST(tagged_text_file, lines_and_tags) {
  const char contents[] = "text before #\ttail\n#tag\tvalue  with blanks\r\nsecond\0third\n";
  // The length is given because the text has a zero byte in it, where a C string would end; the -
  // 1 leaves out the literal's own final zero.
  text_file file(std::string(contents, sizeof contents - 1));
  char buffer[64];
  EXPECT_EQ(fget_tag(file, buffer, sizeof buffer), 1);  // "#" then a tab: the empty word
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(fget_tag(file, buffer, sizeof buffer), 4);
  EXPECT_STREQ(buffer, "tag");
  EXPECT_EQ(fget_line(file, buffer, sizeof buffer), 19);  // only the one separator is skipped
  EXPECT_STREQ(buffer, "value  with blanks");
  // Carriage return, newline and zero byte each end a line, so "\r\n" ends two, the second of them
  // empty.
  EXPECT_EQ(fget_line(file, buffer, sizeof buffer), 1);  // the "\n" after "\r"
  EXPECT_EQ(fget_line(file, buffer, sizeof buffer), 7);
  EXPECT_STREQ(buffer, "second");
  EXPECT_EQ(fget_line(file, buffer, sizeof buffer), 6);
  EXPECT_STREQ(buffer, "third");
  EXPECT_EQ(fget_tag(file, buffer, sizeof buffer), 0);
}

TEST(tagged_text_file, long_values_span_lines_and_end_at_semicolon) {
  text_file file("first\nsecond;\n#next;");
  char buffer[64];
  // 12 characters with the inner newline, plus the zero. The semicolon and the newline after it
  // are consumed, so the stream stands at the next tag.
  EXPECT_EQ(fget_long(file, buffer, sizeof buffer), 13);
  EXPECT_STREQ(buffer, "first\nsecond");
  EXPECT_EQ(file.rest(), "#next;");
  text_file empty("");
  EXPECT_EQ(fget_long(empty, buffer, sizeof buffer), 0);
  EXPECT_EQ(fget_line(empty, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "first\nsecond");  // left as it was at the end of the file
}

TEST(tagged_text_file, number_blocks) {
  int32_t values[krel_block_values];
  {
    text_file file("1 -2 +3\nnext");
    EXPECT_EQ(fget_block(file, values), 3);
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[1], -2);
    EXPECT_EQ(values[2], 3);
    // The array was not initialized, so these zeros come from fget_block.
    for (int i = 3; i < krel_block_values; i++) EXPECT_EQ(values[i], 0);
    EXPECT_EQ(file.rest(), "next");
  }
  {
    text_file file("1 2 3 4 5 6 7 8 9 10 11 12 13 14\nnext");
    // The array holds 12 values; 13 and 14 are read past, and the stream moves to the next line.
    EXPECT_EQ(fget_block(file, values), 12);
    EXPECT_EQ(values[11], 12);
    EXPECT_EQ(file.rest(), "next");
  }
  {
    // Out-of-range numbers saturate instead of overflowing.
    text_file file("99999999999999999999 -99999999999999999999 2147483647 -2147483648\n");
    EXPECT_EQ(fget_block(file, values), 4);
    EXPECT_EQ(values[0], INT32_MAX);
    EXPECT_EQ(values[1], INT32_MIN);
    EXPECT_EQ(values[2], INT32_MAX);
    EXPECT_EQ(values[3], INT32_MIN);
  }
  {
    // A non-number ends the block silently; blanks before a line end go on reading.
    text_file file("4 x 5\n6 \n7\nnext");
    // The first call stores 4, stops at x and drops the rest of the line. The second reads 6,
    // skips the blank and the line end after it, and so takes in the 7 as well.
    EXPECT_EQ(fget_block(file, values), 1);
    EXPECT_EQ(fget_block(file, values), 2);
    EXPECT_EQ(values[1], 7);
    EXPECT_EQ(file.rest(), "next");
  }
  {
    report_recorder recorder;
    text_file file("8 9");
    // No line end follows the 9: both numbers still count, but the end of the file is reported.
    EXPECT_EQ(fget_block(file, values), 2);
    EXPECT_EQ(recorder.count_text("Error in fget_block(), EOF encountered."), 1u);
  }
  {
    report_recorder recorder;
    double reals[krel_block_values];
    text_file file("1.5 -2e3 7\n");
    EXPECT_EQ(fget_dblock(file, reals), 3);
    EXPECT_EQ(reals[0], 1.5);
    EXPECT_EQ(reals[1], -2000.0);
    EXPECT_EQ(reals[3], 0.0);
    EXPECT_EQ(fget_dblock(file, reals), 0);
    EXPECT_EQ(recorder.count_text("Error in fget_dblock(), EOF encountered."), 1u);
  }
  EXPECT_EQ(sget_block("5 6 7\n8", values), 3);
  EXPECT_EQ(values[2], 7);
  EXPECT_EQ(values[3], 0);
  EXPECT_EQ(sget_block(nullptr, values), 0);
}

// Records that cover each way a record is written.
extra_desc *sample_list() {
  extra_desc *list = nullptr;
  extra_desc *values_and_keyword = new_extra_desc();
  values_and_keyword->values[0] = 5;
  values_and_keyword->keyword = strdup("five");
  append_to_list(&list, values_and_keyword);
  extra_desc *keyword_only = new_extra_desc();
  keyword_only->keyword = strdup("alone");
  append_to_list(&list, keyword_only);
  extra_desc *full = new_extra_desc();
  full->values[0] = 1;
  full->values[1] = -2;
  // values[2] stays 0 and has to be written as a 0 between -2 and 4, or the 4 would be read back
  // into the wrong place.
  full->values[3] = 4;
  full->line_text = strdup("a line");
  full->keyword = strdup("key word");
  full->long_text = strdup("long\ntext");
  append_to_list(&list, full);
  extra_desc *third_value = new_extra_desc();
  third_value->values[2] = 9;
  third_value->line_text = strdup("t");
  append_to_list(&list, third_value);
  // An empty record still needs its "#E 0" line, or it would vanish when the list is read back.
  append_to_list(&list, new_extra_desc());
  return list;
}

TEST(tagged_text_file, extra_lists_round_trip) {
  extra_desc *list = sample_list();
  std::string text = list_text(list);
  free_extra_list(&list);
  EXPECT_EQ(text,
            "#E 5\n#S five\n"
            "#S alone\n"
            "#E 1 -2 0 4\n#A a line\n#S key word\n#L long\ntext;\n"
            "#E 0 0 9\n#A t\n"
            "#E 0\n"
            "#end\n");
  text_file file(text);
  EXPECT_EQ(fget_extra_list(file, &list), 5);
  EXPECT_EQ(list_text(list), text);
  free_extra_list(&list);
}

// Records without values whose lines would continue the record before them: each keeps
// an "#E" line so that the list reads back with as many records as it had.
TEST(tagged_text_file, records_without_values_stay_apart) {
  struct {
    const char *line_text, *keyword, *long_text;
  } records[] = {{nullptr, nullptr, nullptr}, {"a", nullptr, nullptr},  {nullptr, "k", nullptr},
                 {nullptr, nullptr, "l"},     {nullptr, "k2", nullptr}, {"b", nullptr, "l2"}};
  extra_desc *list = nullptr;
  for (const auto &r : records) {
    extra_desc *record = new_extra_desc();
    record->line_text = krel_strdup(r.line_text);
    record->keyword = krel_strdup(r.keyword);
    record->long_text = krel_strdup(r.long_text);
    append_to_list(&list, record);
  }
  std::string text = list_text(list);
  // The empty record is "#E 0" by itself. "a", "k" and "l" could each continue the record before,
  // so "#E 0" goes first. "k2" follows a long text and "b" follows a keyword; such a step back in
  // the order A, S, L starts a new record without help.
  EXPECT_EQ(text, "#E 0\n#E 0\n#A a\n#E 0\n#S k\n#E 0\n#L l;\n#S k2\n#A b\n#L l2;\n#end\n");
  extra_desc *back = nullptr;
  text_file file(text);
  EXPECT_EQ(fget_extra_list(file, &back), 6);
  EXPECT_EQ(list_text(back), text);
  free_extra_list(&list);
  free_extra_list(&back);
}

TEST(tagged_text_file, extra_list_tags_group_into_records) {
  extra_desc *list = nullptr;
  // A tag starts a new record unless it comes later in the order E, A, S, L than the one before
  // it. So S S makes two records, E A S L makes one, and S A makes two. The end tag may be in
  // capitals.
  text_file two("#S one\n#S two\n#END\n");
  EXPECT_EQ(fget_extra_list(two, &list), 2);
  ASSERT_NE(list->next, nullptr);
  EXPECT_STREQ(list->next->keyword, "two");
  text_file one("#E 1 2\n#A a\n#S s\n#L l;\n#end\n#S after\n");
  // list still points to the records of the call before; the reader replaces them and does not
  // append. "#S after" lies beyond the end tag and is not taken in.
  EXPECT_EQ(fget_extra_list(one, &list), 1);
  EXPECT_EQ(list->values[1], 2);
  EXPECT_STREQ(list->line_text, "a");
  EXPECT_STREQ(list->keyword, "s");
  EXPECT_STREQ(list->long_text, "l");
  text_file backwards("#S s\n#A a\n");
  EXPECT_EQ(fget_extra_list(backwards, &list), 2);
  report_recorder recorder;
  text_file bad("#S kept\n#Q odd\n#S lost\n");
  // The unknown tag ends the reading, so "kept" is the one record and "lost" does not enter the
  // list.
  EXPECT_EQ(fget_extra_list(bad, &list), 1);
  EXPECT_EQ(recorder.count_text("Error in fget_extra_list(), invalid tag 'Q' found."), 1u);
  free_extra_list(&list);
}

TEST(tagged_text_file, end_lists_keep_colour_codes) {
  // A tilde ends the text unless it begins a code such as "~R" or "~~". So it ends before the
  // newline, and again before the x in "line~x". Text up to the next "#" is skipped, and "#END"
  // closes the list before "later".
  text_file file("#first\nsome ~Rred~~ text~\nskipped #second entry\nline~x#END\n#later\n");
  extra_desc *list = nullptr;
  fget_end_list(file, &list);
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list->keyword, "first");
  EXPECT_STREQ(list->long_text, "some ~Rred~~ text");
  ASSERT_NE(list->next, nullptr);
  EXPECT_STREQ(list->next->keyword, "second entry");
  EXPECT_STREQ(list->next->long_text, "line");
  EXPECT_EQ(list->next->next, nullptr);
  free_extra_list(&list);
}

// Appending each record through the list's head would follow n * (n - 1) / 2 links
// for n records (seconds for a file of 100,000); building the list in order follows
// none. Both list readers, in file order.
TEST(tagged_text_file, long_record_lists_read_in_linear_work) {
  constexpr int n = 100000;
  struct list_form {
    const char *name;
    std::string (*record)(int i);
    const char *end;
    void (*read)(FILE *file, extra_desc **list);
  };
  const list_form forms[] = {
      {"extra list", [](int i) { return "#S record " + std::to_string(i) + "\n"; }, "#end\n",
       [](FILE *file, extra_desc **list) { fget_extra_list(file, list); }},
      {"end list", [](int i) { return "#record " + std::to_string(i) + "\ntext~\n"; }, "#END\n", fget_end_list},
  };
  for (const list_form &form : forms) {
    SCOPED_TRACE(form.name);
    std::string text;
    for (int i = 0; i < n; i++) text += form.record(i);
    text_file file(text + form.end);
    extra_desc *list = nullptr;
    int64_t walked_before = extra_desc_links_walked();
    form.read(file, &list);
    // Counting links gives the same result on any machine. Starting from the head for each record
    // would follow 100000 * 99999 / 2 links, about 5 billion, against the 100000 allowed.
    EXPECT_LE(extra_desc_links_walked() - walked_before, n);
    int i = 0;
    for (const extra_desc *record = list; record; record = record->next, i++) {
      ASSERT_STREQ(record->keyword, ("record " + std::to_string(i)).c_str());
    }
    EXPECT_EQ(i, n);
    free_extra_list(&list);
  }
}

TEST(tagged_text_file, numbered_arrays_round_trip) {
  int32_t values[23];
  // Runs from -50 to 22 * 7 - 50 = 104, and 23 values fill two lines of 10 and one of 3.
  for (int i = 0; i < 23; i++) values[i] = i * 7 - 50;
  char *text = nullptr;
  size_t length = 0;
  FILE *out = open_memstream(&text, &length);
  fput_int_array(out, "#R", values, 23);
  // An array without values writes just the closing empty line, which is the third newline in the
  // text looked for below.
  fput_int_array(out, "#R", values, 0);
  const char chars[3] = {'a', (char)-3, 0};
  fput_char_array(out, "C", chars, 3);
  fclose(out);
  std::string written_text(text, length);
  free(text);
  EXPECT_EQ(written_text.substr(0, 45), "#R0 -50 -43 -36 -29 -22 -15 -8 -1 6 13\n#R1 20");
  EXPECT_NE(written_text.find("#R2 90 97 104\n\n\nC0 97 -3 0\n\n"), std::string::npos);

  text_file file(written_text);
  int32_t read_back[23] = {};
  char tag[16];
  for (int line = 0; line < 3; line++) {
    ASSERT_TRUE(fget_tag(file, tag, sizeof tag));
    EXPECT_EQ(fget_int_array_line(file, tag + 1, read_back, 23), 1);
  }
  EXPECT_EQ(memcmp(values, read_back, sizeof values), 0);
}

TEST(tagged_text_file, array_lines_outside_the_array_store_nothing) {
  const char *line_numbers[] = {"-1", "3", "99999999999999999999", "922337203685477580", nullptr};
  for (const char *line_number : line_numbers) {
    SCOPED_TRACE(line_number ? line_number : "(null)");
    text_file file("1 2 3\nnext");
    int32_t values[25] = {};
    EXPECT_EQ(fget_int_array_line(file, line_number, values, 25), 0);
    for (int32_t v : values) EXPECT_EQ(v, 0);
    EXPECT_EQ(file.rest(), "next");  // the line is consumed all the same
  }
  text_file file("1 2 3 4 5 6 7 8 9 10 11\n");
  char chars[13] = {};
  EXPECT_EQ(fget_char_array_line(file, "1", chars, 13), 1);
  EXPECT_EQ(chars[10], 1);
  EXPECT_EQ(chars[12], 3);
}

TEST(tagged_text_file, starts_with) {
  text_file file("#version 2\nother\n");
  // Each call reads a whole line, so the second one compares "other", which is shorter than its
  // prefix and fails.
  EXPECT_EQ(fget_line_starts_with(file, "#version"), 1);
  EXPECT_EQ(fget_line_starts_with(file, "otherwise"), 0);
  EXPECT_EQ(krel_text_starts_with("abc", ""), 1);
  EXPECT_EQ(krel_text_starts_with("abc", "abc"), 1);
  EXPECT_EQ(krel_text_starts_with("ab", "abc"), 0);
  EXPECT_EQ(krel_text_starts_with(nullptr, "a"), 0);
  EXPECT_EQ(krel_text_starts_with("a", nullptr), 0);
}

int opened_through_hook = 0;
int closed_through_hook = 0;

TEST(tagged_text_file, opens_and_closes_go_through_the_hooks) {
  krel_set_fopen_hook([](const char *path, const char *mode) {
    opened_through_hook++;
    return fopen(path, mode);
  });
  krel_set_fclose_hook([](FILE *file) {
    closed_through_hook++;
    return fclose(file);
  });
  scratch_directory dir;
  dir.write_file("file", "#version 1\n");
  const char *reason = nullptr;
  krel_fclose(fget_open(dir.file("file").c_str(), nullptr, nullptr, &reason));
  // Null removes the hooks. The open and close after it still work, and both counts stay at 1.
  krel_set_fopen_hook(nullptr);
  krel_set_fclose_hook(nullptr);
  krel_fclose(fget_open(dir.file("file").c_str(), nullptr, nullptr, &reason));
  EXPECT_EQ(opened_through_hook, 1);
  EXPECT_EQ(closed_through_hook, 1);
}

}  // namespace
