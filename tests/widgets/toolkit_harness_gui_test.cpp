// The GUI test programs' own start-up: the toolkit runs on the X server, and a failed
// toolkit assertion, or an error or a warning of the toolkit's log, fails the test
// instead of opening a dialog.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <wx/bitmap.h>
#include <wx/debug.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/log.h>

#include <clocale>
#include <cstring>
#include <string>

#include "gui_support/picture_file.h"

TEST(ToolkitHarness, ToolkitAssertionFailsTheTestInsteadOfOpeningADialog) {
  EXPECT_NONFATAL_FAILURE(wxFAIL_MSG("deliberate"), "deliberate");
}

// The toolkit's own log target in a GUI program keeps errors and warnings for a modal
// message box, shown at the latest as the program ends, which nobody closes on a
// virtual screen: a picture that could not be saved hung its program until ctest's
// time-out. Each fails the running test where it happens, and prints.
TEST(ToolkitHarness, ToolkitErrorsAndWarningsFailTheTestInsteadOfWaitingForADialog) {
  EXPECT_NONFATAL_FAILURE(wxLogError("deliberate error %d", 1), "deliberate error 1");
  EXPECT_NONFATAL_FAILURE(wxLogWarning("deliberate warning"), "deliberate warning");
  testing::TestPartResultArray failures;
  {
    testing::ScopedFakeTestPartResultReporter reporter(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    EXPECT_FALSE(save_png(wxImage(2, 2), "/nonexistent folder \xc3\xa9/picture.png"));
  }
  ASSERT_GE(failures.size(), 1);
  bool named = false;
  for (int i = 0; i < failures.size(); ++i)
    named |= std::string(failures.GetTestPartResult(i).message())
                 .find("can't open file '/nonexistent folder \xc3\xa9/picture.png'") != std::string::npos;
  EXPECT_TRUE(named) << failures.GetTestPartResult(0).message();
}

TEST(ToolkitHarness, ToolkitMessagesBelowWarningsPrintWithoutFailing) {
  testing::internal::CaptureStderr();
  wxLogMessage("a message of the toolkit");
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_NE(printed.find("a message of the toolkit"), std::string::npos) << printed;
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
