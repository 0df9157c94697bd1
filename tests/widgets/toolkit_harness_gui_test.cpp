// The GUI test programs' own start-up: the toolkit runs on the X server, and a failed
// toolkit assertion fails the test instead of opening a dialog.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <wx/bitmap.h>
#include <wx/debug.h>
#include <wx/frame.h>

#include <clocale>
#include <cstring>

TEST(ToolkitHarness, ToolkitAssertionFailsTheTestInsteadOfOpeningADialog) {
  EXPECT_NONFATAL_FAILURE(wxFAIL_MSG("deliberate"), "deliberate");
}

TEST(ToolkitHarness, NumbersKeepTheCLocaleAfterTheToolkitStarted) {
  EXPECT_STREQ(setlocale(LC_NUMERIC, nullptr), "C");
}

TEST(ToolkitHarness, ATopLevelWindowCanBeShownAndDestroyed) {
  auto *frame = new wxFrame(nullptr, wxID_ANY, "harness");
  frame->Show();
  EXPECT_TRUE(frame->IsShown());
  EXPECT_TRUE(frame->Destroy());
}
