// Breaking an F-key binding into the two lines its button shows, with a measure of one
// unit per character so that "fits" is a plain count: which word breaks where, a first
// word too wide for the button, tabs and newlines, the bounds of the second line and the
// one- or two-character fragment at its end.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "panels/fkey_label_lines.h"

namespace {

// Characters that fit a button `columns` characters wide, as krel_font::chars_that_fit
// counts them: at least 1, at most 254, never past the text's end.
int fit_columns(void *columns, const char *text) {
  int n = static_cast<int>(strnlen(text, 254));
  n = std::min(n, *static_cast<int *>(columns));
  return n < 1 ? 1 : n;
}

struct break_case {
  const char *what;
  std::string label;
  int columns;
  const char *line1;
  const char *line2;
};

TEST(FkeyLabelLines, BreaksAsTheButtonShowsThem) {
  const std::string x250(250, 'x');
  const std::string y150(150, 'y');
  const std::string y98(98, 'y');
  const break_case cases[] = {
      {"empty label: caption only", "", 10, "", ""},
      {"fits whole on one line", "look", 10, "look", ""},
      {"exactly the width on one line", "abc def", 7, "abc def", ""},
      {"breaks at the last blank before the edge", "cast fireball at the orc", 10, "cast", "fireball"},
      {"breaks at the edge when a blank is there", "abcd efgh ijkl", 4, "abcd", "efgh"},
      {"first word too wide: cut, then the second word", "supercalifragilistic kick", 8, "supercal", "kick"},
      {"first word too wide, no second word", "abcdefghijkl", 5, "abcde", ""},
      {"first word too wide, only blanks after it", "abcdefghijkl   ", 5, "abcde", ""},
      {"line 1 ends at its last character, blanks skipped", "ab   cdefgh", 6, "ab", "cdefgh"},
      {"tabs and newlines show as blanks", "a\tb\nc", 10, "a b c", ""},
      {"tabs and newlines break like blanks", "open\tthe\ndoor now", 9, "open the", "door now"},
      {"leading blanks before a long word", "  abcdefghij", 5, "", "abcde"},
      {"a cut fragment of one or two characters is dropped", "open the door to itself now", 10, "open the", "door to"},
      {"a cut fragment of three characters stays", "open the door t xyzw", 10, "open the", "door t xyz"},
      {"a short last word that fits whole stays", "open the door to it", 10, "open the", "door to it"},
      {"a short word ending the line with more after it stays", "open the door to it now", 10, "open the",
       "door to it"},
      {"second line at most 98 characters", x250 + " " + y150, 254, x250.c_str(), y98.c_str()},
  };
  for (const break_case &c : cases) {
    SCOPED_TRACE(c.what);
    krel_string_buffer line1;
    krel_string_buffer line2;
    line1.append("stale");
    line2.append("stale");
    int columns = c.columns;
    krel_fkey_break_label(c.label.c_str(), fit_columns, &columns, &line1, &line2);
    EXPECT_STREQ(line1.text(), c.line1);
    EXPECT_STREQ(line2.text(), c.line2);
  }
}

TEST(FkeyLabelLines, NullLabelEmptiesBothLines) {
  krel_string_buffer line1;
  krel_string_buffer line2;
  line1.append("old");
  line2.append("old");
  int columns = 10;
  krel_fkey_break_label(nullptr, fit_columns, &columns, &line1, &line2);
  EXPECT_STREQ(line1.text(), "");
  EXPECT_STREQ(line2.text(), "");
}

}  // namespace
