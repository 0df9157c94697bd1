/*
 * Stores wx fonts in a character's record, first ones built at chosen sizes and then the shared
 * display and button fonts, and checks the sizes and descriptions the record then holds.
 */
#include <gtest/gtest.h>
#include <wx/font.h>

#include <string>

#include "app/character_config.h"
#include "widgets/shared_fonts.h"

namespace {

bool is_ascii(const char *text) {
  // Read as unsigned, since the bytes of an accented UTF-8 letter would be negative in a signed
  // char and pass the test below.
  for (const unsigned char *p = (const unsigned char *)text; *p; p++)
    if (*p > 126) return false;
  return true;
}

// A font made ever bigger is stored at the largest size a load accepts, so the file
// never holds a size the next login would throw away.
TEST(character_config_fonts, stored_sizes_keep_to_the_load_limits) {
  struct size_case {
    int points, stored;
  };
  // Both ends are limited: 151 and 500 come out as 150, 1 comes out as 2.
  const size_case cases[] = {{9, 9}, {150, 150}, {151, 150}, {500, 150}, {1, 2}};
  for (const size_case &c : cases) {
    // The accented face name gives is_ascii something to catch.
    wxFont font(wxFontInfo(c.points).Family(wxFONTFAMILY_TELETYPE).FaceName(wxString::FromUTF8("DéjàVu Sans Mono")));
    // Makes sure wx kept the size asked for, so that a changed one is the record's doing.
    ASSERT_EQ(font.GetPointSize(), c.points);
    character_config record;
    record.store_display_font(font);
    record.store_button_font(font);
    EXPECT_EQ(record.font_size, c.stored) << c.points;
    EXPECT_EQ(record.button_font_lsize, c.stored) << c.points;
    ASSERT_NE(record.font, nullptr);
    EXPECT_TRUE(is_ascii(record.font)) << record.font;
    EXPECT_STREQ(record.font, record.button_font);
    int32_t checked = record.font_size;
    record.sanity_check_system_config();
    EXPECT_EQ(record.font_size, checked);
  }
}

TEST(character_config_fonts, current_fonts_are_the_shared_ones) {
  // Two different sizes, so that mixing up the display and button fonts would show.
  set_display_font_size(12);
  set_button_font_size(9);
  character_config record;
  record.store_current_fonts();
  EXPECT_EQ(record.font_size, 12);
  EXPECT_EQ(record.button_font_lsize, 9);
  ASSERT_NE(record.font, nullptr);
  EXPECT_EQ(std::string(record.font), std::string(get_display_font().GetNativeFontInfoDesc().ToAscii()));
}

}  // namespace
