/*
 * Exercises a bounded string copy and a helper that replaces a heap-owned string. Each small copy
 * runs against a destination surrounded by guard bytes while a recorder collects the reports. A
 * case then compares the return value, the text kept, the bytes that must stay unwritten and the
 * reports made. The replacement test carries one owned pointer through a chain of calls, so the
 * order of its steps matters.
 */
#include "runtime/safe_copy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "runtime/string_buffer.h"
#include "support/report_recorder.h"

namespace {

// The destination sits inside a larger array filled with a guard byte, so that any
// write past size shows.
struct guarded_destination {
  char bytes[64];
  guarded_destination() { memset(bytes, '#', sizeof bytes); }
  // The index is the first byte that must still hold the guard; a caller passes the count of bytes
  // the copy was allowed to write.
  bool untouched_from(int index) const {
    for (int i = index; i < (int)sizeof bytes; i++) {
      if (bytes[i] != '#') return false;
    }
    return true;
  }
};

TEST(safe_strcpy, copies_a_source_that_fits) {
  struct fit_case {
    const char *source;
    int size;
  };
  // Ten characters and their terminator fill size 11 exactly, and an empty source needs just the
  // one byte for its terminator.
  const fit_case cases[] = {{"abcdefghij", 11}, {"abc", 40}, {"", 1}};
  for (const fit_case &c : cases) {
    report_recorder recorder;
    guarded_destination dest;
    EXPECT_EQ(safe_strcpy(dest.bytes, c.source, c.size), 1) << c.source;
    EXPECT_STREQ(dest.bytes, c.source);
    // This is checked from the terminator on and not from size: "abc" with size 40 must leave
    // bytes 4 to 63 alone, so padding the rest with zeros would fail.
    EXPECT_TRUE(dest.untouched_from((int)strlen(c.source) + 1));
    EXPECT_EQ(recorder.count(), 0u);
  }
}

TEST(safe_strcpy, cuts_a_long_source_and_reports_it_quoted) {
  struct cut_case {
    const char *source;
    int size;
    const char *kept;
    const char *quoted;  // in the report: control bytes shown as '.'
  };
  // Size 10 leaves room for nine characters and the terminator, size 1 for the terminator alone.
  // The report still quotes the whole source, not the part kept.
  const cut_case cases[] = {
      {"abcdefghij", 10, "abcdefghi", "abcdefghij"}, {"abcdefghij", 1, "", "abcdefghij"}, {"ab\ncd", 3, "ab", "ab.cd"}};
  for (const cut_case &c : cases) {
    report_recorder recorder;
    guarded_destination dest;
    EXPECT_EQ(safe_strcpy(dest.bytes, c.source, c.size), 0) << c.source;
    EXPECT_STREQ(dest.bytes, c.kept);
    EXPECT_TRUE(dest.untouched_from(c.size));
    std::vector<recorded_report> reports = recorder.reports();
    // A fatal check, because reports[0] below would read past an empty vector.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].text, "Error in safe_strcpy(), overflow of dest, size " + std::to_string(c.size) +
                                   ". String was: ->" + c.quoted + "<-");
    EXPECT_EQ(reports[0].level, (uint32_t)krel_log_sanity);
    EXPECT_EQ(reports[0].facility, krel_fac_core);
  }
}

TEST(safe_strcpy, refuses_null_pointers_and_sizes_below_one) {
  report_recorder recorder;
  guarded_destination dest;
  EXPECT_EQ(safe_strcpy(nullptr, "abc", 10), 0);
  EXPECT_EQ(safe_strcpy(dest.bytes, "abc", 0), 0);
  EXPECT_EQ(safe_strcpy(dest.bytes, "abc", -5), 0);
  // Both arguments are bad here; the size is reported and not the source, and nothing is written.
  EXPECT_EQ(safe_strcpy(dest.bytes, nullptr, 0), 0);
  EXPECT_TRUE(dest.untouched_from(0));
  // With a usable size, a null source still leaves a valid empty string: the terminator goes to
  // byte 0 and nothing beyond it changes.
  EXPECT_EQ(safe_strcpy(dest.bytes, nullptr, 10), 0);
  EXPECT_STREQ(dest.bytes, "");
  EXPECT_TRUE(dest.untouched_from(1));
  // One text for each refused call above, in call order.
  const char *expected[] = {
      "Error in safe_strcpy(), NULL dest.",      "Error in safe_strcpy(), dest too short.",
      "Error in safe_strcpy(), dest too short.", "Error in safe_strcpy(), dest too short.",
      "Error in safe_strcpy(), NULL src.",
  };
  std::vector<recorded_report> reports = recorder.reports();
  ASSERT_EQ(reports.size(), std::size(expected));
  for (size_t i = 0; i < reports.size(); i++) {
    EXPECT_EQ(reports[i].text, expected[i]);
    EXPECT_EQ(reports[i].level, (uint32_t)krel_log_sanity);
    EXPECT_EQ(reports[i].facility, krel_fac_core);
  }
}

// A huge source (a name from the server, say) is quoted cut, with its length named.
TEST(safe_strcpy, quotes_a_huge_source_cut_with_its_length) {
  report_recorder recorder;
  std::string source(10000, 'x');
  char dest[8];
  EXPECT_EQ(safe_strcpy(dest, source.c_str(), sizeof dest), 0);
  EXPECT_STREQ(dest, "xxxxxxx");
  std::vector<recorded_report> reports = recorder.reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].text, "Error in safe_strcpy(), overflow of dest, size 8. String was: ->" +
                                 std::string(200, 'x') + "... (10000 bytes)<-");
}

TEST(krel_replace_string, replaces_releases_and_survives_self_replacement) {
  char *owned = nullptr;
  krel_replace_string(&owned, "first");
  ASSERT_NE(owned, nullptr);
  EXPECT_STREQ(owned, "first");
  krel_replace_string(&owned, "second");
  EXPECT_STREQ(owned, "second");
  // Replacing a text by itself must not read it after it was freed.
  krel_replace_string(&owned, owned);
  EXPECT_STREQ(owned, "second");
  // Null leaves the caller's pointer null, so the test owns nothing at its end; repeating the call
  // on a null pointer must also be harmless.
  krel_replace_string(&owned, nullptr);
  EXPECT_EQ(owned, nullptr);
  krel_replace_string(&owned, nullptr);
  EXPECT_EQ(owned, nullptr);
  krel_replace_string(nullptr, "ignored");
}

}  // namespace
