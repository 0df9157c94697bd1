#pragma once
// HOME for one scope (null: unset); the test program's own value comes back after.

#include <stdlib.h>

#include <string>

class home_guard {
 public:
  explicit home_guard(const char *home) {
    const char *old = getenv("HOME");
    had = old != nullptr;
    if (had) saved = old;
    if (home) {
      setenv("HOME", home, 1);
    } else {
      unsetenv("HOME");
    }
  }
  ~home_guard() {
    if (had) {
      setenv("HOME", saved.c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }
  home_guard(const home_guard &) = delete;
  home_guard &operator=(const home_guard &) = delete;

 private:
  bool had;
  std::string saved;
};
