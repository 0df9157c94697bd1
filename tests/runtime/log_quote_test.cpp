// Outside text in log lines: bounded to a prefix with its full length named, and
// printable, whatever the text holds.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/log_quote.h"

namespace {

struct quote_case {
  const char *name;
  // A std::string rather than a C string, so that a case can hold a NUL byte inside its text.
  std::string bytes;
  std::string quoted;
};

TEST(log_quote, bounded_printable_and_names_the_length) {
  // At 200 bytes the text still comes back whole; at 201 the first 200 are kept and "... (201
  // bytes)" follows, naming the full length.
  const std::string a200(200, 'a');
  const std::vector<quote_case> cases = {
      {"short text as it is", "Aldric the Bold", "Aldric the Bold"},
      {"empty", "", ""},
      {"exactly the prefix", a200, a200},
      {"one byte more", a200 + "b", a200 + "... (201 bytes)"},
      {"three megabytes", std::string(3145728, 'n'), std::string(200, 'n') + "... (3145728 bytes)"},
      {"control bytes become dots", "a\nb\r\x1b[31m\tc\x7f", "a.b..[31m.c."},
      {"NUL bytes inside", std::string("a\0b", 3), "a.b"},
      {"8-bit text stays", "caf\xe9", "caf\xe9"},
  };
  for (const quote_case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(std::string(krel_log_quote(c.bytes.data(), c.bytes.size()).text), c.quoted);
    // The one-argument form gets no length, so a text with a NUL inside would end early there:
    // "a\0b" could not give "a.b".
    if (c.bytes.find('\0') == std::string::npos) {
      EXPECT_EQ(std::string(krel_log_quote(c.bytes.c_str()).text), c.quoted);
    }
  }
}

TEST(log_quote, null_text) {
  EXPECT_STREQ(krel_log_quote(nullptr).text, "(null)");
  // A null pointer gives "(null)" even when the length claims 5 bytes.
  EXPECT_STREQ(krel_log_quote(nullptr, 5).text, "(null)");
}

}  // namespace
