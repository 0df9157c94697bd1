#pragma once
// The lines the program has for the player (app/player_notices.h), recorded instead of
// shown while one is in scope.

#include <string>
#include <vector>

#include "app/player_notices.h"

class recorded_notices {
 public:
  recorded_notices() {
    lines().clear();
    krel_install_player_notice_display(record);
  }
  ~recorded_notices() {
    krel_install_player_notice_display(nullptr);
    lines().clear();
  }
  recorded_notices(const recorded_notices &) = delete;
  recorded_notices &operator=(const recorded_notices &) = delete;

  static std::vector<std::string> &lines() {
    static std::vector<std::string> recorded;
    return recorded;
  }

 private:
  static void record(const char *text) { lines().emplace_back(text); }
};
