#pragma once
// The client program's Preferences menu through real input (xdotool on the display the
// test runs on), with a screenshot of the open menu among the test programs' artefacts.
// Header only.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/test_output.h"

// Preferences / the item counted from the menu's end (1 the last, Use Default
// Preferences; 2 Enable Music; 3 Enable Sounds), through real keys; the open menu's
// screenshot goes to the artefacts as shot.
inline void click_preferences_item(unsigned long window, int from_end, const std::string &shot) {
  ASSERT_EQ(run_program({"timeout", "30", "xdotool", "windowfocus", "--sync", std::to_string(window)}).status, 0);
  // A click on Preferences in the menu bar (the second title, at the font the tests pin)
  // opens it with no item chosen; Up then chooses its last item first. The keyboard has
  // no sure way there: the command line takes F10, and Alt+P alternates with Popups.
  // The pointer goes to the window's corner first: a move to where it already is (the
  // click before this one) is never seen as a move, and --sync would wait for one.
  ASSERT_EQ(run_program({"xdotool", "mousemove", "--window", std::to_string(window), "0", "0", "mousemove", "--window",
                         std::to_string(window), "--sync", "85", "11", "click", "1"})
                .status,
            0);
  std::vector<std::string> keys = {"xdotool", "key", "--delay", "150"};
  for (int i = 0; i < from_end; i++) keys.push_back("Up");
  ASSERT_EQ(run_program(keys).status, 0);
  EXPECT_EQ(run_program({"import", "-window", "root", artefact_path(shot)}).status, 0);
  ASSERT_EQ(run_program({"xdotool", "key", "Return"}).status, 0);
}
