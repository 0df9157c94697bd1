// The group display without a window: the parser of the server's group lines, the
// list it builds, the height the frame sizes the window by, and the picture on plain
// pixels (bar fills and marks, text positions, separators, the row under the pointer).

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "panels/fixed_font.h"
#include "panels/group_drawing.h"
#include "panels/group_members.h"
#include "support/log_capture.h"

namespace {

// Canvases start out all zero, so this is both the untouched background and the dark edge that
// closes a bar's fill; a pixel check for it passes in either case.
const krel_rgb black = {0, 0, 0};
const krel_rgb hp_fill = {160, 0, 0};
const krel_rgb hp_high = {255, 64, 128};
// The track is the outline a bar is drawn against, and its colour tells the two styles apart: this
// darker grey for krel_group_bar_plain, the lighter one below for krel_group_bar_boxed.
const krel_rgb plain_track = {64, 64, 64};
const krel_rgb boxed_track = {128, 128, 128};

struct parse_case {
  const char *line;
  bool parsed;
  // Three pairs of current value and maximum, in the order hit points, mana, moves. A rejected
  // line leaves them zero, and the test does not look at them.
  int32_t values[6];
  // 0 for a plain name, 1 when the name began with a dot, 2 when it began with a dash.
  int32_t kind;
  const char *text;
  // For a rejected line: the index of the number that did not parse.
  int bad_offset;
};

// Numbers may carry a sign, and what trails the digits is skipped, so "7x" reads as 7, but a lone
// "+" is no number. Values beyond 32 bits stop at the limits. Blanks, tabs and newlines separate
// numbers, while a carriage return at the start is refused. A leading dot or dash is taken off the
// name together with one matching mark at its end, so "-a--" gives "a-". A carriage return after a
// closing dash goes too, but one after a plain name stays in the text.
const parse_case parse_cases[] = {
    {"10 20 30 40 50 60 Aldo the Brave\nnext", true, {10, 20, 30, 40, 50, 60}, 0, "Aldo the Brave", -1},
    {"-5 +20 0 0 7x 9 .a hound.\n", true, {-5, 20, 0, 0, 7, 9}, 1, "a hound", -1},
    {"1 2 3 4 5 6 -a wolf-\r\n", true, {1, 2, 3, 4, 5, 6}, 2, "a wolf", -1},
    {"1 2 3 4 5 6 Name\r\n", true, {1, 2, 3, 4, 5, 6}, 0, "Name\r", -1},
    {"1 2 3 4 5 6 -\n", true, {1, 2, 3, 4, 5, 6}, 2, "", -1},
    {"1 2 3 4 5 6 -a--\n", true, {1, 2, 3, 4, 5, 6}, 2, "a-", -1},
    {"1 2 3 4 5 6 . two  blanks \n", true, {1, 2, 3, 4, 5, 6}, 1, " two  blanks ", -1},
    {"1\t2 3 4 5 6\nBob\n", true, {1, 2, 3, 4, 5, 6}, 0, "Bob", -1},
    {"\n\n1 2 3 4 5 6 x", true, {1, 2, 3, 4, 5, 6}, 0, "x", -1},
    // Six numbers at the end of the text: a member without a name.
    {"1 2 3 4 5 6", true, {1, 2, 3, 4, 5, 6}, 0, "", -1},
    {"1 2 3 4 5 6 \t ", true, {1, 2, 3, 4, 5, 6}, 0, "", -1},
    {"99999999999 -99999999999 0 0 0 0 x", true, {INT32_MAX, INT32_MIN, 0, 0, 0, 0}, 0, "x", -1},
    {"x 2 3 4 5 6 Bob\n", false, {}, 0, "", 0},
    {"1 2 + 4 5 6 a\n", false, {}, 0, "", 2},
    {"1 2 3 -x 5 6 a\n", false, {}, 0, "", 3},
    {"1 2 3 4 5 Bob\n", false, {}, 0, "", 5},
    {"1 2 3 4 5", false, {}, 0, "", 5},
    {"", false, {}, 0, "", 0},
    {"\r1 2 3 4 5 6 a", false, {}, 0, "", 0},
};

TEST(GroupParser, LinesAsTheServerSendsThem) {
  report_state_guard state;
  // Rejections are reported only above level 1, and the bad cases below look for that message.
  krel_debug_level = 2;
  for (const parse_case &c : parse_cases) {
    SCOPED_TRACE(c.line);
    // Made anew for each case, so the text checked belongs to this line alone and an accepted line
    // can be required to log nothing.
    log_capture log;
    krel_group_member *m = krel_group_parse_line(c.line);
    std::string logged = log.text();
    if (!c.parsed) {
      EXPECT_EQ(m, nullptr);
      // The offset counts numbers, not characters: "1 2 + 4 5 6 a" fails at its third number and
      // reports 2.
      EXPECT_NE(logged.find("krel_group_display::parse_update_line() - bad value at offset " +
                            std::to_string(c.bad_offset) + ".\n"),
                std::string::npos)
          << logged;
      continue;
    }
    // Has to stop the test on null, because the checks after it read through the pointer.
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(logged, "");
    EXPECT_EQ(std::vector<int32_t>(m->values, m->values + 6), std::vector<int32_t>(c.values, c.values + 6));
    EXPECT_EQ(m->kind, c.kind);
    EXPECT_STREQ(m->text.text(), c.text);
    // The caller owns the parsed record. The checks in between are EXPECTs, which do not return
    // early, so the record is freed even when one of them fails.
    delete m;
  }
}

TEST(GroupParser, RejectionIsLoggedOnlyAboveDebugLevelOne) {
  report_state_guard state;
  krel_debug_level = 1;
  log_capture log;
  EXPECT_EQ(krel_group_parse_line("1 2 x"), nullptr);
  EXPECT_EQ(log.text(), "");
}

// Without a newline the result is an empty string and not null, so a caller can go on reading it
// as text.
TEST(GroupParser, NextLineStartsAfterTheFirstNewline) {
  const char *text = "1 2 3 4 5 6 a\nb\n";
  EXPECT_STREQ(krel_group_next_line(text), "b\n");
  EXPECT_STREQ(krel_group_next_line("no newline"), "");
  EXPECT_STREQ(krel_group_next_line(""), "");
}

TEST(GroupList, KeepsTheRowsBeforeTheFirstBadLine) {
  report_state_guard state;
  krel_debug_level = 1;
  krel_group_list list;
  // The third line does not parse and ends the list there. Cid is valid but comes after it, so two
  // rows remain.
  EXPECT_EQ(list.set_text("1 1 1 1 1 1 Ann\n2 2 2 2 2 2 .dog\nbad line\n3 3 3 3 3 3 Cid\n"), 2);
  ASSERT_NE(list.first(), nullptr);
  EXPECT_STREQ(list.first()->text.text(), "Ann");
  EXPECT_STREQ(list.first()->next->text.text(), "dog");
  EXPECT_EQ(list.first()->next->next, nullptr);
  EXPECT_EQ(list.member_rows(), 1);
  EXPECT_EQ(list.follower_rows(), 1);

  // A line of six numbers takes its name from the next line, which is then read as a
  // line of its own (and here ends the list).
  EXPECT_EQ(list.set_text("1 2 3 4 5 6\nBob\n7 7 7 7 7 7 Cid\n"), 1);
  EXPECT_STREQ(list.first()->text.text(), "Bob");

  // Each text replaces the list left by the one before, so a null, empty or unreadable block must
  // also clear the old rows. The cast gives the braced list a single element type; a bare nullptr
  // beside string literals would not compile.
  for (const char *empty : {(const char *)nullptr, "", "bad\n1 1 1 1 1 1 Ann\n"}) {
    EXPECT_EQ(list.set_text(empty), 0);
    EXPECT_EQ(list.first(), nullptr);
    EXPECT_EQ(list.count(), 0);
  }
}

TEST(GroupList, RowsAndTextsAreBounded) {
  std::string many;
  for (int i = 0; i < 1000; ++i) many += "1 1 1 1 1 1 .f\n";
  krel_group_list list;
  // Rows past the limit are dropped and the call still succeeds, returning the number kept.
  EXPECT_EQ(list.set_text(many.c_str()), krel_group_list::max_records);

  std::string long_name = "5 5 5 5 5 5 " + std::string(9000, 'n') + "\n";
  ASSERT_EQ(list.set_text(long_name.c_str()), 1);
  // A name that is too long is cut at the buffer's capacity and the row is kept. The follower
  // below is cut the same way, with its closing dash far beyond the cut.
  EXPECT_EQ(list.first()->text.length, krel_string_buffer::stack_capacity);
  std::string long_follower = "5 5 5 5 5 5 -" + std::string(9000, 'f') + "-\n";
  ASSERT_EQ(list.set_text(long_follower.c_str()), 1);
  EXPECT_EQ(list.first()->text.length, krel_string_buffer::stack_capacity);
}

// Each row takes its height plus one pixel, and one more is added for the whole; a list with
// followers gets another 6. Two members of 24 and a follower of 13 need 48 + 13 + 3 + 1 + 6 = 71.
// An empty list needs 1, and a sum too large for 32 bits stops at INT32_MAX.
TEST(GroupList, NeededHeight) {
  struct height_case {
    const char *text;
    int32_t member_h;
    int32_t text_h;
    int32_t height;
  };
  const height_case cases[] = {
      {"", 24, 13, 1},
      {"1 1 1 1 1 1 Ann\n", 24, 13, 24 + 1 + 1},
      {"1 1 1 1 1 1 Ann\n1 1 1 1 1 1 Bo\n1 1 1 1 1 1 .dog\n", 24, 13, 48 + 13 + 3 + 1 + 6},
      {"1 1 1 1 1 1 -dog\n1 1 1 1 1 1 -cat\n", 24, 13, 26 + 2 + 1 + 6},
      {"1 1 1 1 1 1 Ann\n1 1 1 1 1 1 Bo\n1 1 1 1 1 1 Cy\n", INT32_MAX / 2, 13, INT32_MAX},
  };
  krel_group_list list;
  for (const height_case &c : cases) {
    SCOPED_TRACE(c.text);
    list.set_text(c.text);
    EXPECT_EQ(list.needed_height(c.member_h, c.text_h), c.height);
  }
}

TEST(GroupBars, LengthAndFill) {
  // Setting 1 gives the bars 7/16 of the width less 3, then takes off 3 more: 147 * 7 / 16 is 64,
  // so 61. The other settings take a third: 49 - 3 = 46. Widths too small for that, down to
  // INT32_MIN, still give a length of 1.
  EXPECT_EQ(krel_group_bar_length(150, 1), 7 * 147 / 16 - 3);
  EXPECT_EQ(krel_group_bar_length(150, 2), 147 / 3 - 3);
  EXPECT_EQ(krel_group_bar_length(150, 0), 147 / 3 - 3);
  EXPECT_EQ(krel_group_bar_length(10, 1), 1);
  EXPECT_EQ(krel_group_bar_length(0, 2), 1);
  EXPECT_EQ(krel_group_bar_length(INT32_MIN, 1), 1);

  struct fill_case {
    int32_t value;
    int32_t maximum;
    int32_t fill;
  };
  // The fill is value * length / maximum, rounded down and kept within 0 and the length:
  // 2000000000 of INT32_MAX over 20 pixels is 18.6, so 18. A value of zero or less gives 0
  // whatever the maximum; a positive value with a maximum of 0 counts as full.
  const fill_case cases[] = {
      {10, 20, 10},
      {0, 20, 0},
      {-5, 20, 0},
      {5, 0, 20},
      {30, 20, 20},
      // value x length overflows 32 bits here.
      {2000000000, INT32_MAX, 18},
      {INT32_MAX, 1, 20},
      {INT32_MIN, INT32_MIN, 0},
      {INT32_MAX, INT32_MAX, 20},
  };
  for (const fill_case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << "/" << c.maximum);
    EXPECT_EQ(krel_group_bar_fill(c.value, c.maximum, 20), c.fill);
  }
}

// A bar at x 5, y 3, length 20, height 6 on a black canvas; the pixels named must
// have the colours given (the background stays black).
struct bar_case {
  const char *name;
  int32_t value;
  int32_t maximum;
  // The end the fill grows from: the left one when true, otherwise the right one.
  bool left;
  // Draws the missing part in place of the present one, starting from the opposite end. At 5 of 20
  // anchored right, the 15 missing pixels fill x 5 to 19.
  bool inverted;
  int32_t style;
  // Canvas positions, not offsets into the bar, which covers x 5 to 24 and y 3 to 8.
  std::vector<std::pair<krel_point, krel_rgb>> pixels;
};

TEST(GroupBars, FillsAndMarksByAnchoringAndInversion) {
  const krel_rgb bg = black;
  // In the first case 10 of 20 fills ten columns, x 5 to 14: the top row is highlighted and the
  // last column, 14, is black. The plain track runs down the side the fill starts from and along
  // the bottom, so inversion moves its upright from x 4 to x 24. The boxed track has a line at y 5
  // in the unfilled part, and its ends shift with the anchor: x 4 and 24 for left, 5 and 25 for
  // right.
  const std::vector<bar_case> cases = {
      {"left, half, plain",
       10,
       20,
       true,
       false,
       krel_group_bar_plain,
       {{{5, 5}, hp_fill},
        {{13, 7}, hp_fill},
        {{15, 5}, bg},
        {{5, 3}, hp_high},
        {{14, 3}, black},
        {{4, 2}, plain_track},
        {{4, 8}, plain_track},
        {{23, 8}, plain_track},
        {{24, 8}, bg},
        {{24, 5}, bg}}},
      {"left, half, inverted, plain",
       10,
       20,
       true,
       true,
       krel_group_bar_plain,
       {{{13, 5}, bg},
        {{15, 5}, hp_fill},
        {{15, 3}, hp_high},
        {{14, 3}, black},
        {{24, 5}, plain_track},
        {{24, 2}, bg},
        {{4, 5}, bg},
        {{5, 8}, plain_track}}},
      {"left, half, boxed",
       10,
       20,
       true,
       false,
       krel_group_bar_boxed,
       {{{5, 4}, hp_fill},
        {{14, 7}, black},
        {{16, 5}, boxed_track},
        {{4, 2}, boxed_track},
        {{24, 2}, boxed_track},
        {{10, 8}, bg}}},
      {"right, quarter, boxed",
       5,
       20,
       false,
       false,
       krel_group_bar_boxed,
       {{{19, 5}, boxed_track},
        {{21, 5}, hp_fill},
        {{24, 6}, hp_fill},
        {{20, 7}, black},
        {{20, 3}, black},
        {{21, 3}, hp_high},
        {{19, 4}, bg},
        {{5, 2}, boxed_track},
        {{25, 8}, boxed_track}}},
      {"right, quarter, inverted, plain",
       5,
       20,
       false,
       true,
       krel_group_bar_plain,
       {{{5, 5}, hp_fill},
        {{19, 6}, hp_fill},
        {{21, 5}, bg},
        {{20, 3}, black},
        {{4, 3}, plain_track},
        {{4, 2}, bg},
        {{24, 8}, plain_track},
        {{25, 5}, bg}}},
      // Nothing left: the fill's corners run backwards and cover the anchored end.
      {"left, empty", 0, 20, true, false, krel_group_bar_plain, {{{5, 5}, hp_fill}, {{6, 5}, bg}}},
      {"right, empty", 0, 20, false, false, krel_group_bar_plain, {{{24, 5}, hp_fill}, {{23, 5}, bg}}},
      {"right, full, plain",
       INT32_MAX,
       INT32_MAX,
       false,
       false,
       krel_group_bar_plain,
       {{{5, 5}, hp_fill}, {{24, 5}, hp_fill}, {{4, 5}, bg}, {{25, 5}, plain_track}, {{6, 8}, plain_track}}},
  };
  for (const bar_case &c : cases) {
    SCOPED_TRACE(c.name);
    // Leaves room around the bar, since the track is drawn one pixel outside it.
    test_canvas canvas(40, 12);
    krel_draw_group_bar(canvas.surface(), 5, 3, 20, 6, c.value, c.maximum, hp_fill, hp_high, c.left, c.inverted,
                        c.style);
    for (const auto &[at, color] : c.pixels) EXPECT_EQ(canvas.at(at.x, at.y), color) << at.x << "," << at.y;
  }
}

// When value and maximum are both zero or less, not even the track is drawn. That differs from 0
// of 20, which still marks the anchored end. Inversion is on because it would otherwise turn an
// empty bar into a full one.
TEST(GroupBars, NothingWithoutValueAndMaximum) {
  for (auto [value, maximum] : {std::pair{0, 0}, std::pair{-3, 0}, std::pair{0, -7}, std::pair{INT32_MIN, INT32_MIN}}) {
    test_canvas canvas(40, 12);
    for (bool left : {true, false})
      for (int32_t style : {krel_group_bar_plain, krel_group_bar_boxed})
        krel_draw_group_bar(canvas.surface(), 5, 3, 20, 6, value, maximum, hp_fill, hp_high, left, true, style);
    // Compares whole buffers, so a change to the fourth byte of a pixel would show as well.
    EXPECT_EQ(canvas.data(), std::vector<uint8_t>(40 * 12 * 4, 0)) << value << "/" << maximum;
  }
}

TEST(GroupRows, TextPositionByPlacementKindAndArrangement) {
  // Row at y 10, width 150, height 24 (members) or 13 (followers); bar 30; text 40 x 12.
  struct position_case {
    int32_t placement;
    int32_t kind;
    int32_t setting;
    krel_point at;
  };
  // Beside the bars, text starts at bar + 6 = 36. A member's text is centred with one pixel added:
  // 10 + (24 - 12) / 2 + 1 = 17. With setting 2, placements 0 and 2 align it right, 150 - 40 =
  // 110, at the top of the row, while placement 1 puts a member's name at x 3 and keeps followers
  // beside their bar.
  const position_case cases[] = {
      {1, krel_group_kind_follower_dot, 1, {36, 10}},   {1, krel_group_kind_follower_dash, 2, {36, 10}},
      {1, krel_group_kind_member, 1, {36, 17}},         {1, krel_group_kind_member, 2, {3, 10}},
      {2, krel_group_kind_member, 1, {36, 17}},         {2, krel_group_kind_follower_dot, 1, {36, 11}},
      {2, krel_group_kind_member, 2, {110, 10}},        {0, krel_group_kind_member, 2, {110, 10}},
      {2, krel_group_kind_follower_dash, 2, {110, 10}},
  };
  for (const position_case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.placement << " " << c.kind << " " << c.setting);
    krel_group_look look;
    look.placement = c.placement;
    look.display_setting = c.setting;
    const int32_t h = c.kind == krel_group_kind_member ? 24 : 13;
    krel_point at = krel_group_text_position(look, c.kind, 10, 150, h, 30, 40, 12);
    EXPECT_EQ(at.x, c.at.x);
    EXPECT_EQ(at.y, c.at.y);
  }
  krel_group_look look;
  look.placement = 2;
  look.display_setting = 2;
  // A follower text wider than the row still starts after its bars; a row at the top
  // keeps its text on the window.
  EXPECT_EQ(krel_group_text_position(look, krel_group_kind_follower_dot, -20, 150, 13, 30, 400, 12).x, 36);
  EXPECT_EQ(krel_group_text_position(look, krel_group_kind_follower_dot, -20, 150, 13, 30, 400, 12).y, 1);
}

TEST(GroupRows, FollowerRowsShowNoMana) {
  fixed_font font;
  krel_group_look look;
  look.placement = 1;
  look.display_setting = 1;
  krel_group_member row;
  // Every value equals its maximum, so all bars are full and a missing mana colour can only come
  // from the row's kind.
  const int32_t values[6] = {10, 10, 10, 10, 10, 10};
  std::copy(values, values + 6, row.values);
  const krel_rgb mana_fill = {0, 64, 160};
  const krel_rgb moves_fill = {192, 192, 0};
  auto has = [](const test_canvas &c, const krel_rgb &color) {
    for (int y = 0; y < c.surface().height; ++y)
      for (int x = 0; x < c.surface().width; ++x)
        if (c.at(x, y) == color) return true;
    return false;
  };
  for (int32_t kind : {krel_group_kind_member, krel_group_kind_follower_dot}) {
    test_canvas canvas(150, 30);
    row.kind = kind;
    krel_draw_group_row(canvas.surface(), font.glyph_set(), row, 1, 1, 148, kind == 0 ? 24 : 13, look);
    EXPECT_TRUE(has(canvas, hp_fill));
    EXPECT_TRUE(has(canvas, moves_fill));
    EXPECT_EQ(has(canvas, mana_fill), kind == krel_group_kind_member);
  }
}

TEST(GroupPicture, SeparatorOnlyBeforeTheFirstDashRowBelowOthers) {
  fixed_font font;
  krel_group_look look;
  look.placement = 1;
  // A colour that no bar uses, so the frame and the separator can be told from the rest of the
  // picture.
  look.frame_color = {0, 200, 200};
  krel_group_list list;
  list.set_text("10 20 10 20 10 20 Aldo\n5 10 5 10 5 10 -a wolf-\n5 10 5 10 5 10 -a rat\n");
  const int32_t height = list.needed_height(24, 13);
  // 24 + 2 * 13 for the rows, 3 for their gaps, 1 and the 6 for followers. The positions checked
  // below rest on this sum.
  ASSERT_EQ(height, 60);
  test_canvas canvas(150, height);
  krel_draw_group_display(canvas.surface(), font.glyph_set(), list.first(), look);
  // The member row covers 1..24; the line follows at 27, the wolf's row from 30, the
  // rat's from 44 without a line of its own.
  EXPECT_EQ(canvas.at(2, 27), look.frame_color);
  EXPECT_EQ(canvas.at(147, 27), look.frame_color);
  EXPECT_EQ(canvas.at(1, 27), black);
  for (int x = 2; x < 148; ++x) EXPECT_EQ(canvas.at(x, 43), black) << x;
  // A bar's highlight lies one pixel below the top of its row, so y 31 and 45 prove that the rows
  // start at 30 and 44.
  EXPECT_EQ(canvas.at(4, 31), hp_high);
  EXPECT_EQ(canvas.at(4, 45), hp_high);
  // The frame with black corners.
  EXPECT_EQ(canvas.at(0, 10), look.frame_color);
  EXPECT_EQ(canvas.at(149, 59), black);
  EXPECT_EQ(canvas.at(0, 0), black);
  EXPECT_EQ(canvas.at(75, 59), look.frame_color);

  // A dash row at the top gets three pixels of space and no line.
  list.set_text("5 10 5 10 5 10 -a wolf\n5 10 5 10 5 10 -a rat\n");
  test_canvas top(150, list.needed_height(24, 13));
  krel_draw_group_display(top.surface(), font.glyph_set(), list.first(), look);
  // The row starts at 1 + 3 = 4, which puts its highlight at 5; without the extra space it would
  // be at 2, checked next.
  EXPECT_EQ(top.at(4, 5), hp_high);
  EXPECT_EQ(top.at(4, 2), black);
  for (int x = 2; x < 148; ++x) EXPECT_EQ(top.at(x, 1), black) << x;
}

TEST(GroupPicture, HostileListsStayInsideTheSurface) {
  fixed_font font;
  std::string text;
  // Puts the numbers at both ends of the 32-bit range, with negative and zero maxima among them,
  // and goes through the three kinds of row in turn.
  for (int i = 0; i < 200; ++i)
    text += std::to_string(INT32_MIN + i) + " " + std::to_string(INT32_MAX) + " 2147483647 -1 0 " +
            std::to_string(INT32_MIN) +
            (i % 3 == 0   ? " Ann\n"
             : i % 3 == 1 ? " -dog\n"
                          : " .cat.\n");
  krel_group_list list;
  ASSERT_EQ(list.set_text(text.c_str()), krel_group_list::max_records);
  for (int32_t placement : {1, 2})
    for (int32_t setting : {0, 1, 2})
      for (int32_t inverted : {0, 1})
        for (auto [w, h] : {std::pair{150, 60}, std::pair{3, 3}, std::pair{1, 1}, std::pair{400, 2000}}) {
          krel_group_look look;
          look.placement = placement;
          look.display_setting = setting;
          look.inverted_bars = inverted;
          // The buffer holds exactly w * h * 4 bytes, so a write outside the surface also leaves
          // the allocation, where a memory checker can see it. No pixels are compared; the sizes
          // run from a single pixel to more than the rows of a small list need.
          test_canvas canvas(w, h);
          krel_draw_group_display(canvas.surface(), font.glyph_set(), list.first(), look);
        }
}

TEST(GroupTooltip, RowUnderThePointer) {
  krel_group_list list;
  list.set_text("1 1 1 1 1 1 m0\n1 1 1 1 1 1 m1\n1 1 1 1 1 1 -d1\n1 1 1 1 1 1 -d2\n1 1 1 1 1 1 .f\n");
  // The default row heights apply, 24 for members and 13 for followers, and the pointer positions
  // below are worked out from them.
  const krel_group_look look;
  struct pointer_case {
    int32_t py;
    const char *row;
  };
  // The pixel after a row still counts as that row, so m0 answers for 1 to 25 and m1 for 26 to 50.
  // The first dash row also owns the three pixels of its separator: d1 covers 51 to 67, 17 pixels,
  // where d2 and f have 14 each. Above the first row and from 96 on there is no row.
  const pointer_case cases[] = {
      {-5, nullptr}, {0, nullptr}, {1, "m0"},  {25, "m0"}, {26, "m1"}, {50, "m1"},    {51, "d1"},
      {67, "d1"},    {68, "d2"},   {81, "d2"}, {82, "f"},  {95, "f"},  {96, nullptr}, {INT32_MAX, nullptr},
  };
  for (const pointer_case &c : cases) {
    SCOPED_TRACE(c.py);
    const krel_group_member *m = krel_group_member_at(list.first(), c.py, look);
    if (c.row == nullptr) {
      EXPECT_EQ(m, nullptr);
    } else {
      ASSERT_NE(m, nullptr);
      EXPECT_STREQ(m->text.text(), c.row);
    }
  }
}

}  // namespace
