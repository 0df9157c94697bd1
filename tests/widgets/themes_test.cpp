/*
 * Checks the background and button colour themes and the shared text style against values written
 * out in tables here. A theme is selected by index through a setter and read back through the
 * matching getter, so the selection has to come before the read. The current themes, the text
 * style, the debug level and the notice counters are shared by the whole process. The tests
 * therefore choose their own starting theme where it matters and compare counters with a value
 * read beforehand. The fallback tests also capture what is logged at debug levels 2 and 1.
 */
#include "widgets/themes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/report.h"
#include "support/log_capture.h"
#include "widgets/counted_notices.h"
#include "widgets/text_display_style.h"

namespace {

struct background_case {
  const char *name;
  // Passed to the setter and expected back in the theme. It is not the row's position: yellow is 0
  // and stands third.
  int index;
  krel_rgb c1, c2, c3;
};

const background_case background_cases[] = {
    {"red", 2, {80, 0, 0}, {56, 0, 0}, {32, 0, 0}},         {"brown", 40, {80, 32, 16}, {56, 24, 16}, {32, 16, 8}},
    {"yellow", 0, {80, 80, 0}, {56, 56, 0}, {32, 32, 0}},   {"ygreen", 50, {48, 80, 0}, {32, 56, 0}, {16, 32, 0}},
    {"green", 60, {0, 80, 0}, {0, 48, 0}, {0, 32, 0}},      {"cyan", 70, {0, 56, 80}, {0, 40, 64}, {0, 24, 48}},
    {"blue", 1, {0, 0, 96}, {0, 0, 64}, {0, 0, 32}},        {"purple", 80, {80, 0, 80}, {56, 0, 56}, {32, 0, 32}},
    {"grey", 90, {64, 64, 64}, {32, 32, 32}, {16, 16, 16}},
};

// Colours 0 to 20 as "r,g,b; r,g,b; ...".
struct button_case {
  const char *name;
  int index;
  const char *colors;
};

// Adjacent literals join into one string per row, so a separator must stay where a row is broken;
// without one, two numbers would run together and the triple count would be wrong.
const button_case button_cases[] = {
    {"red", 2,
     "192,0,0; 80,0,0; 255,255,255; 96,96,96; 64,0,0; 255,255,255; 48,0,0; 255,255,255; 128,128,128; 64,0,0; "
     "255,255,255; 64,64,64; 48,0,0; 192,192,192; 48,0,0; 255,255,255; 96,96,96; 32,0,0; 255,255,255; 32,0,0; "
     "96,96,96"},
    {"brown", 40,
     "160,96,64; 80,48,32; 255,255,255; 96,96,96; 64,48,32; 255,255,255; 48,32,16; 255,255,255; 128,128,128; 64,48,32; "
     "255,255,255; 64,64,64; 48,32,16; 192,192,192; 48,32,16; 255,255,255; 96,96,96; 32,24,16; 255,255,255; 32,24,16; "
     "96,96,96"},
    {"yellow", 0,
     "192,192,0; 96,96,96; 255,255,255; 192,192,0; 64,64,64; 255,255,255; 48,48,48; 255,255,255; 255,255,0; 64,64,64; "
     "255,255,255; 128,128,0; 48,48,48; 192,192,192; 48,48,48; 255,255,255; 192,192,0; 32,32,32; 255,255,255; "
     "32,32,32; 96,96,96"},
    {"ygreen", 50,
     "144,192,0; 72,96,0; 255,255,255; 144,192,0; 48,64,0; 255,255,255; 32,48,0; 255,255,255; 192,255,0; 48,64,0; "
     "255,255,255; 96,128,0; 32,48,0; 192,192,192; 32,48,0; 255,255,255; 144,192,0; 16,32,0; 255,255,255; 16,32,0; "
     "96,96,96"},
    {"green", 60,
     "0,192,0; 0,80,0; 255,255,255; 48,96,48; 0,64,0; 255,255,255; 0,48,0; 255,255,255; 64,128,64; 0,64,0; "
     "255,255,255; 32,64,32; 0,48,0; 192,192,192; 0,48,0; 255,255,255; 48,96,48; 0,32,0; 255,255,255; 0,32,0; "
     "96,96,96"},
    {"cyan", 70,
     "48,144,192; 0,64,80; 255,255,255; 48,144,192; 0,48,64; 255,255,255; 0,32,48; 255,255,255; 64,192,255; 0,48,64; "
     "255,255,255; 0,96,128; 0,32,48; 192,192,192; 0,32,48; 255,255,255; 0,144,192; 0,24,32; 255,255,255; 0,24,32; "
     "96,96,96"},
    {"blue", 1,
     "48,48,192; 0,0,80; 255,255,0; 48,48,192; 0,0,64; 255,255,0; 0,0,48; 255,255,0; 64,64,255; 0,0,64; 255,255,0; "
     "0,0,128; 0,0,48; 192,192,192; 0,0,48; 255,255,0; 0,0,192; 0,0,32; 255,255,0; 0,0,32; 96,96,96"},
    {"purple", 80,
     "192,96,192; 80,0,80; 255,255,255; 96,48,96; 64,0,64; 255,255,255; 48,0,48; 255,255,255; 128,64,128; 64,0,64; "
     "255,255,255; 64,32,64; 48,0,48; 192,192,192; 48,0,48; 255,255,255; 96,48,96; 32,0,32; 255,255,255; 32,0,32; "
     "96,96,96"},
    {"grey", 90,
     "192,192,192; 80,80,80; 255,255,255; 128,128,128; 64,64,64; 255,255,255; 48,48,48; 255,255,255; 128,128,128; "
     "64,64,64; 255,255,255; 64,64,64; 32,32,32; 192,192,192; 48,48,48; 255,255,255; 96,96,96; 32,32,32; 255,255,255; "
     "32,32,32; 96,96,96"},
};

std::vector<krel_rgb> parse_colors(const char *text) {
  std::vector<krel_rgb> colors;
  int r, g, b, used;
  // %n stores the characters consumed but is not counted in the result, so a full triple gives 3;
  // the end of the string ends the loop. For "192,0,0; 80,0,0" the first pass uses 7 characters
  // and stops at the semicolon, and the second uses 7 again, counting the leading space.
  while (sscanf(text, " %d,%d,%d%n", &r, &g, &b, &used) == 3) {
    colors.push_back({r, g, b});
    text += used;
    // The last triple has no semicolon after it, so text must not step past the terminator.
    if (*text == ';') text++;
  }
  return colors;
}

// Comparing colours as text makes a failed check print both of them, such as "80,0,0".
std::string as_text(const krel_rgb &c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

// Runs with the debug level given and returns what the theme calls logged.
class ThemeLog {
 public:
  // Members are built before this body runs, so the state guard and the capture are in place
  // before the level changes.
  explicit ThemeLog(int level) { krel_debug_level = level; }
  std::string text() { return capture.text(); }

 private:
  // Declared first, so it is built before the capture and destroyed after it.
  report_state_guard state;
  log_capture capture;
};

// Runs first in a fresh process (ctest runs every test in one of its own).
TEST(Themes, GreyIsCurrentAfterStartAndSelectingItAgainTellsNoWindow) {
  int before = counted_notices.button_theme;
  EXPECT_STREQ(get_button_theme()->name, "grey");
  EXPECT_STREQ(get_background_theme()->name, "grey");
  EXPECT_EQ(get_background_theme()->style, background_style_none);
  set_button_theme_color(theme_grey);
  EXPECT_EQ(counted_notices.button_theme, before);
}

TEST(Themes, EveryBackgroundThemeHasItsColoursUnderItsIndex) {
  for (const background_case &c : background_cases) {
    SCOPED_TRACE(c.name);
    // An index missing from the themes would select blue instead, which the name check below
    // reports for each row but blue's own.
    set_background_theme_color(c.index);
    const background_theme *theme = get_background_theme();
    EXPECT_STREQ(theme->name, c.name);
    EXPECT_EQ(theme->index, c.index);
    EXPECT_EQ(as_text(theme->c1), as_text(c.c1));
    EXPECT_EQ(as_text(theme->c2), as_text(c.c2));
    EXPECT_EQ(as_text(theme->c3), as_text(c.c3));
  }
}

TEST(Themes, EveryButtonThemeHasItsTwentyOneColoursUnderItsIndex) {
  for (const button_case &c : button_cases) {
    SCOPED_TRACE(c.name);
    std::vector<krel_rgb> expected = parse_colors(c.colors);
    // Fatal on purpose: the loop below reads expected up to button_theme_colors, and a shorter row
    // would be read past its end.
    ASSERT_EQ(expected.size(), static_cast<size_t>(button_theme_colors));
    set_button_theme_color(c.index);
    const button_theme *theme = get_button_theme();
    EXPECT_STREQ(theme->name, c.name);
    EXPECT_EQ(theme->index, c.index);
    for (int i = 0; i < button_theme_colors; i++) {
      EXPECT_EQ(as_text(theme->colors[i]), as_text(expected[i])) << "colour " << i;
    }
  }
}

TEST(Themes, BackgroundStyleIsCarriedOverToTheNewlySelectedTheme) {
  set_background_theme_color(theme_red);
  set_background_style(background_style_maze2);
  // Cyan must take over the style set while red was current, whatever style it held itself.
  set_background_theme_color(theme_cyan);
  EXPECT_EQ(get_background_theme()->style, background_style_maze2);
  set_background_style(9);  // unknown styles are stored; painting treats them as none
  set_background_theme_color(theme_green);
  EXPECT_EQ(get_background_theme()->style, 9);
  EXPECT_STREQ(get_background_theme()->name, "green");
}

TEST(Themes, UnknownBackgroundIndexFallsBackToBlueKeepingTheStyle) {
  // Starting from grey shows that blue comes from the fallback and was not simply left selected.
  set_background_theme_color(theme_grey);
  set_background_style(background_style_bubbles);
  {
    // The block ends this log before the quiet one below is built, so the two never overlap.
    ThemeLog log(2);
    set_background_theme_color(3);
    EXPECT_EQ(log.text(), "Error in set_background_theme_color() - null theme for index 3.\n");
  }
  EXPECT_STREQ(get_background_theme()->name, "blue");
  EXPECT_EQ(get_background_theme()->style, background_style_bubbles);

  // At level 1 the same fallback happens without a message.
  ThemeLog quiet(1);
  set_background_theme_color(-7);
  EXPECT_EQ(quiet.text(), "");
  EXPECT_STREQ(get_background_theme()->name, "blue");
}

TEST(Themes, UnknownButtonIndexFallsBackToGreyAndTellsWindowsOnlyOfAChange) {
  // Starting from blue makes the fallback to grey a real change, worth one notice; the second
  // unknown index finds grey already current and adds none.
  set_button_theme_color(theme_blue);
  int before = counted_notices.button_theme;
  {
    ThemeLog log(2);
    set_button_theme_color(123);
    EXPECT_EQ(log.text(), "Error in set_button_theme_color() - null theme for index 123.\n");
  }
  EXPECT_STREQ(get_button_theme()->name, "grey");
  EXPECT_EQ(counted_notices.button_theme, before + 1);

  ThemeLog quiet(1);
  set_button_theme_color(123);
  EXPECT_EQ(quiet.text(), "");
  EXPECT_EQ(counted_notices.button_theme, before + 1);
}

TEST(Themes, ButtonThemeChangesAreEachToldOnce) {
  // Selected before the counter is read, so a notice from this call is not counted.
  set_button_theme_color(theme_grey);
  int before = counted_notices.button_theme;
  // From grey, the notices come at the first red, purple, the first yellow and the final grey: six
  // selections, four changes.
  for (int index : {theme_red, theme_red, theme_purple, theme_yellow, theme_yellow, theme_grey}) {
    set_button_theme_color(index);
  }
  EXPECT_EQ(counted_notices.button_theme, before + 4);
}

TEST(TextDisplayStyle, SharedDefaultIsAWhiteOuterAndGreyInnerLineRedWhenLocked) {
  const text_display_style &style = get_text_display_style();
  // Two widths and four colours of three parts make 14 numbers, compared as one list so that a
  // failure shows them all.
  const int32_t fields[14] = {style.inner_width,    style.inner.r,        style.inner.g,        style.inner.b,
                              style.inner_locked.r, style.inner_locked.g, style.inner_locked.b, style.outer_width,
                              style.outer.r,        style.outer.g,        style.outer.b,        style.outer_locked.r,
                              style.outer_locked.g, style.outer_locked.b};
  const int32_t expected[14] = {1, 128, 128, 128, 192, 0, 0, 1, 255, 255, 255, 255, 0, 0};
  EXPECT_EQ(std::vector<int32_t>(fields, fields + 14), std::vector<int32_t>(expected, expected + 14));
}

TEST(TextDisplayStyle, SettingTheSharedStyleCopiesItAndTellsEveryWindow) {
  // Held by value, since the old style must survive the change to be put back at the end.
  const text_display_style before = get_text_display_style();
  int notices = counted_notices.text_style;
  // The numbers all differ, so a field copied to the wrong place would show.
  text_display_style changed = {2, {1, 2, 3}, {4, 5, 6}, 0, {7, 8, 9}, {10, 11, 12}};
  set_text_display_style(changed);
  changed.inner_width = 99;  // the shared default holds a copy
  EXPECT_EQ(get_text_display_style().inner_width, 2);
  EXPECT_EQ(as_text(get_text_display_style().outer_locked), "10,11,12");
  EXPECT_EQ(counted_notices.text_style, notices + 1);
  // Restores the default for later tests in the same process, and counts as a second notice.
  set_text_display_style(before);
  EXPECT_EQ(counted_notices.text_style, notices + 2);
}

}  // namespace
