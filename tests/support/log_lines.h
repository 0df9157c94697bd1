#pragma once
// Reading a captured log whose repeated lines were summarised (runtime/log_summary.h):
// how many lines of a kind were made, whether written whole or counted.

#include <cstdlib>
#include <sstream>
#include <string>

// Lines made that begin with start: those written whole, and those a count line says
// were left out when the first of them began with start.
inline long long log_lines_made(const std::string &log, const std::string &start) {
  const std::string opening = "Log: ";
  const std::string first = " left out in one second, the first: ";
  std::istringstream lines(log);
  std::string line;
  long long made = 0;
  while (std::getline(lines, line)) {
    if (line.rfind(start, 0) == 0) {
      made++;
      continue;
    }
    const size_t at = line.find(first);
    if (line.rfind(opening, 0) == 0 && at != std::string::npos &&
        line.compare(at + first.size(), start.size(), start) == 0)
      made += atoll(line.c_str() + opening.size());
  }
  return made;
}
