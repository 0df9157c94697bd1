/*
 * Checks how a colour code and an attribute mask are turned into a packed colour through the
 * currently selected table. The expected tables are written out as text, parsed per group, and
 * compared with both the looked-up value and the entry index. The selected table is shared state
 * that outlives a single test, so the fixture puts scheme 0 back after each one. The remaining
 * tests cover scheme selection, the log palette, unknown codes, a caller's own table and splitting
 * a packed value into channels.
 */
#include "widgets/ansi_colors.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// A table as the game's colour schemes are written down: per group dim, normal,
// bright, groups in the order white, red, yellow, green, cyan, blue, purple, default.
struct scheme_case {
  int scheme;
  const char *name;
  // The position of a string is its group number, which must match group_codes, because the entry
  // index is computed as 3 * group + intensity.
  const char *groups[8];
};

const scheme_case schemes[] = {
    {0,
     "default",
     {"606060 a0a0a0 ffffff", "550000 aa0000 ff5555", "774000 aa8800 ffff55", "005500 00aa00 55ff55",
      "008060 0080aa 40ffff", "000088 0000cc 5050ff", "550088 aa00cc ff40ff", "606060 a0a0a0 ffffff"}},
    {1,
     "ZMud",
     {"404040 808080 ffffff", "400000 800000 ff0000", "404000 808000 ffff00", "008000 00b300 00ff00",
      "004040 008080 00ffff", "000040 000080 0000ff", "400040 800080 ff00ff", "404040 808080 ffffff"}},
    {2,
     "GMud",
     {"404040 ffffff 808080", "400000 800000 ff0000", "404000 808000 ffff00", "008000 00b300 00ff00",
      "004040 008080 00ffff", "000040 000080 0000ff", "400040 800080 ff00ff", "404040 ffffff 808080"}},
    {3,
     "bright",
     {"404040 cccccc ffffff", "800000 cc0000 ff8080", "808000 cccc00 ffff80", "008000 00cc00 80ff80",
      "008080 00cccc 80ffff", "000080 0000cc 8080ff", "800080 cc00cc ff80ff", "404040 cccccc ffffff"}},
};

// The colour code of each group, in table order.
const int group_codes[8] = {'7', '1', '3', '2', '6', '4', '5', 0};

// Keeps the order dim, normal, bright, so that an attribute_case's intensity can index the result
// directly.
std::vector<uint32_t> parse_group(const char *text) {
  unsigned dim, normal, bright;
  EXPECT_EQ(sscanf(text, "%x %x %x", &dim, &normal, &bright), 3);
  return {dim, normal, bright};
}

// Attributes and the intensity they select (0 dim, 1 normal, 2 bright).
struct attribute_case {
  int attributes;
  int intensity;
};
const attribute_case attribute_cases[] = {
    {0, 1},
    {ansi_attr_bright, 2},
    {ansi_attr_dim, 0},
    {ansi_attr_bright | ansi_attr_dim, 2},  // bright wins
    {ansi_attr_blink, 1},
    {ansi_attr_reverse, 1},
    {ansi_attr_dim | ansi_attr_reverse, 0},
    {ansi_attr_bright | ansi_attr_blink, 2},
};

class AnsiColors : public testing::Test {
 protected:
  // Runs even when an ASSERT ends a test early, so a selected scheme does not carry over into the
  // next test.
  void TearDown() override { select_font_color_scheme(0); }
};

TEST_F(AnsiColors, EveryCodeAndAttributeOfEverySchemeGivesItsTableEntry) {
  for (const scheme_case &s : schemes) {
    SCOPED_TRACE(s.name);
    select_font_color_scheme(s.scheme);
    for (int group = 0; group < 8; group++) {
      std::vector<uint32_t> expected = parse_group(s.groups[group]);
      for (const attribute_case &a : attribute_cases) {
        SCOPED_TRACE(testing::Message() << "code " << group_codes[group] << " attributes " << a.attributes);
        // A start value found in none of the tables, so a lookup that reports success without
        // writing is noticed.
        uint32_t value = 0x12345678;
        EXPECT_EQ(ansi_color_lookup(group_codes[group], a.attributes, &value), 1);
        EXPECT_EQ(value, expected[a.intensity]);
        // For example, bright red is group 1 with intensity 2, giving entry 5, which is ff5555 in
        // scheme 0.
        EXPECT_EQ(ansi_color_entry(group_codes[group], a.attributes), 3 * group + a.intensity);
      }
    }
  }
}

TEST_F(AnsiColors, GMudShowsNormalWhiteBrighterThanBrightWhite) {
  select_font_color_scheme(2);
  uint32_t bright = 0, normal = 0;
  ASSERT_TRUE(ansi_color_lookup('7', ansi_attr_bright, &bright));
  ASSERT_TRUE(ansi_color_lookup('7', 0, &normal));
  EXPECT_EQ(bright, 0x808080u);
  EXPECT_EQ(normal, 0xffffffu);
}

TEST_F(AnsiColors, SchemesOtherThanOneToThreeSelectTheDefaultTable) {
  for (int scheme : {7, 0, -1, 4, 1000}) {
    // Moves away from the default table first, so that finding it afterwards proves the second
    // call selected it.
    select_font_color_scheme(2);
    select_font_color_scheme(scheme);
    EXPECT_EQ(current_ansi_color_table, &ansi_color_table_default) << scheme;
  }
}

TEST_F(AnsiColors, HtmlLogPaletteIsTheDefaultTableWhateverIsSelected) {
  select_font_color_scheme(3);
  EXPECT_EQ(get_html_log_palette(), &ansi_color_table_default);
  // Scheme 3 has ff8080 for bright red, so this value tells the two tables apart.
  EXPECT_EQ(get_html_log_palette()->entry[5], 0xff5555u);
}

TEST_F(AnsiColors, CodesThatNameNoColourFindNoEntry) {
  // Codes are digit characters, so the numbers 30 and 37 do not match, and 256 + '1' would pass as
  // '1' if cut to a byte. Plain 0 is left out because it names the default group.
  for (int code : std::vector<int>{'0', '8', '9', 'a', 30, 37, -1, 256 + '1'}) {
    uint32_t value = 7;
    EXPECT_EQ(ansi_color_entry(code, 0), -1) << code;
    EXPECT_EQ(ansi_color_lookup(code, ansi_attr_bright, &value), 0) << code;
    EXPECT_EQ(value, 7u);
  }
}

TEST_F(AnsiColors, AnyTableCanBeMadeCurrentButNotNone) {
  ansi_color_table own = {};
  own.entry[3 * 1 + 2] = 0x010203;
  set_font_color_table(&own);
  uint32_t value = 0;
  ASSERT_TRUE(ansi_color_lookup('1', ansi_attr_bright, &value));
  EXPECT_EQ(value, 0x010203u);
  set_font_color_table(nullptr);
  EXPECT_EQ(current_ansi_color_table, &own);
  // The current table pointer refers to the local table, so it is moved off before that table goes
  // out of scope.
  select_font_color_scheme(0);
}

TEST_F(AnsiColors, PackedValueSplitsIntoChannels) {
  krel_rgb c = ansi_color_rgb(0xff40a0);
  EXPECT_EQ(c, (krel_rgb{255, 64, 160}));
  // Bits above the low 24 do not reach any channel.
  EXPECT_EQ(ansi_color_rgb(0x12000000), (krel_rgb{0, 0, 0}));
}

}  // namespace
