/*
 * Checks the dotted quad parser against a table of accepted and refused texts, reading each parsed
 * address back through inet_ntop() so that the byte order is tested too.
 */
#include "net/dotted_quad.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace {

struct quad_case {
  const char *text;
  const char *address;  // null: not a dotted quad
};

// The number of digits is limited as well as the value: "001" is read as 1, but "0001" is refused
// although its value is in range.
const quad_case cases[] = {
    {"1.2.3.4", "1.2.3.4"},
    {"127.0.0.1", "127.0.0.1"},
    {"255.255.255.255", "255.255.255.255"},
    {"0.0.0.0", "0.0.0.0"},
    // Leading zeros are decimal, never octal.
    {"001.002.003.004", "1.2.3.4"},
    {"010.0.0.1", "10.0.0.1"},
    {"09.1.1.1", "9.1.1.1"},
    {"1.2.3", nullptr},
    {"1.2.3.4.", nullptr},
    {"1.2.3.4.5", nullptr},
    {"1..2.3", nullptr},
    {".1.2.3", nullptr},
    {"256.1.1.1", nullptr},
    {"1.2.3.256", nullptr},
    {"1.2.3.99999999999", nullptr},
    {" 1.2.3.4", nullptr},
    {"+1.2.3.4", nullptr},
    {"-1.2.3.4", nullptr},
    {"1.2.3.4x", nullptr},
    {"1.2.3.4 ", nullptr},
    {"0001.0002.0003.0004", nullptr},
    {"", nullptr},
    {"localhost", nullptr},
    {"example.org", nullptr},
};

TEST(dotted_quad_test, parses_decimal_and_refuses_the_rest) {
  for (const quad_case &c : cases) {
    SCOPED_TRACE(c.text);
    struct in_addr address = {0xdeadbeef};
    int parsed = krel_parse_dotted_quad(c.text, &address);
    EXPECT_EQ(krel_is_dotted_quad(c.text), parsed);
    if (!c.address) {
      EXPECT_EQ(parsed, 0);
      EXPECT_EQ(address.s_addr, 0xdeadbeefu);
      continue;
    }
    ASSERT_EQ(parsed, 1);
    char text[INET_ADDRSTRLEN];
    EXPECT_STREQ(inet_ntop(AF_INET, &address, text, sizeof text), c.address);
  }
}

TEST(dotted_quad_test, null_is_not_an_address) {
  EXPECT_EQ(krel_is_dotted_quad(nullptr), 0);
  EXPECT_EQ(krel_parse_dotted_quad(nullptr, nullptr), 0);
}

}  // namespace
