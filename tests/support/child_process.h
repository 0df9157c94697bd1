#pragma once
// Runs a piece of a test in a forked child process, for behaviour that ends the
// process (signal handlers, the watchdog, fatal exits). The child's log goes to a
// file that the parent reads afterwards. The child leaves with _exit, so nothing of
// the test program's exit-time clean-up runs there; a body that returns gives the
// status child_returned.

#include <functional>
#include <string>

constexpr int child_returned = 100;

struct child_outcome {
  // Exit status, or -1 when the child did not exit normally.
  int exit_status;
  // The terminating signal, or 0 when the child exited.
  int signal_number;
  // Everything the child wrote to the log.
  std::string log;
};

child_outcome run_in_child(const std::function<void()> &body);
