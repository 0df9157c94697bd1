// A change of the button theme or of the shared text style reaches every live window's
// hook; selecting the theme already current, and any background change, reach none.

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <algorithm>
#include <string>
#include <vector>

#include "recording_windows.h"
#include "support/log_capture.h"
#include "widgets/text_display_style.h"
#include "widgets/themes.h"

namespace {

// The hooks a change called, in name order (windows are told in registry order).
std::vector<std::string> journal_after(void (*change)()) {
  hook_journal().clear();
  change();
  std::vector<std::string> called = hook_journal();
  std::sort(called.begin(), called.end());
  return called;
}

TEST(ThemeNotices, OnlyRealChangesOfButtonThemeAndTextStyleReachTheWindows) {
  log_capture fallback_messages;
  auto *frame = new wxFrame(nullptr, wxID_ANY, "theme notices");
  auto *panel = new wxPanel(frame);
  new recording_window(panel, "a");
  new recording_window(panel, "b");
  const std::vector<std::string> none;
  const std::vector<std::string> theme_to_both = {"a:button_theme_changed", "b:button_theme_changed"};

  EXPECT_EQ(journal_after([] { set_button_theme_color(theme_grey); }), none);  // grey is current from the start
  EXPECT_EQ(journal_after([] { set_button_theme_color(theme_red); }), theme_to_both);
  EXPECT_EQ(journal_after([] { set_button_theme_color(theme_red); }), none);
  EXPECT_EQ(journal_after([] { set_button_theme_color(123); }), theme_to_both);  // falls back to grey
  EXPECT_EQ(journal_after([] { set_button_theme_color(123); }), none);
  EXPECT_EQ(journal_after([] {
              set_background_theme_color(theme_cyan);
              set_background_style(background_style_maze3);
            }),
            none);
  EXPECT_EQ(journal_after([] { set_text_display_style(get_text_display_style()); }),
            (std::vector<std::string>{"a:text_style_changed", "b:text_style_changed"}));
  delete frame;
}

}  // namespace
