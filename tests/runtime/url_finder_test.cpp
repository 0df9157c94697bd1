/*
 * Checks how a link is found around a clicked position in a line of text, and how a found link is
 * judged before it is opened. A table of clicks drives one parameterised test that compares the
 * return value, the buffer and the start and end positions. Further tests cover what the buffer
 * holds on success, refusal and lack of room. The character class, the scheme test and the prefix
 * for links without a scheme are checked on their own.
 */
#include "runtime/url_finder.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/string_buffer.h"

namespace {

struct click_case {
  const char *name;
  std::string text;
  int position;      // where the click lands
  const char *link;  // the expected link, null when none is found
};

// The position of the first occurrence of part in text, plus offset.
int at(const std::string &text, const char *part, int offset = 0) {
  // part must occur in text: a failed find turns into -1 plus offset, and the case would quietly
  // test another position. With ".html" and offset 4 the result is the place of the "l".
  return (int)text.find(part) + offset;
}

// These strings come before the table because its entries call at() on them while it is
// initialised, and initialisation in one file runs from top to bottom.
const std::string www_text = "Go to www.example.com/maps/east.html. Then rest.";
const std::string nested_text = "(see http://wiki.example.org/Rock_(band)) ok";
const std::string mail_text = "mail bob@example.com now";
const std::string mail_scheme_text = "http://bob@example.com";
const std::string bare_text = "visit example.com today";
// The dollar sign, braces and parentheses are all link characters, so the link runs on to the
// blank. Whoever uses a found link has to expect shell syntax in it.
const std::string injection_text = "try http://example.com/$(touch${IFS}MARKER) now";

// Characters trimmed from the end are no longer part of the link, so a click on the closing full
// stop finds nothing. Of two closing parentheses only the one with a partner inside the link
// stays. Without a scheme the host is judged more strictly: an address with @ is refused, and so
// are top-level names of one or five letters or in upper case. A host without a full stop is
// refused even after a scheme.
const click_case cases[] = {
    {"www link, click on the path", www_text, at(www_text, "east"), "www.example.com/maps/east.html"},
    {"www link, click on the last character", www_text, at(www_text, ".html", 4), "www.example.com/maps/east.html"},
    {"www link, click on the trailing full stop", www_text, at(www_text, ". Then"), nullptr},
    {"scheme link in parentheses keeps the inner pair", nested_text, at(nested_text, "Rock"),
     "http://wiki.example.org/Rock_(band)"},
    {"click on the outer opening parenthesis", nested_text, 0, nullptr},
    {"mail address", mail_text, at(mail_text, "bob"), nullptr},
    {"mail address after a scheme", mail_scheme_text, 3, "http://bob@example.com"},
    {"bare host name", bare_text, at(bare_text, "ample"), "example.com"},
    {"bare host name with port and path", "at example.com:4000/x ok", 5, "example.com:4000/x"},
    {"bare host name, question mark dropped", "is it example.com?", 8, "example.com"},
    {"one-letter top-level name", "visit example.c now", 8, nullptr},
    {"upper-case top-level name", "visit example.COM now", 8, nullptr},
    {"five-letter top-level name", "visit example.abcde now", 8, nullptr},
    {"two full stops in a row", "visit example..com now", 8, nullptr},
    {"port starting with 0", "visit example.com:0 now", 8, nullptr},
    {"slash before the first full stop", "visit a/b.com now", 6, nullptr},
    {"no full stop, with scheme, port and path", "http://localhost:8080/path", 10, nullptr},
    {"no full stop, bare", "localhost/index", 2, nullptr},
    {"ftp scheme", "get ftp://files.example.net/a.zip", 8, "ftp://files.example.net/a.zip"},
    {"https scheme stops the backward scan", "xx:https://example.com", 12, "https://example.com"},
    {"quote ends the link", "say \"http://example.com/a\" ok", 10, "http://example.com/a"},
    {"click on a blank", www_text, at(www_text, " www"), nullptr},
    {"click past the end", www_text, (int)www_text.size(), nullptr},
    {"negative position", www_text, -1, nullptr},
    {"shell text is link text", injection_text, at(injection_text, "touch"), "http://example.com/$(touch${IFS}MARKER)"},
};

class url_finder_click : public testing::TestWithParam<click_case> {};

TEST_P(url_finder_click, finds_the_expected_link) {
  const click_case &c = GetParam();
  krel_string_buffer buffer;
  // No position in a text is -7, so a refused click that still wrote to start or end would show.
  int start = -7;
  int end = -7;
  int found = find_url_at_position(&buffer, c.text.c_str(), c.position, &start, &end);
  // The buffer is left unchecked here, since a refused host name may remain in it.
  if (!c.link) {
    EXPECT_EQ(found, 0);
    EXPECT_EQ(start, -7);
    EXPECT_EQ(end, -7);
    return;
  }
  ASSERT_EQ(found, 1);
  EXPECT_STREQ(buffer.data, c.link);
  int expected_start = (int)c.text.find(c.link);
  EXPECT_EQ(start, expected_start);
  // end is the index of the last character, not one past it: "example.com" in "visit example.com
  // today" starts at 6 and ends at 16.
  EXPECT_EQ(end, expected_start + (int)strlen(c.link) - 1);
}

// Test names may hold only letters, digits and underscores, so every other character becomes an
// underscore. Case names must still differ after that, because duplicate test names are rejected.
INSTANTIATE_TEST_SUITE_P(cases, url_finder_click, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<click_case> &info) {
                           std::string name = info.param.name;
                           for (char &ch : name) {
                             // The cast matters because isalnum is undefined for a negative char.
                             if (!isalnum((unsigned char)ch)) ch = '_';
                           }
                           return name;
                         });

TEST(url_finder, appends_to_what_the_buffer_holds) {
  krel_string_buffer buffer;
  buffer.append("link: ");
  // Both position pointers may be null when the caller needs only the text.
  ASSERT_EQ(find_url_at_position(&buffer, "http://example.com", 3, nullptr, nullptr), 1);
  EXPECT_STREQ(buffer.data, "link: http://example.com");
}

// The candidate is already in the buffer when its top-level name is refused. Callers must go by
// the return value and not by whether the buffer has text.
TEST(url_finder, refused_host_name_stays_in_the_buffer) {
  krel_string_buffer buffer;
  EXPECT_EQ(find_url_at_position(&buffer, "see example.c", 6, nullptr, nullptr), 0);
  EXPECT_STREQ(buffer.data, "example.c");
}

// A link longer than the buffer would reach the browser cut, naming another page.
TEST(url_finder, link_that_does_not_fit_is_refused) {
  const std::string link = "http://example.com/" + std::string(100, 'a');
  krel_string_buffer buffer;
  // The link has 19 + 100 = 119 characters, so this buffer is one short and the second one has
  // room to spare.
  buffer.init_heap((int)link.size() - 1);
  buffer.set_quiet(1);
  EXPECT_EQ(find_url_at_position(&buffer, link.c_str(), 3, nullptr, nullptr), 0);
  krel_string_buffer roomy;
  roomy.init_heap((int)link.size() + 1);
  EXPECT_EQ(find_url_at_position(&roomy, link.c_str(), 3, nullptr, nullptr), 1);
  EXPECT_EQ(std::string(roomy.data), link);
}

TEST(url_finder, url_characters) {
  // Of the 92 values from # to ~ five are excluded, which leaves 87. Blank, the exclamation mark
  // and the double quote lie below that range; DEL and all bytes from 128 up lie above it.
  for (int byte = 0; byte < 256; byte++) {
    bool expected =
        byte >= '#' && byte <= '~' && byte != '\'' && byte != '*' && byte != '<' && byte != '>' && byte != '`';
    EXPECT_EQ(is_url_char(byte), expected ? 1 : 0) << byte;
  }
}

TEST(url_finder, web_link_prefix) {
  struct prefix_case {
    const char *link;
    const char *prefix;  // null: no web link
  };
  const prefix_case cases[] = {
      {"https://example.com", ""},     {"ftp://localhost", ""},         {"http://bob@example.com", ""},
      {"www.example", "http://"},      {"example.org/a", "http://"},    {"example.org:8080", "http://"},
      {"bob@example.org", nullptr},    {"example.org@", nullptr},       {"localhost", nullptr},
      {"HTTP://example.com", nullptr}, {"file:///etc/passwd", nullptr}, {nullptr, nullptr},
  };
  for (const prefix_case &c : cases) {
    const char *prefix = krel_web_link_prefix(c.link);
    // Null and the empty string mean different things here, so null gets its own check.
    if (c.prefix) {
      EXPECT_STREQ(prefix, c.prefix) << c.link;
    } else {
      EXPECT_EQ(prefix, nullptr) << (c.link ? c.link : "(null)");
    }
  }
}

TEST(url_finder, schemes_are_case_sensitive) {
  EXPECT_EQ(has_url_scheme("http://x"), 1);
  EXPECT_EQ(has_url_scheme("https://x"), 1);
  EXPECT_EQ(has_url_scheme("ftp://x"), 1);
  EXPECT_EQ(has_url_scheme("HTTP://x"), 0);
  // The colon and both slashes belong to the scheme; one slash is not enough.
  EXPECT_EQ(has_url_scheme("http:/x"), 0);
  EXPECT_EQ(has_url_scheme("file:///etc"), 0);
  EXPECT_EQ(has_url_scheme(nullptr), 0);
}

}  // namespace
