// The notices that the fonts, themes and text style send after a change: each reaches
// the matching hook of every live embedded window first, then of every GL window.

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include "recording_windows.h"
#include "widgets/change_notices.h"
#include "widgets/gl_config.h"

namespace {

TEST(ChangeNotices, EachNoticeReachesEmbeddedWindowsThenGlWindowsWithTheMatchingHook) {
  autodetect_gl_config();
  auto *frame = new wxFrame(nullptr, wxID_ANY, "notices");
  auto *host = new wxPanel(frame);
  // Made in mixed order, so that the order of the notices cannot come from the order of making.
  new recording_gl_window(host, "gl1");
  new recording_window(host, "em1");
  new recording_gl_window(host, "gl2");
  new recording_window(host, "em2");
  new recording_window(host, "em3");

  struct row {
    void (*notice)();
    const char *hook;
  };
  const row rows[] = {
      {notify_button_font_changed, "button_font_changed"},
      {notify_display_font_changed, "display_font_changed"},
      {notify_text_style_changed, "text_style_changed"},
      {notify_button_theme_changed, "button_theme_changed"},
  };
  for (const row &r : rows) {
    hook_journal().clear();
    r.notice();
    ASSERT_EQ(hook_journal().size(), 5u) << r.hook;
    for (size_t i = 0; i < 5; ++i) {
      const std::string &entry = hook_journal()[i];
      EXPECT_EQ(entry.substr(0, 2), i < 3 ? "em" : "gl") << r.hook << ": " << entry;
      EXPECT_EQ(entry.substr(4), r.hook) << entry;
    }
  }
  delete frame;
}

}  // namespace
