/*
 * Checks the parsers that turn text into numbers, table by table. They differ in what may stand
 * around the digits and in whether a value too large is held at the limit or refused, so the same
 * text can pass one and fail another. Every parser returns 1 or 0, leaves the output alone on
 * failure, and accepts a null output pointer when only the verdict matters.
 */
#include "runtime/number_parse.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <iterator>

#include "support/foreign_locale.h"

namespace {

struct int_case {
  const char *text;
  int accepted;
  int32_t value;
};

// No accepted row has this value, so finding it after a call proves that the parser did not write.
constexpr int32_t untouched = 4242;

// In rows that are refused the value column is ignored: the output must still hold the marker, so
// the 0 given there is only a filler.
void expect_int_cases(int (*parse)(const char *, int32_t *), const int_case *cases, size_t n) {
  for (size_t i = 0; i < n; i++) {
    const int_case &c = cases[i];
    int32_t value = untouched;
    EXPECT_EQ(parse(c.text, &value), c.accepted) << "'" << c.text << "'";
    EXPECT_EQ(value, c.accepted ? c.value : untouched) << "'" << c.text << "'";
  }
}

TEST(parse_int_arg, needs_a_digit_after_an_optional_sign) {
  // Parsing stops at the first character that is not a digit, which is why "0x10" gives 0. Blanks
  // in front are not skipped, and a second sign is refused.
  const int_case cases[] = {
      {"12", 1, 12}, {"12abc", 1, 12}, {"-7", 1, -7}, {"+7", 1, 7}, {"007", 1, 7}, {"0x10", 1, 0}, {"12 34", 1, 12},
      {"-", 0, 0},   {"+", 0, 0},      {" 12", 0, 0}, {"", 0, 0},   {"abc", 0, 0}, {"+-1", 0, 0},  {"\t1", 0, 0},
  };
  expect_int_cases(parse_int_arg, cases, std::size(cases));
}

// Values beyond the int range hold at its ends instead of wrapping
// ("4294967299" used to come out as 3).
TEST(parse_int_arg, saturates_at_the_int_range) {
  const int_case cases[] = {
      {"2147483647", 1, INT_MAX},  {"2147483648", 1, INT_MAX},
      {"4294967299", 1, INT_MAX},  {"99999999999999999999999", 1, INT_MAX},
      {"-2147483648", 1, INT_MIN}, {"-2147483649", 1, INT_MIN},
      {"-4294967299", 1, INT_MIN}, {"-99999999999999999999999", 1, INT_MIN},
  };
  expect_int_cases(parse_int_arg, cases, std::size(cases));
  // The word form saturates in the same way, so the one table serves both.
  expect_int_cases(parse_int_word, cases, std::size(cases));
}

// The checked form reads what parse_int_arg reads, but refuses a value that would
// have to saturate.
TEST(parse_int_arg_in_range, refuses_values_beyond_the_int_range) {
  const int_case cases[] = {
      {"12abc", 1, 12},
      {"-7", 1, -7},
      {"2147483647", 1, INT_MAX},
      {"-2147483648", 1, INT_MIN},
      {"2147483648", 0, 0},
      {"-2147483649", 0, 0},
      {"10000000000", 0, 0},
      {"99999999999999999999999", 0, 0},
      {"-99999999999999999999999", 0, 0},
      {"abc", 0, 0},
      {"", 0, 0},
  };
  expect_int_cases(parse_int_arg_in_range, cases, std::size(cases));
  // With both pointers null, the text is found missing before the output could matter.
  EXPECT_EQ(parse_int_arg_in_range(nullptr, nullptr), 0);
}

// A length that frames data is digits alone, between optional blanks and tabs, and
// within the int range; whatever else the field holds makes it no length at all.
TEST(parse_length_field, takes_digits_alone_between_blanks) {
  // The size of the value decides and not the number of digits: a long run of leading zeros before
  // 2147483647 is still accepted. Line ends and vertical tabs do not count as blanks, and a sign
  // is refused even in "-0".
  const int_case cases[] = {
      {"0", 1, 0},
      {"42", 1, 42},
      {"  42  ", 1, 42},
      {"\t42\t", 1, 42},
      {"0003", 1, 3},
      {"2147483647", 1, INT_MAX},
      {"00000000000000000002147483647", 1, INT_MAX},
      {"2147483648", 0, 0},
      {"99999999999999999999999", 0, 0},
      {"5e9", 0, 0},
      {"12abc", 0, 0},
      {"1,000", 0, 0},
      {"100 200", 0, 0},
      {"4 2", 0, 0},
      {"0x10", 0, 0},
      {"+5", 0, 0},
      {"-1", 0, 0},
      {"-0", 0, 0},
      {"", 0, 0},
      {"  \t ", 0, 0},
      {"12.0", 0, 0},
      {"12\n", 0, 0},
      {"12\r", 0, 0},
      {"\n12", 0, 0},
      {"12\v", 0, 0},
  };
  expect_int_cases(parse_length_field, cases, std::size(cases));
  EXPECT_EQ(parse_length_field(nullptr, nullptr), 0);
  EXPECT_EQ(parse_length_field("7", nullptr), 1);
}

TEST(parse_int_word, needs_the_word_to_end_after_the_digits) {
  // The digits must be followed by the end of the text, a blank or a tab; what comes after that is
  // ignored. A newline does not end the word, so "12\n" is refused. The last row saturates
  // although more text follows.
  const int_case cases[] = {
      {"12", 1, 12},
      {"12 ", 1, 12},
      {"12\tx", 1, 12},
      {"-3 apples", 1, -3},
      {"12abc", 0, 0},
      {"12.5", 0, 0},
      {"12\n", 0, 0},
      {"-", 0, 0},
      {" 12", 0, 0},
      {"", 0, 0},
      {"4294967299 x", 1, INT_MAX},
  };
  expect_int_cases(parse_int_word, cases, std::size(cases));
}

TEST(parse_int, null_texts_and_null_outs) {
  int32_t value = untouched;
  EXPECT_EQ(parse_int_arg(nullptr, &value), 0);
  EXPECT_EQ(parse_int_word(nullptr, &value), 0);
  EXPECT_EQ(value, untouched);
  EXPECT_EQ(parse_int_arg("5", nullptr), 1);
  EXPECT_EQ(parse_int_word("5", nullptr), 1);
}

struct double_case {
  const char *text;
  int accepted;
  double value;
};

// This marker has an exact binary form and is not the value of any accepted row.
constexpr double untouched_double = -0.25;

void expect_double_cases(int (*parse)(const char *, double *), const double_case *cases, size_t n) {
  for (size_t i = 0; i < n; i++) {
    const double_case &c = cases[i];
    double value = untouched_double;
    EXPECT_EQ(parse(c.text, &value), c.accepted) << "'" << c.text << "'";
    EXPECT_DOUBLE_EQ(value, c.accepted ? c.value : untouched_double) << "'" << c.text << "'";
  }
}

// Unlike the integer forms, a leading blank is accepted here. "1,5" is refused because the comma
// is no decimal point and does not end the word either.
const double_case double_arg_cases[] = {
    {"1.5", 1, 1.5}, {"1.5 x", 1, 1.5}, {"-2e3\t", 1, -2000}, {" 7", 1, 7}, {"1.5x", 0, 0},
    {"1,5", 0, 0},   {"", 0, 0},        {" ", 0, 0},          {"x", 0, 0},  {"1.5\n", 0, 0},
};

// The longest valid beginning counts: "1e" has an exponent without digits, so only the 1 is taken,
// and "1,5" stops at the comma.
const double_case double_prefix_cases[] = {
    {"1.5x", 1, 1.5}, {".5", 1, 0.5}, {"1e", 1, 1}, {"1,5", 1, 1}, {"x", 0, 0}, {"", 0, 0},
};

TEST(parse_double, arg_needs_the_word_to_end_and_prefix_does_not) {
  expect_double_cases(parse_double_arg, double_arg_cases, std::size(double_arg_cases));
  expect_double_cases(parse_double_prefix, double_prefix_cases, std::size(double_prefix_cases));
  double value = untouched_double;
  EXPECT_EQ(parse_double_arg(nullptr, &value), 0);
  EXPECT_EQ(parse_double_prefix(nullptr, &value), 0);
  EXPECT_EQ(parse_double_arg("2", nullptr), 1);
  EXPECT_EQ(parse_double_prefix("2", nullptr), 1);
}

// Under a locale with a decimal comma the same texts give the same numbers.
TEST(parse_double, ignores_the_process_locale) {
  const char *name = foreign_locale();
  if (!name) GTEST_SKIP() << "no foreign locale on this machine";
  scoped_process_locale german(name);
  // strtod follows the process locale, so reading "1,5" as 1.5 proves that the decimal comma is in
  // force. Without this check the tables below could pass simply because the locale had not
  // changed.
  ASSERT_EQ(strtod("1,5", nullptr), 1.5) << "the locale did not switch";
  expect_double_cases(parse_double_arg, double_arg_cases, std::size(double_arg_cases));
  expect_double_cases(parse_double_prefix, double_prefix_cases, std::size(double_prefix_cases));
}

}  // namespace
