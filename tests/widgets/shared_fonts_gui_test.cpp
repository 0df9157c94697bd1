// The display and button fonts of the whole program: their defaults, and the changes
// that render the glyphs again and tell every window once, with the new glyphs already
// in place when a window's hook runs, and tell nothing when nothing changed.

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <string>
#include <vector>

#include "recording_windows.h"
#include "widgets/gl_config.h"
#include "widgets/shared_fonts.h"

namespace {

int glyph_height(const krel_font &font) {
  int h = 0;
  font.get_glyph_size('M', nullptr, &h);
  return h;
}

// One embedded and one GL window that note their hooks; the shared fonts are put back
// to their defaults afterwards.
class SharedFonts : public testing::Test {
 protected:
  void SetUp() override {
    autodetect_gl_config();
    frame = new wxFrame(nullptr, wxID_ANY, "shared fonts");
    auto *host = new wxPanel(frame);
    embedded = new recording_window(host, "em");
    new recording_gl_window(host, "gl");
    hook_journal().clear();
  }
  void TearDown() override {
    delete frame;
    set_display_font_size(8);
    set_button_font_size(8);
    set_display_font_compact(0);
    get_button_font().compact = 0;
    hook_journal().clear();
  }

  std::vector<std::string> notices() {
    std::vector<std::string> out = hook_journal();
    hook_journal().clear();
    return out;
  }

  wxFrame *frame = nullptr;
  recording_window *embedded = nullptr;
};

const std::vector<std::string> display_notice = {"em:display_font_changed", "gl:display_font_changed"};
const std::vector<std::string> button_notice = {"em:button_font_changed", "gl:button_font_changed"};

TEST_F(SharedFonts, StartAsTwoEightPointTeletypeFonts) {
  krel_font &display = get_display_font();
  krel_font &button = get_button_font();
  EXPECT_EQ(&display, &get_display_font());
  EXPECT_NE(&display, &button);
  for (krel_font *font : {&display, &button}) {
    EXPECT_EQ(font->GetPointSize(), 8);
    EXPECT_EQ(font->GetFamily(), wxFONTFAMILY_TELETYPE);
    EXPECT_EQ(font->GetStyle(), wxFONTSTYLE_NORMAL);
    EXPECT_EQ(font->GetWeight(), wxFONTWEIGHT_NORMAL);
    EXPECT_FALSE(font->GetUnderlined());
    EXPECT_NE(font->glyphs['A'], nullptr);
  }
  EXPECT_EQ(get_display_font_compact(), 0);
  EXPECT_EQ(get_display_font_size(), 8);
  EXPECT_EQ(get_button_font_size(), 8);
}

TEST_F(SharedFonts, SizeChangesTellEveryWindowOnceAfterTheGlyphsAreRendered) {
  const int eight_point_height = glyph_height(get_display_font());
  int height_seen_by_hook = 0;
  embedded->on_hook = [&](recording_window *) { height_seen_by_hook = glyph_height(get_display_font()); };

  set_display_font_size(8);
  EXPECT_EQ(notices(), std::vector<std::string>{});
  set_display_font_size(14);
  EXPECT_EQ(notices(), display_notice);
  EXPECT_EQ(get_display_font_size(), 14);
  EXPECT_GT(height_seen_by_hook, eight_point_height);
  EXPECT_EQ(height_seen_by_hook, glyph_height(get_display_font()));
  // The button font is another font.
  EXPECT_EQ(get_button_font_size(), 8);
  set_button_font_size(8);
  EXPECT_EQ(notices(), std::vector<std::string>{});
  set_button_font_size(12);
  EXPECT_EQ(notices(), button_notice);
  EXPECT_EQ(get_button_font_size(), 12);
  EXPECT_EQ(get_display_font_size(), 14);
}

TEST_F(SharedFonts, SizesBeyondTheBoundsAreClampedAndCountAsTheBound) {
  set_display_font_size(100000);
  EXPECT_EQ(get_display_font_size(), krel_font::max_point_size);
  EXPECT_EQ(notices(), display_notice);
  set_display_font_size(krel_font::max_point_size + 1);
  EXPECT_EQ(notices(), std::vector<std::string>{});
  set_button_font_size(-3);
  EXPECT_EQ(get_button_font_size(), krel_font::min_point_size);
  EXPECT_EQ(notices(), button_notice);
}

TEST_F(SharedFonts, CompactFlagTellsTheWindowsOnlyWhenItChanges) {
  set_display_font_compact(1);
  set_display_font_compact(1);
  EXPECT_EQ(notices(), display_notice);
  EXPECT_EQ(get_display_font_compact(), 1);
  set_display_font_compact(0);
  EXPECT_EQ(notices(), display_notice);
  set_display_font_compact(0);
  EXPECT_EQ(notices(), std::vector<std::string>{});
}

TEST_F(SharedFonts, NewFontsTakeOverTheDescriptionAndTellTheirWindows) {
  set_display_font_compact(1);
  notices();
  wxFont bold(10, wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD);
  set_display_font(bold);
  EXPECT_EQ(notices(), display_notice);
  EXPECT_EQ(get_display_font().GetWeight(), wxFONTWEIGHT_BOLD);
  EXPECT_EQ(get_display_font_size(), 10);
  // A toolkit font leaves the compact flag alone; a krel_font brings its own.
  EXPECT_EQ(get_display_font_compact(), 1);
  krel_font plain(9, wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, wxEmptyString,
                  wxFONTENCODING_DEFAULT);
  set_display_font(plain);
  EXPECT_EQ(notices(), display_notice);
  EXPECT_EQ(get_display_font_compact(), 0);
  EXPECT_EQ(get_display_font().GetWeight(), wxFONTWEIGHT_NORMAL);

  plain.compact = 1;
  set_button_font(plain);
  EXPECT_EQ(notices(), button_notice);
  EXPECT_EQ(get_button_font().compact, 1);
  EXPECT_EQ(get_button_font_size(), 9);
  set_button_font(bold);
  EXPECT_EQ(notices(), button_notice);
  EXPECT_EQ(get_button_font().compact, 1);
  EXPECT_EQ(get_button_font().GetWeight(), wxFONTWEIGHT_BOLD);
  // The shared font has a description of its own: the source stays as it was.
  set_button_font_size(20);
  EXPECT_EQ(bold.GetPointSize(), 10);
  EXPECT_EQ(plain.GetPointSize(), 9);
  // Reset the weights for the next test.
  set_display_font(wxFont(8, wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
  set_button_font(wxFont(8, wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
}

// Log-ins set the character's fonts again whether or not they changed; the glyphs
// are rendered and the windows told only for a font the shared one is not already.
TEST_F(SharedFonts, TheFontAlreadyInUseChangesNothing) {
  const wxFont ten(10, wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL);
  set_display_font(ten);
  set_button_font(ten);
  notices();
  const krel_bitmap *glyph = get_display_font().glyphs['A'];

  set_display_font(ten);
  set_display_font(wxFont(10, wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
  set_display_font(wxFont(get_display_font().GetNativeFontInfoDesc()));
  set_display_font(get_display_font());
  set_button_font(ten);
  set_button_font(get_button_font());
  EXPECT_EQ(notices(), std::vector<std::string>{});
  EXPECT_EQ(get_display_font().glyphs['A'], glyph);

  // Any difference is a change: the size (also one beyond the bounds that ends
  // elsewhere), the weight, the underline, a krel_font's compact flag.
  wxFont bigger(ten);
  bigger.SetPointSize(11);
  wxFont bold(ten);
  bold.SetWeight(wxFONTWEIGHT_BOLD);
  wxFont underlined(ten);
  underlined.SetUnderlined(true);
  wxFont huge(ten);
  huge.SetPointSize(krel_font::max_point_size + 50);
  for (const wxFont *font : std::vector<const wxFont *>{&bigger, &ten, &bold, &ten, &underlined, &ten, &huge}) {
    set_display_font(*font);
    EXPECT_EQ(notices(), display_notice) << font->GetNativeFontInfoDesc();
  }
  set_display_font(huge);
  EXPECT_EQ(notices(), std::vector<std::string>{});
  EXPECT_EQ(get_display_font_size(), krel_font::max_point_size);
  set_display_font(ten);
  notices();
  krel_font compact_ten(ten);
  compact_ten.compact = 1;
  set_display_font(compact_ten);
  EXPECT_EQ(notices(), display_notice);
  set_display_font(compact_ten);
  set_display_font(ten);
  EXPECT_EQ(notices(), std::vector<std::string>{});
  set_button_font(compact_ten);
  EXPECT_EQ(notices(), button_notice);
  set_display_font(wxFont(8, wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
  set_button_font(wxFont(8, wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
}

}  // namespace
