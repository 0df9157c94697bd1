#pragma once
// A test fixture whose browser is a recording opener script (VELLMORA_BROWSER) that
// writes each argument it gets to a log beside it, one "arg:<argument>" line each. The
// variable's old value comes back when the test ends.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "support/scratch_directory.h"

class recording_browser_test : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The opener runs detached: waits (at most ten seconds) for its log to hold lines,
  // and returns the log.
  std::string opened(size_t lines);

  scratch_directory dir;
  bool had_browser = false;
  std::string old_browser;
};
