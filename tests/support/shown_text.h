#pragma once
// A text as the client's windows show it: they draw ASCII alone, and the program folds
// what it shows through runtime/utf8_ascii.h ("é" shows as "e", "ü" as "ue"). A test
// that looks for a path in the main display folds the path the same way: its scratch
// directory lies under a TMPDIR whose name may hold letters beyond ASCII.

#include <string>

#include "runtime/utf8_ascii.h"

inline std::string as_shown(const std::string &text) {
  // A transliteration is at most a few characters for the bytes of its code point.
  std::string shown(text.size() * 4 + 1, '\0');
  shown.resize(utf8_to_ascii(text.c_str(), shown.data(), static_cast<int>(shown.size())));
  return shown;
}
