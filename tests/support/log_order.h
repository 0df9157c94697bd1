#pragma once
// Checking the order of what a captured log holds.

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Each piece must appear in the log after the previous one.
inline void expect_in_order(const std::string &log, const std::vector<std::string> &pieces) {
  size_t at = 0;
  for (const std::string &piece : pieces) {
    size_t found = log.find(piece, at);
    ASSERT_NE(found, std::string::npos) << "missing after offset " << at << ": " << piece << "\nlog:\n" << log;
    at = found + piece.size();
  }
}
