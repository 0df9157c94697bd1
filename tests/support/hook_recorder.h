#pragma once
// Installs a table of main-loop hooks that records their calls while in scope, and
// puts the previous table back when it ends. The main-thread hooks append their
// names to calls(); the hooks that run in signal context write through the
// signal-safe log instead ("[crash_dump_hook]" followed by a backtrace,
// "[signal_hook N]"), and the watchdog's section saves are counted. Each entry of
// calls has its entry in sections: the loop's section label at that moment. Only
// one recorder is active at a time.

#include <atomic>
#include <string>
#include <vector>

#include "runtime/main_hooks.h"

class hook_recorder {
 public:
  hook_recorder();
  ~hook_recorder();
  hook_recorder(const hook_recorder &) = delete;
  hook_recorder &operator=(const hook_recorder &) = delete;

  // The recording table, for tests that install a variant of it.
  static const krel_main_hooks table;
  // Adds an entry of the test's own (for example a socket step) to calls, with the
  // section label of the moment.
  static void note(const std::string &entry);

  std::vector<std::string> calls;
  // krel_current_section at each entry of calls.
  std::vector<std::string> sections;
  std::vector<double> stalls;
  std::vector<int> startup_argument_counts;
  std::atomic<int> section_saves{0};
  int shutdown_result = 1;

 private:
  const krel_main_hooks *previous;
};
