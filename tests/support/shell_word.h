#pragma once
// A path or argument as the scripts write it in the commands they advise: bare when it
// holds only letters, digits and / . _ -, else between single quotes (a quote inside
// written as '\''), so that a test finds the advice whatever folder it runs in (a
// TMPDIR or a clone whose path holds a blank or a letter beyond ASCII).

#include <string>

inline std::string shell_word(const std::string &word) {
  bool bare = !word.empty();
  for (char c : word) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
          c == '_' || c == '-'))
      bare = false;
  }
  if (bare) return word;
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}
