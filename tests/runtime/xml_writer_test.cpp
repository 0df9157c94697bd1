/*
 * Checks the XML writer's output byte for byte and the reports it makes on misuse. One settings
 * sequence is run through a writer that collects into a string and through the one that writes to
 * a FILE, and both must give the same expected text. The other tests drive single calls for hex
 * line breaks, tag stack errors, null arguments and long escaped strings. Where reports matter, a
 * recorder is set up before the writer.
 */
#include "runtime/xml_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/report_recorder.h"
#include "support/run_program.h"
#include "support/scratch_directory.h"

namespace {

class string_writer : public krel_xml_writer {
 public:
  // Appends, because one write_string or write_tag call may deliver its text in several pieces.
  void write_text(const char *text) override { out += text; }
  std::string out;
};

// A settings file as the configuration code writes it, with the awkward values.
void write_settings(krel_xml_writer &w) {
  w.write_header();
  // With 1 the children go on indented lines of their own, with 0 the text stays on the tag's
  // line; each end_tag here passes the same value as its write_tag.
  w.write_tag("settings", 1, nullptr);
  w.write_tag("name", 0, nullptr);
  w.write_string("a<b>&c \"quoted\" 'single'");
  w.end_tag("name", 0);
  w.write_tag("macro", 0, nullptr);
  // The tab and the bytes above 0x7F must come out unchanged: the header declares ISO-8859-1,
  // where each is one character.
  w.write_string("say hi\tthen bow \xE9t\xE9 \xFF");
  w.end_tag("macro", 0);
  w.write_tag("windows", 1, nullptr);
  w.write_tag("window", 0, nullptr);
  w.write_string("chat");
  // A null name closes whatever tag is on top of the stack, here window.
  w.end_tag(nullptr, 0);
  w.end_tag("windows", 1);
  w.write_empty_tag("flag", "on=\"1\"");
  w.write_tag("key", 0, nullptr);
  const unsigned char key[3] = {0x00, 0xAB, 0xFF};
  w.write_cdata(key, 3);
  w.end_tag("key", 0);
  w.end_tag("settings", 1);
  w.write_newline();
}

const char expected_settings[] =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
    "<settings>\n"
    "  <name>a&lt;b&gt;&amp;c \"quoted\" 'single'</name>\n"
    "  <macro>say hi\tthen bow \xE9t\xE9 \xFF</macro>\n"
    "  <windows>\n"
    "    <window>chat</window>\n"
    "  </windows>\n"
    "  <flag on=\"1\" />\n"
    "  <key><![CDATA[\n"
    "00abff\n"
    "]]>\n"
    "</key>\n"
    "</settings>\n"
    "\n";

TEST(xml_writer, writes_the_file_layout) {
  string_writer w;
  write_settings(w);
  EXPECT_EQ(w.out, expected_settings);
  EXPECT_EQ(w.depth, 0);
  EXPECT_TRUE(w.stack.is_empty());
}

TEST(xml_writer, file_output_is_accepted_by_xmllint) {
  scratch_directory dir;
  std::string path = dir.file("settings.xml");
  FILE *file = fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  {
    // The inner scope ends the writer before fclose, while its file is still open; closing the
    // file stays with the test.
    krel_xml_file_writer w(file);
    write_settings(w);
  }
  ASSERT_EQ(fclose(file), 0);
  EXPECT_EQ(dir.read_file("settings.xml"), expected_settings);
  program_result lint = run_program({"xmllint", "--noout", path});
  EXPECT_EQ(lint.status, 0) << lint.output;
}

TEST(xml_writer, cdata_lines_hold_32_bytes) {
  unsigned char bytes[33];
  // Values run from 1 to 225 (32 * 7 + 1), so none wraps, and the first ones, 01 and 08, show that
  // leading zeros are kept.
  for (int i = 0; i < 33; i++) bytes[i] = (unsigned char)(i * 7 + 1);
  string_writer w32;
  w32.write_cdata(bytes, 32);
  std::string hex32;
  for (int i = 0; i < 32; i++) {
    char two[3];
    snprintf(two, sizeof(two), "%02x", bytes[i]);
    hex32 += two;
  }
  EXPECT_EQ(w32.out, "<![CDATA[\n" + hex32 + "\n]]>\n");
  string_writer w33;
  w33.write_cdata(bytes, 33);
  char last[3];
  snprintf(last, sizeof(last), "%02x", bytes[32]);
  EXPECT_EQ(w33.out, "<![CDATA[\n" + hex32 + "\n" + last + "\n]]>\n");
  // No bytes must give no empty hex line between the markers.
  string_writer none;
  none.write_cdata(bytes, 0);
  EXPECT_EQ(none.out, "<![CDATA[\n]]>\n");
}

TEST(xml_writer, end_tag_writes_the_stacked_name) {
  report_recorder reports;
  string_writer w;
  w.write_tag("outer", 1, nullptr);
  w.write_tag("inner", 0, nullptr);
  // The wrong name is only warned about: inner is still popped and written, so outer can close
  // normally next.
  w.end_tag("other", 0);
  EXPECT_EQ(reports.count_text("Warning in krel_xml_writer::end_tag(), tried to close wrong tag.\n"), 1u);
  w.end_tag("outer", 1);
  // With the stack empty a placeholder tag is written, and depth must stay 0 rather than go
  // negative.
  w.end_tag(nullptr, 1);
  EXPECT_EQ(w.out, "<outer>\n  <inner></inner>\n</outer>\n</_BOGUS_ENDING_TAG_>\n");
  EXPECT_EQ(reports.count_text("Error in krel_xml_writer::end_tag(), tag stack empty.\n"), 1u);
  EXPECT_EQ(w.depth, 0);
}

TEST(xml_writer, null_texts_are_reported_and_not_written) {
  report_recorder reports;
  string_writer w;
  w.write_tag(nullptr, 0, nullptr);
  w.write_string(nullptr);
  EXPECT_EQ(w.out, "");
  EXPECT_EQ(w.depth, 0);
  EXPECT_EQ(reports.count_text("Error in krel_xml_writer::write_tag(), NULL tag.\n"), 1u);
  EXPECT_EQ(reports.count_text("Error in krel_xml_writer::write_string(), NULL data.\n"), 1u);
  for (const recorded_report &r : reports.reports()) {
    EXPECT_EQ(r.level, (uint32_t)krel_log_sanity);
    EXPECT_EQ(r.facility, krel_fac_xml);
  }
}

TEST(xml_writer, long_texts_are_escaped_across_pieces) {
  std::string text;
  // Puts '&' at 0, 97, ... 970, 11 in all, so the escaped text grows from 1000 to 1044 characters.
  for (int i = 0; i < 1000; i++) text += (i % 97 == 0) ? '&' : (char)('a' + i % 26);
  string_writer w;
  w.write_string(text.c_str());
  std::string expected;
  for (char c : text) expected += c == '&' ? std::string("&amp;") : std::string(1, c);
  EXPECT_EQ(w.out, expected);
}

TEST(xml_writer, file_writer_without_file_reports_and_writes_nothing) {
  // Must exist before the writer, whose constructor makes the report.
  report_recorder reports;
  krel_xml_file_writer w(nullptr);
  w.write_header();
  EXPECT_EQ(reports.count_text("Error in krel_xml_file_writer::krel_xml_file_writer(), NULL file handle.\n"), 1u);
}

}  // namespace
