/*
 * Pins down how the word functions compare, look up and step through C strings, mostly with tables
 * that a loop feeds to one function at a time. The comparisons look only at the first word of each
 * text, and the list functions apply the same idea to the words of a second string. The stepping
 * functions return a pointer into the text they were given, which offset_of turns into a number
 * for the tables. On null, the four stepping functions return null and report a sanity failure,
 * while count_args and the comparisons give 0.
 */
#include "runtime/words.h"

#include <gtest/gtest.h>

#include <string>

#include "support/report_recorder.h"

namespace {

// expected is a yes or no for word_equal and the list functions, but a length for word_prefix.
struct compare_case {
  const char *text;
  const char *other;
  int expected;
};

TEST(word_equal, compares_first_words_ignoring_ascii_case) {
  // '[' and '{' are 32 apart, just like 'A' and 'a', so a fold that merely flipped that bit would
  // wrongly match them. Bytes above 127 must be identical: \xC9 differs from \xE9, while the t
  // between them still folds to T.
  const compare_case cases[] = {
      {"LOOK", "look at the door", 1},
      {"look", "looking", 0},
      {"looking", "look", 0},
      {"", "", 1},
      {"look\tat", "LOOK\n", 1},
      {"look at", "look\tback", 1},
      {" x", " y", 1},  // both first words are empty
      {" look", "look", 0},
      {"a\r", "a", 0},  // a carriage return belongs to the word
      {"A[", "a{", 0},  // only A to Z fold
      {"\xC9t\xC9", "\xE9t\xE9", 0},
      {"\xC9t\xC9", "\xC9T\xC9", 1},
  };
  for (const compare_case &c : cases) {
    EXPECT_EQ(word_equal(c.text, c.other), c.expected) << "'" << c.text << "' vs '" << c.other << "'";
  }
  EXPECT_EQ(word_equal(nullptr, "look"), 0);
  EXPECT_EQ(word_equal("look", nullptr), 0);
}

// The list tests reuse this type: target then holds the list, and expected is 1 or 0 instead of a
// length.
struct abbrev_case {
  const char *text;
  const char *target;
  int minimum;
  int expected;
};

// A first word is accepted if it starts target's first word and has at least minimum characters,
// or if it is that whole word. So "no" with minimum 3 fails against "north", yet with minimum 5 it
// gives 2 against "no way". An empty word gives 0 even when the minimum is 0.
TEST(word_abbrev, gives_the_length_of_an_accepted_abbreviation) {
  const abbrev_case cases[] = {
      {"n", "north", 1, 1},
      {"no", "north", 3, 0},
      {"north", "north", 9, 5},      // the whole word beats the minimum
      {"nor", "north south", 3, 3},  //
      {"no", "no way", 5, 2},        // the whole first word of target
      {"NOR", "north", 2, 3},        //
      {"n east", "north", 1, 1},     // only text's first word counts
      {"nx", "north", 1, 0},         //
      {"northern", "north", 1, 0},   // longer than target
      {"north", "northern", 0, 5},   //
      {"", "north", 0, 0},           //
      {"n", "", 0, 0},               //
      {"s\tx", "south", 1, 1},       //
      {"sou", "south", 4, 0},        //
      {"sou", "sou\tth", 4, 3},      //
  };
  for (const abbrev_case &c : cases) {
    EXPECT_EQ(word_abbrev(c.text, c.target, c.minimum), c.expected)
        << "'" << c.text << "' of '" << c.target << "' min " << c.minimum;
  }
  EXPECT_EQ(word_abbrev(nullptr, "north", 1), 0);
  EXPECT_EQ(word_abbrev("n", nullptr, 1), 0);
}

// There is no minimum here, and the whole first word of text must fit: "so uth" against
// "southeast" gives 2, but "southwest" against "south" gives 0, not 5.
TEST(word_prefix, gives_the_length_of_a_leading_word) {
  const compare_case cases[] = {
      {"sou", "south", 3}, {"southwest", "south", 0}, {"SOUTH", "south", 5},      {"s", "s e", 1},
      {"", "south", 0},    {"south", "", 0},          {"so uth", "southeast", 2}, {"x", "south", 0},
  };
  for (const compare_case &c : cases) {
    EXPECT_EQ(word_prefix(c.text, c.other), c.expected) << "'" << c.text << "' of '" << c.other << "'";
  }
  EXPECT_EQ(word_prefix(nullptr, "south"), 0);
  EXPECT_EQ(word_prefix("s", nullptr), 0);
}

// Comparisons stop after 400 positions: a 399-character word still matches itself,
// a 400-character word never does.
TEST(word_comparison, stops_at_four_hundred_positions) {
  // The end of a 399-character word sits at index 399, the 400th position, and is still seen. With
  // 400 characters the end lies one position too far.
  std::string word_399(399, 'a');
  std::string word_400(400, 'a');
  std::string upper_399(399, 'A');
  EXPECT_EQ(word_equal(word_399.c_str(), upper_399.c_str()), 1);
  EXPECT_EQ(word_equal(word_400.c_str(), word_400.c_str()), 0);
  EXPECT_EQ(word_equal((word_400 + " x").c_str(), (word_400 + " y").c_str()), 0);
  EXPECT_EQ(word_abbrev(word_399.c_str(), word_399.c_str(), 1), 399);
  // Only the end of text's word has to fall within the limit; the target word may be longer.
  EXPECT_EQ(word_abbrev(word_399.c_str(), word_400.c_str(), 1), 399);
  EXPECT_EQ(word_abbrev(word_400.c_str(), word_400.c_str(), 1), 0);
  EXPECT_EQ(word_prefix(word_399.c_str(), word_400.c_str()), 399);
  EXPECT_EQ(word_prefix(word_400.c_str(), word_400.c_str()), 0);
  // The leading "x " puts the end of the long word past position 400 of the list, so a match shows
  // that the limit is counted per word.
  EXPECT_EQ(word_in_list(word_399.c_str(), ("x " + word_399).c_str()), 1);
  EXPECT_EQ(word_in_list(word_400.c_str(), ("x " + word_400).c_str()), 0);
}

TEST(word_lists, find_words_whole_or_abbreviated) {
  const char *directions = "north west east";
  const compare_case in_list[] = {
      {"west", directions, 1},
      {"EAST\n", directions, 1},
      {"we", directions, 0},
      {"up", directions, 0},
      {"north", "  north south", 1},  // leading blanks do not hide the first word
      {"", "", 0},
      {"", "  ", 0},  // a list without words contains nothing
      {" ", directions, 0},
      {"x", "", 0},
  };
  for (const compare_case &c : in_list) {
    EXPECT_EQ(word_in_list(c.text, c.other), c.expected) << "'" << c.text << "' in '" << c.other << "'";
  }

  // The result is a plain 1, not the matched length: "we" gives 1 here, where word_abbrev would
  // give 2.
  const abbrev_case abbrev_in_list[] = {
      {"we", directions, 1, 1},    {"w", directions, 2, 0}, {"so", "north\tsouth", 2, 1},
      {"e", "  north east", 1, 1}, {"x", directions, 1, 0}, {"", directions, 0, 0},
  };
  for (const abbrev_case &c : abbrev_in_list) {
    EXPECT_EQ(word_abbrev_in_list(c.text, c.target, c.minimum), c.expected)
        << "'" << c.text << "' in '" << c.target << "' min " << c.minimum;
  }

  // The order of the words need not follow the list, as "n e w" shows. The minimum holds for each
  // word, and a text without words gives 0 although no word in it fails.
  const abbrev_case all_abbrev[] = {
      {"n e w", directions, 1, 1}, {"  n  e\t", directions, 1, 1}, {"n e up", directions, 1, 0},
      {"no ea", directions, 3, 0}, {"", directions, 1, 0},         {"   ", directions, 1, 0},
  };
  for (const abbrev_case &c : all_abbrev) {
    EXPECT_EQ(all_words_abbrev_in_list(c.text, c.target, c.minimum), c.expected)
        << "'" << c.text << "' all in '" << c.target << "' min " << c.minimum;
  }

  const compare_case any_in_list[] = {
      {"go north now", directions, 1}, {"go up", directions, 0}, {"", directions, 0}, {"  west", directions, 1}};
  for (const compare_case &c : any_in_list) {
    EXPECT_EQ(any_word_in_list(c.text, c.other), c.expected) << "'" << c.text << "' any in '" << c.other << "'";
  }

  // One unknown word spoils the result, and a blank text counts as a failure.
  const compare_case all_in_list[] = {
      {"north east", directions, 1}, {"north up", directions, 0}, {" west ", directions, 1}, {" ", directions, 0}};
  for (const compare_case &c : all_in_list) {
    EXPECT_EQ(all_words_in_list(c.text, c.other), c.expected) << "'" << c.text << "' all in '" << c.other << "'";
  }

  EXPECT_EQ(word_in_list(nullptr, directions), 0);
  EXPECT_EQ(word_in_list("north", nullptr), 0);
  EXPECT_EQ(word_abbrev_in_list("n", nullptr, 1), 0);
  EXPECT_EQ(all_words_abbrev_in_list(nullptr, directions, 1), 0);
  EXPECT_EQ(any_word_in_list("north", nullptr), 0);
  EXPECT_EQ(all_words_in_list(nullptr, directions), 0);
}

// A stepping case: the text and where the step lands, as an offset into the text
// (-1 for null).
struct step_case {
  const char *text;
  // The count_args test stores its expected word count here instead of an offset.
  int offset;
};

// The subtraction is valid only while result points into text. A real step is never negative, so
// -1 is free to stand for null.
int offset_of(const char *result, const char *text) {
  return result ? (int)(result - text) : -1;
}

// Blanks before and after the first word are skipped too: "  look   at" lands at 2 + 4 + 3 = 9.
// Without a second word the result is null, not the end of the text.
TEST(word_stepping, next_arg_skips_one_word) {
  const step_case cases[] = {
      {"look at door", 5}, {"  look   at", 9}, {"   look", -1}, {"look   ", -1}, {"", -1},
      {"   ", -1},         {"a\tb", 2},        {"a\n\nb", 3},   {"a\rb c", 4},
  };
  for (const step_case &c : cases) EXPECT_EQ(offset_of(next_arg(c.text), c.text), c.offset) << "'" << c.text << "'";
}

// A newline before the second word gives null. A tab does not separate words here: "a\tb c" lands
// on c at 4, whereas next_arg stops at the b of "a\tb".
TEST(word_stepping, next_arg_eol_stays_on_the_line) {
  const step_case cases[] = {
      {"look at", 5},    {"look\nat", -1}, {"look \nat", -1}, {"  look  at", 8}, {"a\tb c", 4},
      {"\nlook at", -1}, {"", -1},         {"look", -1},      {"look   ", -1},
  };
  for (const step_case &c : cases) {
    EXPECT_EQ(offset_of(next_arg_eol(c.text), c.text), c.offset) << "'" << c.text << "'";
  }
}

// With fewer than two words the text itself comes back, leading blanks included, so "  one" gives
// 0 and not 2.
TEST(word_stepping, last_arg_finds_the_last_word_or_the_text) {
  const step_case cases[] = {{"a b c", 4}, {"  one", 0}, {"one  ", 0}, {"", 0}, {"a b  ", 2}, {"a\tb\nc ", 4}};
  for (const step_case &c : cases) EXPECT_EQ(offset_of(last_arg(c.text), c.text), c.offset) << "'" << c.text << "'";
}

// A carriage return and a newline in either order make one break, but two equal characters make
// two: "one\n\ntwo" lands at 4, on the empty line. Null means that nothing follows the break.
TEST(word_stepping, next_line_steps_over_one_line_break) {
  const step_case cases[] = {
      {"one\ntwo", 4},   {"one\r\ntwo", 5}, {"one\n\rtwo", 5}, {"one\rtwo", 4}, {"one\n\ntwo", 4},
      {"one\r\rtwo", 4}, {"one\n", -1},     {"one\r\n", -1},   {"one", -1},     {"\ntwo", 1},
  };
  for (const step_case &c : cases) EXPECT_EQ(offset_of(next_line(c.text), c.text), c.offset) << "'" << c.text << "'";
}

// An empty text still counts as 1; only null gives 0.
TEST(word_stepping, count_args_counts_words_but_at_least_one) {
  const step_case cases[] = {{"", 1}, {"   ", 1}, {"a", 1}, {"a b", 2}, {" a  b \t c\n", 3}, {"a\rb", 1}};
  for (const step_case &c : cases) EXPECT_EQ(count_args(c.text), c.offset) << "'" << c.text << "'";
  EXPECT_EQ(count_args(nullptr), 0);
}

TEST(word_stepping, null_texts_are_reported_as_sanity_failures) {
  // The recorder has to exist before the calls whose reports it collects.
  report_recorder recorder;
  EXPECT_EQ(next_arg(nullptr), nullptr);
  EXPECT_EQ(next_arg_eol(nullptr), nullptr);
  EXPECT_EQ(last_arg(nullptr), nullptr);
  EXPECT_EQ(next_line(nullptr), nullptr);
  const char *expected[] = {
      "Error in next_arg(), NULL pointer passed in.",
      "Error in next_arg_eol(), NULL pointer passed in.",
      "Error in last_arg(), NULL pointer passed in.",
      "Error in next_line(), NULL pointer passed in.",
  };
  std::vector<recorded_report> reports = recorder.reports();
  // Stops the test on a wrong count, since the loop would otherwise read past the four expected
  // texts.
  ASSERT_EQ(reports.size(), 4u);
  for (size_t i = 0; i < reports.size(); i++) {
    EXPECT_EQ(reports[i].text, expected[i]);
    EXPECT_EQ(reports[i].level, (uint32_t)krel_log_sanity);
    EXPECT_EQ(reports[i].facility, krel_fac_core);
  }
}

// The return values are ignored here because only the silence matters.
TEST(word_comparison, null_arguments_are_not_reported) {
  report_recorder recorder;
  word_equal(nullptr, nullptr);
  word_abbrev(nullptr, nullptr, 1);
  word_in_list(nullptr, nullptr);
  count_args(nullptr);
  EXPECT_EQ(recorder.count(), 0u);
}

}  // namespace
