/*
 * Exercises an XML reader that the caller pulls along, one tag or value at a time. read_tag pushes
 * each opening tag on the stack and returns 1; a closing tag or the end of the input gives 0,
 * which is what ends a caller's loop. read_data, read_cdata and skip_data then consume the content
 * together with its closing tag, which pops the stack. The tests therefore watch three things: the
 * values returned, the depth of the stack, and how much input is left. Most inputs are strings in
 * memory, and the last test sends every byte value but 0 through a real file.
 */
#include "runtime/xml_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "runtime/tagged_text_file.h"
#include "runtime/xml_writer.h"
#include "support/report_recorder.h"
#include "support/scratch_directory.h"

namespace {

// Overrides read_char, the reader's only source of characters, so that a test can supply the input
// as a string and see how far it was consumed.
class string_reader : public krel_xml_reader {
 public:
  explicit string_reader(std::string text) : input(std::move(text)) {}
  // The cast keeps bytes above 127 positive, so a \xFF arrives as 255 and is not mistaken for the
  // -1 that ends the input. At the end the position stays put, so further calls keep returning -1.
  int read_char() override { return at < input.size() ? (unsigned char)input[at++] : -1; }
  // read_char never moves the position past the size, so substr stays within its valid range and
  // gives an empty string at the end.
  std::string rest() const { return input.substr(at); }

  std::string input;
  size_t at = 0;
};

// Counts the tags that are open right now by walking the linked nodes from the top.
int stack_depth(const krel_xml_reader &r) {
  int n = 0;
  for (const krel_xml_tag_node *node = r.stack.top; node; node = node->next) n++;
  return n;
}

TEST(xml_reader, nested_value_sequence) {
  string_reader r("<a>\n  <b>1</b>\n</a>\n");
  char tag[100];
  int32_t value = 0;
  EXPECT_EQ(r.read_tag(tag, sizeof(tag)), 1);
  EXPECT_STREQ(tag, "a");
  EXPECT_EQ(r.read_tag(tag, sizeof(tag)), 1);
  EXPECT_STREQ(tag, "b");
  EXPECT_EQ(r.read_data(&value), 1);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(r.read_tag(tag, sizeof(tag)), 0);
  // read_data has already consumed </b>, so the next tag is the closing one of a. Its name keeps
  // the slash, and the return value is 0.
  EXPECT_STREQ(tag, "/a");
  EXPECT_TRUE(r.stack.is_empty());
  EXPECT_EQ(r.read_tag(tag, sizeof(tag)), 0);
}

TEST(xml_reader, entities) {
  report_recorder reports;
  string_reader r("<v>&lt;a&gt; &amp;amp; &quot;x&quot;</v>");
  char tag[100];
  char text[100];
  ASSERT_EQ(r.read_tag(tag, sizeof(tag)), 1);
  ASSERT_EQ(r.read_data(text, sizeof(text)), 1);
  // Decoding runs once: "&amp;amp;" becomes "&amp;" and is not decoded again. &quot; is not a
  // known entity, so both of them stay as written and each adds a report.
  EXPECT_STREQ(text, "<a> &amp; &quot;x&quot;");
  EXPECT_EQ(reports.count_text("Warning in krel_xml_reader::compact_string(), unknown '&' conversion found?"), 2u);
  EXPECT_TRUE(r.stack.is_empty());
}

TEST(xml_reader, long_text_is_cut_without_report) {
  report_recorder reports;
  string_reader r("<r><v>abcdefghij</v><w>2</w></r>");
  char tag[100];
  // Five bytes hold four characters and the terminator. The rest of the value and its closing tag
  // must still be consumed, or the read of w would start in the middle of v.
  char text[5];
  int32_t value = 0;
  r.read_tag(tag, sizeof(tag));
  r.read_tag(tag, sizeof(tag));
  EXPECT_EQ(r.read_data(text, sizeof(text)), 1);
  EXPECT_STREQ(text, "abcd");
  EXPECT_EQ(r.read_tag(tag, sizeof(tag)), 1);
  EXPECT_EQ(r.read_data(&value), 1);
  EXPECT_EQ(value, 2);
  EXPECT_EQ(reports.count(), 0u);
}

// The text is cut after its entities are decoded: a value that fits once decoded comes
// back whole, and a cut never leaves half an escape behind.
TEST(xml_reader, text_is_cut_after_decoding) {
  // Each value is first escaped by the writer and then read into dest_size bytes. "&amp;x" into 3
  // bytes leaves room for two decoded characters, "&a"; cutting the escaped form first would leave
  // a broken entity.
  struct {
    const char *value;
    int dest_size;
    const char *expected;
  } cases[] = {
      {"abc>", 5, "abc>"}, {"a<b>", 5, "a<b>"}, {"&&&&", 5, "&&&&"}, {"xyz&", 4, "xyz"},        {"ab>>cd", 4, "ab>"},
      {"&lt;", 5, "&lt;"}, {"&amp;x", 3, "&a"}, {"<>", 2, "<"},      {"a&b&lt;", 8, "a&b&lt;"}, {"", 1, ""},
  };
  for (const auto &c : cases) {
    std::string written;
    struct string_writer : krel_xml_writer {
      std::string *out;
      void write_text(const char *text) override { *out += text; }
    } w;
    // The writer appends through this pointer, so it must be set before the first write_tag.
    w.out = &written;
    w.write_tag("v", 0, nullptr);
    w.write_string(c.value);
    w.end_tag("v", 0);
    report_recorder reports;
    string_reader r(written);
    char tag[100];
    char text[16];
    ASSERT_EQ(r.read_tag(tag, sizeof(tag)), 1);
    // Passes the size from the table, at most 8, and not the 16 bytes of text, so that the cut
    // falls where the row wants it.
    EXPECT_EQ(r.read_data(text, c.dest_size), 1) << c.value;
    EXPECT_STREQ(text, c.expected) << c.value << " into " << c.dest_size;
    EXPECT_TRUE(r.stack.is_empty());
    // An '&' that the writer left bare would be reported as an unknown conversion, so this also
    // checks the escaping.
    EXPECT_EQ(reports.count(), 0u) << c.value;
  }
}

TEST(xml_reader, unknown_entities_in_a_cut_text) {
  report_recorder reports;
  string_reader r("<v>&am&lt;&amp&</v>");
  char tag[100];
  char text[100];
  ASSERT_EQ(r.read_tag(tag, sizeof(tag)), 1);
  ASSERT_EQ(r.read_data(text, sizeof(text)), 1);
  // An entity needs its semicolon. "&am", "&amp" and the last '&' have none and are kept, one
  // report each, while the &lt; between them is still decoded.
  EXPECT_STREQ(text, "&am<&amp&");
  EXPECT_EQ(reports.count_text("Warning in krel_xml_reader::compact_string(), unknown '&' conversion found?"), 3u);
  // compact_string rewrites the text in place, so it needs a writable array and not a pointer to a
  // literal.
  char compacted[] = "&am&lt;&amp&&gt";
  krel_xml_reader::compact_string(compacted);
  EXPECT_STREQ(compacted, "&am<&amp&&gt");
}

// The wrong name is reported, but v is popped all the same. If it stayed on the stack, </r> would
// be compared with v and the mismatch would spread outwards.
TEST(xml_reader, mismatched_closing_tag_is_reported_and_popped) {
  report_recorder reports;
  string_reader r("<r><v>x</w></r>");
  char tag[100];
  char text[10];
  r.read_tag(tag, sizeof(tag));
  r.read_tag(tag, sizeof(tag));
  EXPECT_EQ(r.read_data(text, sizeof(text)), 1);
  EXPECT_EQ(reports.count_text(
                "Warning in krel_xml_reader::pop_stack_entry() - popped tag 'w' did not match expected tag 'v'."),
            1u);
  EXPECT_EQ(r.read_tag(tag, sizeof(tag)), 0);
  EXPECT_TRUE(r.stack.is_empty());
}

TEST(xml_reader, skip_consumes_exactly_the_element) {
  report_recorder reports;
  // The skipped element mixes nested tags, a comment and loose text. The comment has no closing
  // tag, so counting it as an opening tag would make the skip run too far.
  string_reader r("<r>\n  <skip><a>1</a><b><c>2</c><!-- note --></b>text</skip>\n  <next>3</next>\n</r>\n");
  char tag[100];
  int32_t value = 0;
  r.read_tag(tag, sizeof(tag));
  ASSERT_EQ(r.read_tag(tag, sizeof(tag)), 1);
  ASSERT_STREQ(tag, "skip");
  r.skip_data();
  EXPECT_EQ(r.rest(), "\n  <next>3</next>\n</r>\n");
  // Only r is left open: skip has been popped along with everything inside it.
  EXPECT_EQ(stack_depth(r), 1);
  ASSERT_EQ(r.read_tag(tag, sizeof(tag)), 1);
  EXPECT_STREQ(tag, "next");
  EXPECT_EQ(r.read_data(&value), 1);
  EXPECT_EQ(value, 3);
  EXPECT_EQ(reports.count(), 0u);
}

// With an empty stack there is no element whose end could be looked for, so the call reports and
// leaves the input untouched.
TEST(xml_reader, skip_needs_an_open_tag) {
  report_recorder reports;
  string_reader r("<a>1</a>");
  r.skip_data();
  EXPECT_EQ(r.rest(), "<a>1</a>");
  EXPECT_EQ(reports.count_text("Error in krel_xml_reader::skip_data() - you must read at least the opening tag "
                               "before skipping data."),
            1u);
}

struct header_case {
  const char *line;
  int result;
  const char *report;  // null when none
};

// Both attributes are required, in either order, and blanks around '=' are allowed. Each bad line
// yields 0 and a single report, whose text tells how far the check got.
const header_case header_cases[] = {
    {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", 1, nullptr},
    {"<?xml encoding = \"ISO-8859-1\"  version=\"1.0\" ?>", 1, nullptr},
    {"<?xml version=\"1.0\"?>", 0, "didn't get encoding."},
    {"<?xml encoding=\"x\"?>", 0, "didn't get version."},
    {"<?xml ?>", 0, "unknown tag found."},
    {"<?xml", 0, "didn't get either version or encoding."},
    {"<xml version=\"1.0\" encoding=\"x\"?>", 0, "missing opening '<?xml' tag."},
    {"<?xml standalone=\"yes\"?>", 0, "unknown tag found."},
    {"<?xml version \"1.0\"", 0, "'version' tag found, but no version."},
    {"<?xml version=1.0", 0, "'version' tag found, but no opening version quote."},
    {"<?xml version=\"1.0\" encoding=\"x", 0, "'encoding' tag found, but no closing encoding quote."},
};

TEST(xml_reader, header_line) {
  for (const header_case &c : header_cases) {
    report_recorder reports;
    // The input can stay empty because the header line is passed in as an argument.
    string_reader r("");
    EXPECT_EQ(r.check_xml_header_string(c.line), c.result) << c.line;
    if (!c.report) {
      EXPECT_EQ(reports.count(), 0u) << c.line;
      // Leaves before the checks below, which index the first report and need one to be there.
      continue;
    }
    ASSERT_EQ(reports.count(), 1u) << c.line;
    EXPECT_EQ(reports.reports()[0].text,
              std::string("Warning in krel_xml_reader::check_xml_header_string(), ") + c.report);
    EXPECT_EQ(reports.reports()[0].level, (uint32_t)krel_log_pwarn);
  }
}

TEST(xml_reader, non_number_keeps_the_value_and_the_rest_reads) {
  report_recorder reports;
  string_reader r("<r><n>abc</n><m>-12x</m></r>");
  char tag[100];
  // Starts at a value that is not in the input, so an overwrite by the failed read would show.
  int32_t value = 5;
  r.read_tag(tag, sizeof(tag));
  r.read_tag(tag, sizeof(tag));
  EXPECT_EQ(r.read_data(&value), 0);
  EXPECT_EQ(value, 5);
  EXPECT_EQ(reports.count_text("Warning in krel_xml_reader::read_data(int) - got non-number'abc'."), 1u);
  ASSERT_EQ(r.read_tag(tag, sizeof(tag)), 1);
  EXPECT_EQ(r.read_data(&value), 1);
  // Digits are taken up to the first other character, so "-12x" counts as a number, while "abc"
  // has none and fails.
  EXPECT_EQ(value, -12);
  EXPECT_EQ(r.read_tag(tag, sizeof(tag)), 0);
  EXPECT_TRUE(r.stack.is_empty());
}

// A damaged value (a 0 byte) fails alone: its closing tag is consumed, so the values
// after it still read.
TEST(xml_reader, failed_value_does_not_lose_the_rest) {
  // The explicit length is needed because a string built from the bare literal would end at the 0
  // byte.
  string_reader r(std::string("<r><a>x\0y</a><b>7</b><c>ok</c></r>", 35));
  char tag[100];
  char text[100];
  int32_t value = 0;
  r.read_tag(tag, sizeof(tag));
  r.read_tag(tag, sizeof(tag));
  EXPECT_EQ(r.read_data(text, sizeof(text)), 0);
  // The depth of 1 shows that a was popped despite the failure and that only r is still open.
  EXPECT_EQ(stack_depth(r), 1);
  ASSERT_EQ(r.read_tag(tag, sizeof(tag)), 1);
  EXPECT_STREQ(tag, "b");
  EXPECT_EQ(r.read_data(&value), 1);
  EXPECT_EQ(value, 7);
  ASSERT_EQ(r.read_tag(tag, sizeof(tag)), 1);
  EXPECT_EQ(r.read_data(text, sizeof(text)), 1);
  EXPECT_STREQ(text, "ok");
  EXPECT_EQ(r.read_tag(tag, sizeof(tag)), 0);
  EXPECT_TRUE(r.stack.is_empty());
}

TEST(xml_reader, failed_number_does_not_lose_the_rest) {
  string_reader r(std::string("<r><a>1\0</a><b>7</b></r>", 25));
  char tag[100];
  int32_t value = 0;
  r.read_tag(tag, sizeof(tag));
  r.read_tag(tag, sizeof(tag));
  EXPECT_EQ(r.read_data(&value), 0);
  // The digit before the 0 byte must not reach the caller: a failed read leaves value as it was.
  EXPECT_EQ(value, 0);
  ASSERT_EQ(r.read_tag(tag, sizeof(tag)), 1);
  EXPECT_EQ(r.read_data(&value), 1);
  EXPECT_EQ(value, 7);
}

TEST(xml_reader, extra_closing_tag_is_harmless) {
  report_recorder reports;
  string_reader r("<a>1</a></b></c><d>2</d>");
  char tag[100];
  int32_t value = 0;
  r.read_tag(tag, sizeof(tag));
  r.read_data(&value);
  // Each call consumes one stray closing tag and returns 0, first for b and then for c. Nothing is
  // popped from the empty stack, so d then opens normally.
  EXPECT_EQ(r.read_tag(tag, sizeof(tag)), 0);
  EXPECT_EQ(r.read_tag(tag, sizeof(tag)), 0);
  EXPECT_EQ(reports.count_text("Warning in krel_xml_reader::pop_stack_entry() - got closing tag 'b' with no open tag."),
            1u);
  EXPECT_TRUE(r.stack.is_empty());
  ASSERT_EQ(r.read_tag(tag, sizeof(tag)), 1);
  EXPECT_EQ(r.read_data(&value), 1);
  EXPECT_EQ(value, 2);
}

// Each open tag costs a node of about 1 KB, so a small file of nothing but opening tags
// must not make the reader allocate without bound.
TEST(xml_reader, nesting_depth_is_bounded) {
  std::string deep;
  // Three times the limit leaves many opening tags unread, so a reader that kept going after the
  // refusal would report more than once.
  for (int i = 0; i < 3 * krel_xml_max_depth; i++) deep += "<a>";
  const char too_deep[] = "Error in krel_xml_tag_stack::push(), tags nested more than 1000 deep.";
  {
    report_recorder reports;
    string_reader r(deep);
    char tag[100];
    int opened = 0;
    while (r.read_tag(tag, sizeof(tag)) == 1) opened++;
    // The tag after the last allowed one is refused and makes read_tag return something other than
    // 1, which ends the loop with the stack exactly full.
    EXPECT_EQ(opened, krel_xml_max_depth);
    EXPECT_EQ(stack_depth(r), krel_xml_max_depth);
    EXPECT_EQ(reports.count_text(too_deep), 1u);
  }
  {
    report_recorder reports;
    // r takes up one level itself, so skip_data can open one tag fewer from deep before it is
    // stopped.
    string_reader r("<r>" + deep);
    char tag[100];
    ASSERT_EQ(r.read_tag(tag, sizeof(tag)), 1);
    r.skip_data();
    // skip_data gives up at the limit and leaves the open tags on the stack.
    EXPECT_EQ(stack_depth(r), krel_xml_max_depth);
    EXPECT_EQ(reports.count_text(too_deep), 1u);
  }
}

TEST(xml_reader, cut_file_ends_the_loop) {
  report_recorder reports;
  string_reader r("<r><a>unfinished");
  char tag[100];
  char text[100];
  r.read_tag(tag, sizeof(tag));
  r.read_tag(tag, sizeof(tag));
  // The value counts as failed because its closing tag never came, yet the characters read so far
  // are in the buffer.
  EXPECT_EQ(r.read_data(text, sizeof(text)), 0);
  EXPECT_STREQ(text, "unfinished");
  // The end of the input gives 0 even though tags are still open, so a loop on read_tag stops here
  // too.
  EXPECT_EQ(r.read_tag(tag, sizeof(tag)), 0);
  EXPECT_EQ(reports.count_text(
                "Warning in krel_xml_reader::read_block(), file corruption - got EOF before trailing bracket."),
            1u);
}

TEST(xml_reader, cdata_block) {
  unsigned char bytes[40];
  // Runs from 255 down to 255 - 39 * 3 = 138, so no value wraps and most of them use hex letters.
  for (int i = 0; i < 40; i++) bytes[i] = (unsigned char)(255 - i * 3);
  std::string hex;
  for (int i = 0; i < 40; i++) {
    char two[3];
    snprintf(two, sizeof(two), "%02X", bytes[i]);
    hex += two;
    // Breaks the hex text after 21 bytes, between two pairs, to show that a newline inside the
    // block is skipped.
    if (i == 20) hex += "\n";
  }
  string_reader r("<r><k><![CDATA[\n" + hex + "\n]]>\n</k><n>4</n></r>");
  char tag[100];
  unsigned char out[64];
  int32_t value = 0;
  r.read_tag(tag, sizeof(tag));
  r.read_tag(tag, sizeof(tag));
  // The result counts decoded bytes, 40, and not the 80 hex digits. The closing tag is consumed as
  // well, so n can be read next.
  ASSERT_EQ(r.read_cdata(out, sizeof(out)), 40);
  EXPECT_EQ(memcmp(out, bytes, 40), 0);
  EXPECT_EQ(stack_depth(r), 1);
  ASSERT_EQ(r.read_tag(tag, sizeof(tag)), 1);
  EXPECT_EQ(r.read_data(&value), 1);
  EXPECT_EQ(value, 4);
}

TEST(xml_reader, cdata_needs_its_header) {
  report_recorder reports;
  string_reader r("<k><x>00</x></k>");
  char tag[100];
  unsigned char out[8];
  r.read_tag(tag, sizeof(tag));
  EXPECT_EQ(r.read_cdata(out, sizeof(out)), 0);
  EXPECT_EQ(reports.count_text("Warning in krel_xml_reader::read_cdata(), did not get ![CDATA[ header."), 1u);
}

// An input that ends before the eight characters of the header is a missing header too.
TEST(xml_reader, cdata_header_cut_short_is_reported) {
  // After the '<' these inputs supply none, five and seven of the header's characters.
  for (const char *input : {"<k><", "<k><![CDA", "<k><![CDATA"}) {
    report_recorder reports;
    string_reader r(input);
    char tag[100];
    unsigned char out[8];
    r.read_tag(tag, sizeof(tag));
    EXPECT_EQ(r.read_cdata(out, sizeof(out)), 0) << input;
    EXPECT_EQ(reports.count_text("Warning in krel_xml_reader::read_cdata(), did not get ![CDATA[ header."), 1u)
        << input;
  }
}

TEST(xml_reader, null_destinations_are_reported) {
  report_recorder reports;
  string_reader r("<a>1</a>");
  char tag[4];
  EXPECT_EQ(r.read_tag(nullptr, 4), 0);
  // A size of 0 has no room even for the terminator, so it is refused like a null pointer.
  EXPECT_EQ(r.read_tag(tag, 0), 0);
  EXPECT_EQ(r.read_data(nullptr, 4), 0);
  EXPECT_EQ(r.read_data((int32_t *)nullptr), 0);
  EXPECT_EQ(r.read_cdata(nullptr, 4), 0);
  // Checked before the file reader below is built, because its constructor adds a report of its
  // own.
  EXPECT_EQ(reports.count(), 5u);
  // The arguments are checked before any character is read, so a refused call loses no input.
  EXPECT_EQ(r.rest(), "<a>1</a>");
  krel_xml_file_reader no_file(nullptr);
  EXPECT_EQ(no_file.read_tag(tag, sizeof(tag)), 0);
  EXPECT_EQ(reports.count_text("Error in krel_xml_file_reader::krel_xml_file_reader(), NULL file handle."), 1u);
}

// Every byte the writer can write (all but 0) comes back through a real file, in the
// calling order of the configuration code.
TEST(xml_reader, every_written_byte_reads_back) {
  scratch_directory dir;
  std::string path = dir.file("all.xml");
  std::string all;
  // Starts at 1 because a 0 byte would end the C string handed to the writer.
  for (int b = 1; b < 256; b++) all += (char)b;
  // Binary mode here and for reading keeps the platform from translating line ends, which would
  // change bytes 10 and 13.
  FILE *file = fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  {
    krel_xml_file_writer w(file);
    w.write_header();
    w.write_tag("settings", 1, nullptr);
    for (int b = 1; b < 256; b++) {
      char one[2] = {(char)b, 0};
      w.write_tag("v", 0, nullptr);
      w.write_string(one);
      w.end_tag("v", 0);
    }
    w.write_tag("all", 0, nullptr);
    w.write_string(all.c_str());
    w.end_tag("all", 0);
    w.end_tag("settings", 1);
    w.write_newline();
  }
  // The writer's scope has ended by now. Closing flushes the buffered output, so a failed write
  // shows up here and not as a puzzling mismatch later.
  ASSERT_EQ(fclose(file), 0);

  // Created after the writing, so the final count covers the reading only.
  report_recorder reports;
  file = fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  char line[200];
  // The header line is taken from the file first; the reader then carries on from the same file
  // position, at the settings tag.
  ASSERT_GT(fget_line(file, line, sizeof(line)), 0);
  krel_xml_file_reader r(file);
  EXPECT_EQ(r.check_xml_header_string(line), 1);
  char tag[100];
  // The longest value is the 255 bytes of all plus a terminator, so nothing is cut.
  char text[400];
  ASSERT_EQ(r.read_tag(tag, sizeof(tag)), 1);
  int b = 1;
  // Each read_data consumes its closing tag, so the first 0 comes from the closing settings tag.
  while (r.read_tag(tag, sizeof(tag)) == 1) {
    ASSERT_EQ(r.read_data(text, sizeof(text)), 1) << b;
    if (b < 256) {
      EXPECT_EQ(std::string(text), std::string(1, (char)b)) << b;
    } else {
      EXPECT_EQ(std::string(text), all);
    }
    b++;
  }
  // 255 single bytes and the combined value make 256 rounds, and b started at 1.
  EXPECT_EQ(b, 257);
  EXPECT_TRUE(r.stack.is_empty());
  fclose(file);
  EXPECT_EQ(reports.count(), 0u);
}

}  // namespace
