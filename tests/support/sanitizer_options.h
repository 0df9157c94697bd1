#pragma once
// The sanitizers' options of a client program a test starts.

#include <cstdlib>
#include <string>

// The environment entry of the sanitizers' options as the test has them (more added),
// with the leak check at the client's end off: for the tests that time the client's end.
// The check scans the whole heap after the end's work is done, seconds on a loaded
// machine and none of them the end's; it has rows of its own (client_program_gui_test).
inline std::string sanitizer_options_without_end_check(const std::string &more = "") {
  const char *options = getenv("ASAN_OPTIONS");
  std::string entry = "ASAN_OPTIONS=" + std::string(options ? options : "");
  for (const std::string &option : {more, std::string("detect_leaks=0")}) {
    if (option.empty()) continue;
    if (entry.back() != '=') entry += ':';
    entry += option;
  }
  return entry;
}
