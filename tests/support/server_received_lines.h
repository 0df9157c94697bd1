#pragma once
// The lines the test server received from its client, as its log names them
// ("RECV line \"say abc\\n\""): what a program test compares after sending keys.

#include <sstream>
#include <string>
#include <vector>

#include "support/peer_program.h"

// The received lines logged after offset in the server's output, each as logged (the
// quoted text after "RECV line ").
inline std::vector<std::string> lines_after(const peer_program &server, size_t offset) {
  std::vector<std::string> lines;
  std::istringstream log(server.output().substr(offset));
  const std::string mark = "RECV line ";
  for (std::string entry; std::getline(log, entry);) {
    if (entry.rfind(mark, 0) == 0) lines.push_back(entry.substr(mark.size()));
  }
  return lines;
}

// The lines one to a line, indented, for a failure's message.
inline std::string joined(const std::vector<std::string> &lines) {
  std::string text;
  for (const std::string &line : lines) text += "  " + line + "\n";
  return text;
}
