// The map text parser: where each section's characters land, the line rules, the
// complaints and the scroll and zoom letters, as one table of texts.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "panels/automap_grid.h"
#include "panels/automap_sample_maps.h"

namespace {

// A complete text with one-character (or one-group) lines wherever a case does not
// say otherwise.
struct sections {
  // Section 1 line k fills row 2k, and its character j fills column 2j + 1. Twelve lines therefore
  // cover rows 0 to 22. The filler "@" is code 64 and stores 0, so an untouched section adds
  // nothing to a case's nonzero count.
  std::vector<std::string> s1 = std::vector<std::string>(12, "@");
  // Section 2 is offset the other way: line k fills row 2k + 1 and character j fills column 2j.
  std::vector<std::string> s2 = std::vector<std::string>(11, "@");
  // Sections 2a and 2b both address the cells where row and column are even. Each cell's two
  // characters share word 4, 2a in the low half and 2b in the high half.
  std::vector<std::string> s2a = std::vector<std::string>(12, "@");
  std::vector<std::string> s2b = std::vector<std::string>(12, "@");
  // Section 3 is read in groups of four characters, one group per room. Group j of line k fills
  // words 0 to 3 of cell (2j + 1, 2k + 1).
  std::vector<std::string> s3 = std::vector<std::string>(11, "@@@@");

  // The first line of section 1 follows the scroll letter directly, because a newline there would
  // count as an empty first line. The `after` text goes behind the last section's newline, where
  // the zoom letter is read.
  std::string text(char scroll, const std::string &after = "", const std::string &between = "\n") const {
    std::string out(1, scroll);
    for (const auto *section : {&s1, &s2, &s2a, &s2b, &s3}) {
      for (const std::string &line : *section) out += line + "\n";
      // The first character of `between` stands for the newline already written, so the default
      // adds nothing and "\n\n\n" adds two blank lines, after the last section too. It must not be
      // empty, or substr(1) throws.
      out += between.substr(1);
    }
    return out + after;
  }
};

// The with_ helpers replace one line of an otherwise blank map. k is an unchecked index from 0,
// not a grid row: k = 10 here means row 21.
sections with_s2(int k, const std::string &line) {
  sections s;
  s.s2[k] = line;
  return s;
}
sections with_s2a(int k, const std::string &line) {
  sections s;
  s.s2a[k] = line;
  return s;
}
sections with_s2b(int k, const std::string &line) {
  sections s;
  s.s2b[k] = line;
  return s;
}
sections with_s3(int k, const std::string &line) {
  sections s;
  s.s3[k] = line;
  return s;
}

// The report gives the character's signed code in decimal, not the character: 'C' appears as 67,
// byte 0xf0 as -16 and the end of the text as 0.
std::string bogus(int value, const char *section) {
  return "Error in krel_automap_renderer::display_socket_data() - bogus char '" + std::to_string(value) +
         "' found in section " + section + ".";
}

// Words 0 to 3 hold a room's four characters and word 4 holds a link.
struct expected_word {
  int x, y, word;
  // Outside sections 2a and 2b this is the signed character code less 64: 'B' gives 2, and byte
  // 0xc8, read as -56, gives -120.
  int32_t value;
};

struct parse_case {
  const char *name;
  std::string text;
  // Cells worth checking by value. The list may be partial, since the nonzero count covers the
  // rest.
  std::vector<expected_word> words;
  // Words of the grid that are not 0, all told (so nothing else was stored).
  int nonzero;
  // Compared whole, so an extra, absent or reordered report fails the case.
  std::vector<std::string> reports;
  int32_t zoom_direction = 0;
  int32_t zoom_counter = 0;
  int64_t length = -1;  // -1: the whole text
};

int count_nonzero(const krel_automap_grid &grid) {
  int n = 0;
  for (int x = 0; x < krel_automap_cells; x++) {
    for (int y = 0; y < krel_automap_cells; y++) {
      for (int w = 0; w < 5; w++) n += grid.at(x, y).word[w] != 0;
    }
  }
  return n;
}

std::vector<parse_case> cases() {
  std::string room_line;
  for (int j = 0; j < 11; j++) room_line += j == 5 ? "CBDA" : "@@@@";
  sections example;
  example.s3[5] = room_line;
  example.s1[0] = "B";

  return {
      {"scroll letter alone", "A", {}, 0, {}},
      {"empty text", "", {}, 0, {}},
      {"section 1 sets links between rows", "ABCD\n", {{1, 0, 4, 2}, {3, 0, 4, 3}, {5, 0, 4, 4}}, 3, {}},
      {"section 1 second line is row 2", "A@\nZ\n", {{1, 2, 4, 26}}, 1, {}},
      {"newline after the scroll letter is an empty first line", "A\nB\n", {{1, 2, 4, 2}}, 1, {}},
      {"code 64 stores 0, a blank -32, a digit -16",
       "A@ 0[\x7f\n",
       {{1, 0, 4, 0}, {3, 0, 4, -32}, {5, 0, 4, -16}, {7, 0, 4, 27}, {9, 0, 4, 63}},
       4,
       {}},
      {"bytes of 128 and more read as negative", "A\xc8\x80\n", {{1, 0, 4, -120}, {3, 0, 4, -192}}, 2, {}},
      {"section 1 line of 13 stores 11 and reports the 12th",
       "ABBBBBBBBBBBCD\n",
       {{21, 0, 4, 2}},
       11,
       {bogus('C', "1")}},
      {"surplus byte above 127 reported signed", "ABBBBBBBBBBB\xf0\n", {{21, 0, 4, 2}}, 11, {bogus(-16, "1")}},
      {"blank lines between lines have no effect", "AB\n\n\n\nC\n", {{1, 0, 4, 2}, {1, 2, 4, 3}}, 2, {}},
      {"text cut after a character", "ABC", {{1, 0, 4, 2}, {3, 0, 4, 3}}, 2, {bogus(0, "1")}},
      {"NUL inside a line stops the parse", std::string("ABC\0DE\n", 7), {{3, 0, 4, 3}}, 2, {bogus(0, "1")}},
      {"length ends the text like a NUL", "ABCDE\n", {{3, 0, 4, 3}}, 2, {bogus(0, "1")}, 0, 0, 3},
      {"section 2 sets links between columns", with_s2(0, "AB").text('@'), {{0, 1, 4, 1}, {2, 1, 4, 2}}, 2, {}},
      {"section 2 last line is row 21", with_s2(10, "@@@@@@@@@@@C").text('@'), {{22, 21, 4, 3}}, 1, {}},
      {"section 2 line of 13", with_s2(3, "@@@@@@@@@@@@D").text('@'), {}, 0, {bogus('D', "2")}},
      {"section 2a keeps the low six bits",
       with_s2a(1, "C \xff").text('@'),
       {{0, 2, 4, 3}, {2, 2, 4, 32}, {4, 2, 4, 63}},
       3,
       {}},
      {"section 2b adds to the high half",
       [] {
         sections s = with_s2a(0, "C");
         // 'C' in 2a gives 3 and 'E' in 2b gives 5 shifted up by 16 bits, so both must survive in
         // one word.
         s.s2b[0] = "E";
         return s.text('@');
       }(),
       {{0, 0, 4, 3 | (5 << 16)}},
       1,
       {}},
      {"section 2a line of 13", with_s2a(11, "@@@@@@@@@@@@\x01").text('@'), {}, 0, {bogus(1, "2a")}},
      {"section 2b line of 13", with_s2b(11, "@@@@@@@@@@@@ ").text('@'), {}, 0, {bogus(32, "2b")}},
      {"section 3 groups fill the rooms",
       with_s3(0, "ABCD@@@@EFGH").text('@'),
       {{1, 1, 0, 1}, {1, 1, 1, 2}, {1, 1, 2, 3}, {1, 1, 3, 4}, {5, 1, 0, 5}, {5, 1, 3, 8}},
       8,
       {}},
      {"section 3 line of 12 groups", with_s3(10, std::string(44, '@') + "Qxyz").text('@'), {}, 0, {bogus('Q', "3")}},
      {"section 3 group cut by a newline is dropped", with_s3(0, "ABCDEF").text('@'), {{1, 1, 3, 4}}, 4, {}},
      {"the centre room of a whole map",
       example.text('C'),
       {{11, 11, 0, 3}, {11, 11, 1, 2}, {11, 11, 2, 4}, {11, 11, 3, 1}, {1, 0, 4, 2}},
       5,
       {}},
      {"final newline, no zoom letter", sections().text('A'), {}, 0, {}},
      {"zoom letter A zooms in", sections().text('A', "A"), {}, 0, {}, 1, 1},
      {"zoom letter B zooms out", sections().text('A', "B"), {}, 0, {}, 2, 9},
      {"another zoom letter only sets the direction", sections().text('A', "Cxyz"), {}, 0, {}, 3, 0},
      {"blank lines between sections, then the zoom letter", sections().text('A', "A", "\n\n\n"), {}, 0, {}, 1, 1},
      {"last group without its newline",
       [] {
         std::string t = with_s3(10, "ABCD").text('A');
         // Dropping the final newline leaves the group complete, so it is still stored, but the
         // end of the text is reported as character 0.
         t.pop_back();
         return t;
       }(),
       {{1, 21, 0, 1}, {1, 21, 3, 4}},
       4,
       {bogus(0, "3")}},
      {"text ends inside a group",
       sections().text('A').substr(0, 1 + 12 * 2 + 11 * 2 + 24 * 2 + 2),
       {},
       0,
       {bogus(0, "3")}},
      {"text ends between sections", sections().text('A').substr(0, 1 + 12 * 2), {}, 0, {}},
  };
}

TEST(automap_parse, table_of_texts) {
  // One result serves all cases, so each parse must also clear what the previous one left. Stale
  // words, reports or zoom values would fail the next case.
  auto result = std::make_unique<krel_automap_parse_result>();
  for (const parse_case &c : cases()) {
    SCOPED_TRACE(c.name);
    int64_t length = c.length >= 0 ? c.length : (int64_t)c.text.size();
    krel_automap_parse(c.text.data(), length, result.get());
    // The cast keeps a letter above 127 from comparing as negative. An empty text must give 0.
    EXPECT_EQ(result->scroll_letter, c.text.empty() ? 0 : (unsigned char)c.text[0]);
    for (const expected_word &w : c.words) {
      EXPECT_EQ(result->grid.at(w.x, w.y).word[w.word], w.value) << "cell " << w.x << "," << w.y << " word " << w.word;
    }
    EXPECT_EQ(count_nonzero(result->grid), c.nonzero);
    std::vector<std::string> reports(result->reports, result->reports + result->report_count);
    EXPECT_EQ(reports, c.reports);
    EXPECT_EQ(result->zoom_direction, c.zoom_direction);
    EXPECT_EQ(result->zoom_counter, c.zoom_counter);
  }
}

TEST(automap_parse, blank_lines_between_sections_change_nothing) {
  auto plain = std::make_unique<krel_automap_parse_result>();
  auto spaced = std::make_unique<krel_automap_parse_result>();
  std::string dense = automap_dense_map('A', 'A');
  std::string with_blanks;
  for (char ch : dense) {
    with_blanks += ch;
    // Each newline becomes three, both inside and between sections.
    if (ch == '\n') with_blanks += "\n\n";
  }
  krel_automap_parse(dense.data(), (int64_t)dense.size(), plain.get());
  krel_automap_parse(with_blanks.data(), (int64_t)with_blanks.size(), spaced.get());
  EXPECT_EQ(0, memcmp(&plain->grid, &spaced->grid, sizeof plain->grid));
  // A count of 1 shows that the parser still reached the zoom letter after the added blank lines.
  EXPECT_EQ(spaced->zoom_counter, 1);
  EXPECT_EQ(spaced->report_count, 0);
  // Guards against two empty grids passing the comparison above.
  EXPECT_GT(count_nonzero(plain->grid), 400);
}

TEST(automap_parse, newline_after_scroll_letter_shifts_section_1_into_section_2) {
  sections s;
  // Line k carries the value k + 1, so each value found in the grid tells which line it came from.
  for (int k = 0; k < 12; k++) s.s1[k] = std::string(1, automap_char(k + 1));
  std::string text = s.text('A');
  text.insert(1, "\n");
  auto result = std::make_unique<krel_automap_parse_result>();
  krel_automap_parse(text.data(), (int64_t)text.size(), result.get());
  // Line k of section 1 now lands on row 2k + 2; its last line became section 2's first.
  for (int k = 0; k < 11; k++) EXPECT_EQ(result->grid.at(1, 2 * k + 2).word[4], k + 1);
  // Section 2 starts at column 0, row 1, so the twelfth line's value 12 appears there instead of
  // in row 22.
  EXPECT_EQ(result->grid.at(0, 1).word[4], 12);
}

TEST(automap_parse, scroll_letters_give_offsets_of_two_cells) {
  struct {
    char letter;
    // With a cell size of 9, two cells make 18 pixels. E to H combine two of the straight moves,
    // as E joins A and B, while '@' and 'I' lie just outside the range and give no offset.
    int dx, dy;
  } table[] = {{'A', 0, 18},    {'B', -18, 0},  {'C', 0, -18}, {'D', 18, 0}, {'E', -18, 18},
               {'F', -18, -18}, {'G', 18, -18}, {'H', 18, 18}, {'@', 0, 0},  {'I', 0, 0}};
  for (const auto &row : table) {
    // Starting from 1 proves that the call writes both outputs even when the offset is 0.
    int32_t dx = 1, dy = 1;
    krel_automap_scroll_offsets(row.letter, 9, &dx, &dy);
    EXPECT_EQ(dx, row.dx) << row.letter;
    EXPECT_EQ(dy, row.dy) << row.letter;
  }
}

}  // namespace
