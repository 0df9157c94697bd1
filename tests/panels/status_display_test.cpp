// The status display's arrangement, texts, bars and marks on plain pixels, with a
// fixed-width font, and its update rules; no display needed.

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "fixed_font.h"
#include "panels/status_drawing.h"
#include "panels/status_layout.h"
#include "panels/status_values.h"

namespace {

// Checks the path from a set of values to what the status display shows. One krel_status_values
// carries everything: show flags and setters fill it, krel_status_layout writes the text mode and
// bar geometry back into it, and the text, tool tip and drawing functions read the result. Tests
// that check positions therefore set the flags first, lay out next and look last. The setters are
// tested by what they store and by their return value, 1 for a change and 0 for none. The bar and
// mark functions take plain numbers and are tested without any values object.
const krel_rgb white = {255, 255, 255};
const krel_rgb black = {0, 0, 0};
// The bar functions take both shades as arguments, but the whole-display test also expects
// hp_highlight from the display's own hit-point bar, so this value has to match the drawing code.
const krel_rgb hp_fill = {128, 0, 0};
const krel_rgb hp_highlight = {255, 32, 32};

// The three flags and the width go in; the rest is expected. With three columns exp_x repeats
// move_x, because experience then has no column of its own.
struct layout_case {
  int vitals, exp, enemy;
  int width;
  int mode;
  int bar_width;
  int hp_x, mana_x, move_x, exp_x;
};

// Widths around each change of text mode (the truncating divisions make the changes
// fall unevenly), and the narrow widths of bars alone.
const layout_case layout_cases[] = {
    // Three columns: vitals alone.
    {1, 0, 0, 883, 0, 166, 10, 288, 580, 580},
    {1, 0, 0, 675, 0, 97, 10, 219, 442, 442},
    {1, 0, 0, 674, 1, 120, 10, 228, 446, 446},
    {1, 0, 0, 553, 2, 107, 10, 187, 364, 364},
    {1, 0, 0, 552, 1, 79, 10, 187, 364, 364},
    {1, 0, 0, 407, 2, 59, 10, 139, 268, 268},
    {1, 0, 0, 406, 3, 118, 10, 138, 266, 266},
    {1, 0, 0, 100, 3, 16, 10, 36, 62, 62},
    {1, 0, 0, 94, 3, 15, 10, 35, 60, 60},
    {1, 0, 0, 40, 3, 15, 10, 35, 60, 60},
    // Three columns: the enemy shown, with or without the rest; and all off.
    {1, 1, 1, 883, 0, 166, 10, 288, 580, 580},
    {0, 0, 1, 674, 1, 120, 10, 228, 446, 446},
    {0, 0, 0, 406, 3, 118, 10, 138, 266, 266},
    // Four columns: vitals and experience.
    {1, 1, 0, 883, 0, 105, 10, 227, 458, 689},
    {1, 1, 0, 773, 0, 78, 10, 200, 404, 608},
    {1, 1, 0, 772, 1, 98, 10, 206, 402, 598},
    {1, 1, 0, 632, 2, 84, 10, 164, 318, 472},
    {1, 1, 0, 629, 1, 63, 10, 171, 332, 493},
    {1, 1, 0, 493, 2, 50, 10, 130, 250, 370},
    {1, 1, 0, 492, 3, 110, 10, 130, 250, 370},
    {1, 1, 0, 110, 3, 15, 10, 35, 60, 85},
    {1, 1, 0, 109, 3, 15, 10, 35, 60, 85},
};

// The mode does not rise steadily as the width shrinks: with four columns 632 gives mode 2, yet
// 629 gives mode 1. In mode 3 the columns are a bar plus 10 pixels apart, so width 406 with bars
// of 118 puts them at 10, 138 and 266. Bars stop shrinking at 15 pixels, and widths 94 and 40 get
// the same positions even though the last bar then ends beyond the window.
TEST(StatusLayout, ColumnsAndTextModesFollowTheWidth) {
  fixed_font font;
  for (const layout_case &c : layout_cases) {
    SCOPED_TRACE(std::to_string(c.vitals) + std::to_string(c.exp) + std::to_string(c.enemy) + " width " +
                 std::to_string(c.width));
    krel_status_values values;
    values.show_vitals = c.vitals;
    values.show_exp = c.exp;
    values.show_enemy = c.enemy;
    krel_status_layout(font.glyph_set(), c.width, 21, &values);
    const krel_status_geometry &g = values.geometry;
    EXPECT_EQ(values.text_mode, c.mode);
    EXPECT_EQ(g.bar_width, c.bar_width);
    EXPECT_EQ(g.hp_bar_x, c.hp_x);
    EXPECT_EQ(g.mana_bar_x, c.mana_x);
    EXPECT_EQ(g.move_bar_x, c.move_x);
    EXPECT_EQ(g.exp_bar_x, c.exp_x);
  }
}

// With experience as the only group, the layout leaves text_mode as it was. Width 552 with vitals
// sets mode 1, and the later layout at 300 keeps it, which shows in the short label "xp".
TEST(StatusLayout, ExperienceAloneKeepsTheTextModeOfTheLastArrangement) {
  fixed_font font;
  krel_status_values values;
  // Pins the starting mode, so that the 1 expected below can only come from the first layout.
  EXPECT_EQ(values.text_mode, 0);
  values.show_vitals = 1;
  krel_status_layout(font.glyph_set(), 552, 21, &values);
  ASSERT_EQ(values.text_mode, 1);
  values.show_vitals = 0;
  values.show_exp = 1;
  krel_status_layout(font.glyph_set(), 300, 21, &values);
  EXPECT_EQ(values.text_mode, 1);
  EXPECT_EQ(values.geometry.exp_bar_x, 10);
  EXPECT_EQ(values.geometry.bar_width, 200);
  krel_status_text texts[5];
  ASSERT_EQ(krel_status_display_texts(values, texts), 1);
  EXPECT_STREQ(texts[0].text, " xp: 0%");
  // A text starts one pixel after its bar's end: 10 + 200 + 1.
  EXPECT_EQ(texts[0].x, 211);
}

// Row 2 is the upper row and row 1 the lower. A height of 42 gives two rows of 21, and a bar of 10
// is centred with (21 - 10) / 2 = 5, so row 2 starts at 5 and row 1 at 21 + 5 = 26. With a single
// row both names give the same position.
TEST(StatusLayout, TwoRowsWhenVitalsAndEnemyAreShown) {
  fixed_font font;
  krel_status_values values;
  values.show_vitals = 1;
  values.show_enemy = 1;
  krel_status_layout(font.glyph_set(), 883, 42, &values);
  // Must be a reference: the checks after the second layout read the new geometry through it.
  const krel_status_geometry &g = values.geometry;
  EXPECT_EQ(g.bar_height, 10);
  EXPECT_EQ(g.bar_row2_y, 5);
  EXPECT_EQ(g.bar_row1_y, 26);
  EXPECT_EQ(g.text_row2_y, (21 - fixed_font::char_height) / 2);
  EXPECT_EQ(g.text_row1_y, 21 + (21 - fixed_font::char_height) / 2);

  values.show_enemy = 0;
  krel_status_layout(font.glyph_set(), 883, 21, &values);
  EXPECT_EQ(g.bar_height, 10);
  EXPECT_EQ(g.bar_row1_y, 5);
  EXPECT_EQ(g.bar_row2_y, 5);
  EXPECT_EQ(g.text_row1_y, (21 - fixed_font::char_height) / 2);
  EXPECT_EQ(g.text_row2_y, g.text_row1_y);
}

// Collects the texts in the order they are returned: hit points, mana, movement, experience,
// enemy. Groups switched off leave no gap, so an index depends on the flags. Five entries hold the
// case with every group on.
std::vector<std::string> texts_of(const krel_status_values &values) {
  krel_status_text texts[5];
  int count = krel_status_display_texts(values, texts);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(texts[i].text);
  return out;
}

// Sets text_mode by hand and runs no layout, since the wording depends only on the mode, the flags
// and the values. Mode 1 shortens the labels and mode 2 also drops the maxima.
TEST(StatusTexts, ResetValuesInEachTextMode) {
  krel_status_values values;
  values.show_vitals = 1;
  values.show_exp = 1;
  values.show_enemy = 1;
  values.text_mode = 0;
  // The current value is padded to four characters, hence two spaces before -1; the maximum is not
  // padded.
  EXPECT_EQ(texts_of(values),
            (std::vector<std::string>{" hp:  -1/1", " mana:  -1/1", " move:  -1/1", " exp: 0%", " (no enemy)"}));
  values.text_mode = 1;
  EXPECT_EQ(texts_of(values),
            (std::vector<std::string>{" hp:  -1/1", " mn:  -1/1", " mv:  -1/1", " xp: 0%", " (no enemy)"}));
  values.text_mode = 2;
  EXPECT_EQ(texts_of(values), (std::vector<std::string>{" hp:  -1", " mn:  -1", " mv:  -1", " xp: 0%", " (no enemy)"}));
  // Bars alone: only the enemy's name stays.
  values.text_mode = 3;
  EXPECT_EQ(texts_of(values), (std::vector<std::string>{" (no enemy)"}));
}

// Experience is held in tenths of a percent and cut, not rounded: 455 shows 45% and 999 shows 99%.
// From 1000 up the text is FULL. Below zero, -9 already becomes 0 by truncating division, while
// -10 would become -1 and so needs the clamp.
TEST(StatusTexts, ExperienceForms) {
  struct {
    int32_t value;
    const char *text;
  } cases[] = {
      {1000, " exp: FULL"}, {5000000, " exp: FULL"}, {999, " exp: 99%"}, {455, " exp: 45%"},
      {-5, " exp: 0%"},     {-9, " exp: 0%"},        {-10, " exp: 0%"},  {INT_MIN, " exp: 0%"},
  };
  for (const auto &c : cases) {
    krel_status_values values;
    values.show_exp = 1;
    // Written directly because set_exp takes unsigned values and the table has negative ones. The
    // text shows the first entry, which is the largest once set_exp has sorted them.
    values.exp[0] = c.value;
    EXPECT_EQ(texts_of(values), std::vector<std::string>{c.text}) << c.value;
  }
}

TEST(StatusTexts, HostileVitalsFitTheTextBuffer) {
  krel_status_values values;
  values.show_vitals = 1;
  // Pairs of current and maximum for hit points, mana and movement, in that order.
  int32_t hostile[6] = {INT_MIN, INT_MIN, INT_MAX, INT_MIN, -1, INT_MAX};
  values.set_vitals(hostile);
  // INT_MIN takes 11 characters, more than the padding of four, so no space is left after the
  // colon.
  EXPECT_EQ(texts_of(values)[0], " hp:-2147483648/-2147483648");
}

TEST(StatusTexts, EnemyNameAndPlacement) {
  fixed_font font;
  krel_status_values values;
  values.show_vitals = 1;
  values.show_enemy = 1;
  krel_status_layout(font.glyph_set(), 883, 42, &values);
  values.set_enemy("a cave troll", 70);
  krel_status_text texts[5];
  // Experience is off, so the enemy's text moves up to index 3. The assertion stops the test
  // before unfilled entries are read.
  ASSERT_EQ(krel_status_display_texts(values, texts), 4);
  EXPECT_STREQ(texts[3].text, " a cave troll");
  EXPECT_EQ(texts[3].x, 10 + 166 + 1);
  EXPECT_EQ(texts[3].y, values.geometry.text_row2_y);
  EXPECT_EQ(texts[1].x, 288 + 166 + 1);
  EXPECT_EQ(texts[1].y, values.geometry.text_row1_y);
}

// The fill is value * width / maximum, cut to whole pixels and held between 0 and the width. A
// maximum of zero or less gives a full bar instead of a division by zero. INT_MAX / 2 is just
// under half, so 166 pixels give 82, not 83.
TEST(StatusBars, FillIsClampedAndComputedWide) {
  struct {
    int64_t value, maximum;
    int32_t width, fill;
  } cases[] = {
      {50, 100, 166, 83},
      {100, 100, 166, 166},
      {150, 100, 166, 166},
      {-1, 1, 166, 0},
      {5, 0, 166, 166},
      {5, -7, 166, 166},
      // The product overflows 32 bits.
      {INT_MAX, INT_MAX, 166, 166},
      {INT_MAX / 2, INT_MAX, 166, 82},
      {INT_MIN, INT_MAX, 166, 0},
      {1, INT_MAX, 166, 0},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(krel_bar_fill(c.value, c.maximum, c.width), c.fill) << c.value << " of " << c.maximum;
  }
}

// With x 10, width 40 and fill 15, columns 10 to 24 are filled and 25 to 49 are track, and the end
// marks stand at 9 and 50. The middle row is 5 + 10 / 2 = 10.
TEST(StatusBars, BarDrawing) {
  test_canvas canvas(60, 20);
  krel_draw_status_bar(canvas.surface(), 10, 5, 40, 10, 15, hp_fill, hp_highlight);
  // End marks one pixel outside, over the bar's height and one more row each way.
  EXPECT_EQ(canvas.at(9, 4), white);
  EXPECT_EQ(canvas.at(9, 15), white);
  EXPECT_EQ(canvas.at(50, 4), white);
  EXPECT_EQ(canvas.at(50, 15), white);
  // The filled part: highlight rows, fill inside, the last column's corners black.
  EXPECT_EQ(canvas.at(10, 5), hp_highlight);
  EXPECT_EQ(canvas.at(10, 14), hp_highlight);
  EXPECT_EQ(canvas.at(12, 8), hp_fill);
  EXPECT_EQ(canvas.at(24, 5), black);
  EXPECT_EQ(canvas.at(24, 14), black);
  EXPECT_EQ(canvas.at(24, 7), hp_fill);
  // The empty part is the track along the middle row.
  EXPECT_EQ(canvas.at(30, 10), white);
  EXPECT_EQ(canvas.at(30, 9), black);
  EXPECT_EQ(canvas.at(49, 10), white);

  // When the fill reaches the full width, the last column keeps its highlight instead of black
  // corners. LargestMaximaPaintLikeAFullBar uses this to recognise a full bar.
  test_canvas full(60, 20);
  krel_draw_status_bar(full.surface(), 10, 5, 40, 10, 40, hp_fill, hp_highlight);
  EXPECT_EQ(full.at(49, 5), hp_highlight);
  EXPECT_EQ(full.at(49, 14), hp_highlight);
}

// The return value counts the marks drawn, reached or not, so both count here. They stand at 10 +
// 100 * 100 / 250 = 50 and 10 + 200 * 100 / 250 = 90. A reached mark has a dot above and below the
// bar and a black middle pixel; a missed one is three white pixels around the middle row.
TEST(StatusBars, HundredMarksAt100And200) {
  test_canvas canvas(120, 30);
  int x = 10, y = 10, w = 100, h = 10;
  // 150 of 250: the mark at 100 is reached, the one at 200 is not.
  EXPECT_EQ(krel_draw_hundred_marks(canvas.surface(), x, y, w, h, 150, 250, hp_fill, hp_highlight), 2);
  int reached = x + 100 * w / 250;
  int missed = x + 200 * w / 250;
  EXPECT_EQ(canvas.at(reached, y - 1), hp_highlight);
  EXPECT_EQ(canvas.at(reached, y + h + 1), hp_fill);
  EXPECT_EQ(canvas.at(reached, y + h / 2), black);
  for (int row = y + h / 2 - 1; row <= y + h / 2 + 1; ++row) EXPECT_EQ(canvas.at(missed, row), white);
  EXPECT_EQ(canvas.at(missed, y - 1), black);
}

// Marks stand at hundreds strictly below the maximum, so 100 gives none and 101 gives one. Spacing
// decides for the whole bar: a maximum of 5000 over 100 pixels puts them 2 apart and draws 49,
// while over 99 pixels the spacing is 1.98 and none is drawn.
TEST(StatusBars, HowManyMarks) {
  struct {
    int32_t maximum;
    int width;
    int marks;
  } cases[] = {
      {1, 100, 0},
      {100, 100, 0},
      {101, 100, 1},
      {250, 100, 2},
      {5000, 100, 49},
      // Marks two pixels apart are the closest drawn.
      {5000, 99, 0},
      {0, 100, 0},
      {-500, 100, 0},
      // A hostile maximum would ask for 21 million marks per bar per paint.
      {INT_MAX, 166, 0},
  };
  // One canvas serves all cases because only the returned count is checked.
  test_canvas canvas(300, 30);
  for (const auto &c : cases) {
    EXPECT_EQ(krel_draw_hundred_marks(canvas.surface(), 10, 10, c.width, 10, 0, c.maximum, hp_fill, hp_highlight),
              c.marks)
        << c.maximum << " over " << c.width;
  }
}

TEST(StatusBars, LargestMaximaPaintLikeAFullBar) {
  fixed_font font;
  krel_status_values values;
  values.show_vitals = 1;
  values.show_exp = 1;
  values.show_enemy = 1;
  krel_status_layout(font.glyph_set(), 883, 42, &values);
  int32_t hostile[6] = {INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX};
  values.set_vitals(hostile);
  values.set_enemy("x", INT_MAX);
  // Eight entries fill the whole experience array, and two of them do not fit a signed 32-bit
  // integer. The test only asks that painting copes with them; their stored values are not
  // checked.
  uint32_t exp[8] = {UINT32_MAX, 0x7fffffff, 0x80000000, 5, 1, 2, 3, 4};
  values.set_exp(exp, 8);
  test_canvas canvas(883, 42);
  krel_draw_status_display(canvas.surface(), font.glyph_set(), values, 15, krel_flash_off);
  const krel_status_geometry &g = values.geometry;
  // Full bars: the last column of each is highlight on top, not black.
  EXPECT_EQ(canvas.at(g.hp_bar_x + g.bar_width - 1, g.bar_row1_y), hp_highlight);
  // The enemy's bar sits in the hit-point column on row 2, with its own highlight colour.
  EXPECT_EQ(canvas.at(g.hp_bar_x + g.bar_width - 1, g.bar_row2_y), (krel_rgb{255, 128, 64}));
}

// The input is out of order on purpose. Sorted to 1500, 500 and 250, the values fill 200, 100 and
// 50 of the 200 pixels. Painting the longest first lets the shorter ones stay visible on top, each
// 20 lighter in red and blue.
TEST(StatusExperience, SegmentsLargestFirstEachLighter) {
  fixed_font font;
  krel_status_values values;
  values.show_exp = 1;
  krel_status_layout(font.glyph_set(), 300, 21, &values);
  const krel_status_geometry &g = values.geometry;
  ASSERT_EQ(g.bar_width, 200);
  uint32_t exp[3] = {250, 1500, 500};
  values.set_exp(exp, 3);
  test_canvas canvas(300, 21);
  krel_draw_status_display(canvas.surface(), font.glyph_set(), values, 0, krel_flash_off);
  // Two rows down, to sample the fill below the highlight row.
  int inner = g.bar_row2_y + 2;
  // FULL runs the whole bar in the darkest shade, 50 % lighter over it, 25 % lighter still.
  EXPECT_EQ(canvas.at(g.exp_bar_x + 199, inner), (krel_rgb{92, 0, 92}));
  EXPECT_EQ(canvas.at(g.exp_bar_x + 99, inner), (krel_rgb{112, 0, 112}));
  EXPECT_EQ(canvas.at(g.exp_bar_x + 49, inner), (krel_rgb{132, 0, 132}));
  // Column 49 is the last of the 50-pixel segment, yet it keeps its highlight: segments do not get
  // the black corners of a partly filled status bar.
  EXPECT_EQ(canvas.at(g.exp_bar_x + 49, g.bar_row2_y), (krel_rgb{228, 0, 228}));
  EXPECT_EQ(canvas.at(g.exp_bar_x + 199, g.bar_row2_y), (krel_rgb{188, 0, 188}));
  EXPECT_EQ(texts_of(values), std::vector<std::string>{" exp: FULL"});
}

// A current value of -1 with a maximum of 1 draws as an empty bar, as the fill test shows for that
// pair.
TEST(StatusValues, ResetState) {
  krel_status_values values;
  EXPECT_EQ(values.enemy_health, -1);
  EXPECT_STREQ(values.enemy_name.text(), "(no enemy)");
  const int32_t expected[6] = {-1, 1, -1, 1, -1, 1};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(values.vitals[i], expected[i]);
  for (int32_t v : values.exp) EXPECT_EQ(v, 0);
}

TEST(StatusValues, VitalsReportChanges) {
  krel_status_values values;
  int32_t vitals[6] = {10, 20, 30, 40, 50, 60};
  EXPECT_EQ(values.set_vitals(vitals), 1);
  EXPECT_EQ(values.set_vitals(vitals), 0);
  vitals[5] = 61;
  // The caller's array was altered in place, so seeing a change here also proves that the values
  // keep their own copy.
  EXPECT_EQ(values.set_vitals(vitals), 1);
  EXPECT_EQ(values.vitals[5], 61);
}

TEST(StatusValues, ExperienceIsSortedAndChangesAreSeen) {
  krel_status_values values;
  uint32_t first[3] = {100, 900, 400};
  EXPECT_EQ(values.set_exp(first, 3), 1);
  const int32_t sorted[8] = {900, 400, 100, 0, 0, 0, 0, 0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(values.exp[i], sorted[i]);
  // The same values in sorted order change nothing.
  uint32_t same[3] = {900, 400, 100};
  // The comparison is made on sorted values, so the order in which they arrive does not count as a
  // change.
  EXPECT_EQ(values.set_exp(same, 3), 0);
  // Fewer values clear the rest.
  uint32_t fewer[1] = {900};
  EXPECT_EQ(values.set_exp(fewer, 1), 1);
  EXPECT_EQ(values.exp[1], 0);
}

// A change in either the health or the name is enough to report 1, and clear_enemy brings back the
// reset state.
TEST(StatusValues, EnemyChanges) {
  krel_status_values values;
  EXPECT_EQ(values.set_enemy("goblin", 100), 1);
  EXPECT_EQ(values.set_enemy("goblin", 100), 0);
  EXPECT_EQ(values.set_enemy("goblin", 90), 1);
  EXPECT_EQ(values.set_enemy("orc", 90), 1);
  EXPECT_STREQ(values.enemy_name.text(), "orc");
  values.clear_enemy();
  EXPECT_EQ(values.enemy_health, -1);
  EXPECT_STREQ(values.enemy_name.text(), "(no enemy)");

  // A name longer than the buffer is cut, and the cut name counts as the same name.
  std::string huge(20000, 'n');
  EXPECT_EQ(values.set_enemy(huge.c_str(), 5), 1);
  // The capacity counts characters without the terminator.
  EXPECT_EQ((int)strlen(values.enemy_name.text()), krel_string_buffer::stack_capacity);
  // Compared uncut, the long name would differ from the stored one on every call and each message
  // would look like a change.
  EXPECT_EQ(values.set_enemy(huge.c_str(), 5), 0);
}

// A bar's far edges are included: x + width and y + height still answer, and one pixel further
// does not.
TEST(StatusTooltips, BarsAnswerTheTextsDoNot) {
  fixed_font font;
  krel_status_values values;
  values.show_vitals = 1;
  values.show_enemy = 1;
  values.show_exp = 1;
  krel_status_layout(font.glyph_set(), 883, 42, &values);
  const krel_status_geometry &g = values.geometry;
  struct {
    int x, y;
    const char *tip;
  } cases[] = {
      {g.hp_bar_x, g.bar_row1_y, "Your current health."},
      {g.hp_bar_x + g.bar_width, g.bar_row1_y + g.bar_height, "Your current health."},
      {g.hp_bar_x + g.bar_width + 1, g.bar_row1_y, nullptr},
      {g.mana_bar_x + 3, g.bar_row1_y + 3, "Your current mana."},
      {g.move_bar_x + 3, g.bar_row1_y + 3, "Your current movement."},
      // In three columns the experience bar shares the movement column: the enemy row.
      {g.hp_bar_x + 3, g.bar_row2_y, "Your current enemy's health."},
      {g.exp_bar_x + 3, g.bar_row2_y, "Your accumulated experience towards your next level."},
      {g.hp_bar_x + 3, g.bar_row2_y - 1, nullptr},
      {0, 0, nullptr},
  };
  for (const auto &c : cases) {
    const char *tip = krel_status_display_tooltip(values, c.x, c.y);
    EXPECT_STREQ(tip != nullptr ? tip : "(none)", c.tip != nullptr ? c.tip : "(none)") << c.x << "," << c.y;
  }
  // No new layout follows, so the geometry still holds the bar; the flag alone silences its tool
  // tip.
  values.show_vitals = 0;
  EXPECT_EQ(krel_status_display_tooltip(values, g.hp_bar_x, g.bar_row1_y), nullptr);
}

// An edge is two pixels deep: the flash changes the outer one, and the inner one stays grey in
// every state. In the dark state the outer pixel matches the untouched canvas, so the grey pixel
// is what shows the edge was drawn.
TEST(StatusEdges, FlashColoursTheTopEdgeToo) {
  const krel_rgb grey = {128, 128, 128};
  struct {
    int32_t state;
    krel_rgb top, left_outer;
  } cases[] = {
      {krel_flash_off, black, white},
      {krel_flash_light, white, white},
      {krel_flash_dark, black, black},
  };
  for (const auto &c : cases) {
    test_canvas canvas(40, 10);
    // Left and right edges only, as flags; the flash adds the top.
    krel_draw_flash_edges(canvas.surface(), 8 | 2, c.state);
    EXPECT_EQ(canvas.at(20, 0), c.top) << c.state;
    EXPECT_EQ(canvas.at(0, 5), c.left_outer) << c.state;
    EXPECT_EQ(canvas.at(1, 5), grey) << c.state;
    EXPECT_EQ(canvas.at(39, 5), c.left_outer) << c.state;
  }
  // With no edge flags set, the flash does not add the top edge either.
  test_canvas none(40, 10);
  krel_draw_flash_edges(none.surface(), 0, krel_flash_light);
  EXPECT_EQ(none.at(20, 0), black);
}

}  // namespace
