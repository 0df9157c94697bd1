#pragma once
// Real keyboard input to a program under test, through the X server (xdotool): its
// window found by title, and lines typed into the window that has the focus.

#include <sys/types.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_program.h"

// The visible window of the process whose title matches the pattern, waited for at most
// 60 seconds; 0 when none came.
inline unsigned long find_window(pid_t process, const std::string &pattern) {
  program_result found = run_program({"timeout", "60", "xdotool", "search", "--sync", "--all", "--onlyvisible", "--pid",
                                      std::to_string(process), "--name", pattern});
  if (found.status != 0) return 0;
  return std::stoul(found.output);
}

// A program run against another X server than the test's own display (one the test
// started itself, own_x_server.h).
inline program_result on_display(const std::string &display, std::vector<std::string> argv) {
  argv.insert(argv.begin(), {"env", "DISPLAY=" + display});
  return run_program(argv);
}

// The visible window of the process with exactly that title on that X server, waited
// for at most 60 seconds; 0 when none came.
inline unsigned long find_window(const std::string &display, pid_t process, const std::string &title) {
  const program_result found =
      on_display(display, {"timeout", "60", "xdotool", "search", "--sync", "--all", "--onlyvisible", "--pid",
                           std::to_string(process), "--name", "^" + title + "$"});
  return found.status == 0 ? std::stoul(found.output) : 0;
}

// Types line and Return as real key events to the window with the keyboard focus.
inline void type_line(const std::string &line) {
  EXPECT_EQ(run_program({"xdotool", "type", "--delay", "20", line}).status, 0);
  EXPECT_EQ(run_program({"xdotool", "key", "Return"}).status, 0);
}
