/*
 * Checks that settings handed to widget_settings_appliers arrive in the fonts and switches the
 * whole program shares, by reading them back through the widget layer's getters. That state
 * outlives each call, so the tests set their own starting values. The last test goes through
 * DConfig: a fresh instance picks up the current fonts, applies an edited record and makes way for
 * the former instance.
 */
#include "app/widget_settings_appliers.h"

#include <gtest/gtest.h>
#include <wx/font.h>

#include <string>

#include "app/app_widget_services.h"
#include "app/character_config.h"
#include "app/dconfig.h"
#include "runtime/string_buffer.h"
#include "widgets/application_services.h"
#include "widgets/krel_textctrl.h"
#include "widgets/shared_fonts.h"
#include "widgets/tooltip_switch.h"

namespace {

std::string description_of(const wxFont &font) {
  return std::string(font.GetNativeFontInfoDesc().ToAscii());
}

// Lets the toolkit write the description, so the string is in the native form it can read back on
// the platform running the test.
std::string sans_description(int points) {
  wxFont font(wxFontInfo(points).Family(wxFONTFAMILY_SWISS).FaceName("DejaVu Sans"));
  return description_of(font);
}

struct font_case {
  const char *label;
  std::string display;
  int display_size;
  std::string button;
  int button_size;
  // Whether the face must become DejaVu Sans; if false, the face in use before the call has to
  // remain.
  bool display_taken, button_taken;
};

// A description the toolkit accepts becomes the font at the record's size; one it does
// not accept (or none) keeps the font and applies only the size.
TEST(widget_settings_appliers, record_fonts_become_the_program_fonts) {
  const font_case cases[] = {
      {"both taken", sans_description(10), 13, sans_description(9), 11, true, true},
      {"display refused", "", 15, sans_description(12), 8, false, true},
      {"button refused", sans_description(7), 9, "", 12, true, false},
      // The record's own size counts, not the one in the description.
      {"size in the description", "DejaVu Sans 99999", 10, "DejaVu Sans 1", 10, true, true},
  };
  widget_settings_appliers appliers;
  for (const font_case &c : cases) {
    set_display_font_size(10);
    // Taken anew for each row, since the fonts carry over: after the first row the face to keep is
    // already DejaVu Sans.
    std::string display_before = description_of(get_display_font());
    std::string button_before = description_of(get_button_font());
    character_config record;
    record.font = c.display.empty() ? nullptr : krel_strdup(c.display.c_str());
    record.font_size = c.display_size;
    record.button_font = c.button.empty() ? nullptr : krel_strdup(c.button.c_str());
    record.button_font_lsize = c.button_size;
    record.compact_mode = 1;
    appliers.apply_fonts(record);
    EXPECT_EQ(get_display_font_size(), c.display_size) << c.label;
    EXPECT_EQ(get_button_font_size(), c.button_size) << c.label;
    EXPECT_EQ(get_display_font_compact(), 1) << c.label;
    if (c.display_taken) {
      EXPECT_EQ(std::string(get_display_font().GetFaceName().ToAscii()), "DejaVu Sans") << c.label;
    } else {
      EXPECT_EQ(get_display_font().GetFaceName(), wxFont(wxString(display_before)).GetFaceName()) << c.label;
    }
    if (c.button_taken) {
      EXPECT_EQ(std::string(get_button_font().GetFaceName().ToAscii()), "DejaVu Sans") << c.label;
    } else {
      EXPECT_EQ(get_button_font().GetFaceName(), wxFont(wxString(button_before)).GetFaceName()) << c.label;
    }
    // Back to 0 so that the next row's check for 1 proves its own apply_fonts call and not a
    // leftover.
    set_display_font_compact(0);
  }
}

TEST(widget_settings_appliers, view_switches_reach_the_widget_layer) {
  widget_settings_appliers appliers;
  // Setting both values makes at least one call a real change, whatever the switch held before.
  appliers.set_url_hotlinking(0);
  EXPECT_EQ(krel_textctrl::get_url_hotlinking(), 0);
  appliers.set_url_hotlinking(1);
  EXPECT_EQ(krel_textctrl::get_url_hotlinking(), 1);
  appliers.set_display_font_compact(1);
  EXPECT_EQ(get_display_font_compact(), 1);
  appliers.set_display_font_compact(0);
  EXPECT_EQ(get_display_font_compact(), 0);
  krel_install_app_widget_services();
  appliers.set_tooltips_enabled(0);
  EXPECT_EQ(tooltips_enabled(), 0);
  appliers.set_tooltips_enabled(1);
  EXPECT_EQ(tooltips_enabled(), 1);
}

// Without a frame the registry runs on the widget appliers: its defaults take the fonts
// in use, and a switch of character leaves the record holding the fonts it applied.
TEST(widget_settings_appliers, registry_keeps_the_fonts_in_use) {
  // Must come before the new DConfig, which takes its defaults from them; 12 and 9 differ, so
  // swapped sizes would show.
  set_display_font_size(12);
  set_button_font_size(9);
  DConfig *old = DConfig::replace_instance(new DConfig);
  EXPECT_EQ(DConfig::GetFontSize(), 12);
  EXPECT_EQ(DConfig::GetButtonFontSize(), 9);
  EXPECT_EQ(std::string(DConfig::GetFont()), description_of(get_display_font()));

  character_config *record = DConfig::instance()->current_config;
  krel_free_and_clear(&record->font);
  // The record needs its own heap copy, as the temporary string is gone after this statement.
  record->font = krel_strdup(sans_description(14).c_str());
  record->font_size = 14;
  DConfig::instance()->apply_fonts();
  EXPECT_EQ(get_display_font_size(), 14);
  EXPECT_EQ(std::string(get_display_font().GetFaceName().ToAscii()), "DejaVu Sans");
  // replace_instance hands back the instance it displaces, so this deletes the test's DConfig and
  // leaves old installed.
  delete DConfig::replace_instance(old);
}

}  // namespace
