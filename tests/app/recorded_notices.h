#pragma once
// The lines the program has for the player (app/player_notices.h), recorded instead of
// shown while one is in scope. Lines that were waiting for a display when the scope
// began are not its own: they are set aside, and wait again when it ends, so that the
// scope leaves the notices as it found them. Scopes nest: an inner one records apart
// and gives the outer one back its lines when it ends.

#include <string>
#include <utility>
#include <vector>

#include "app/player_notices.h"

class recorded_notices {
 public:
  recorded_notices() : outer_lines(std::move(lines())) {
    lines().clear();
    if (depth()++ > 0) return;
    // Installing a display shows it the lines that waited.
    krel_install_player_notice_display(set_aside);
    krel_install_player_notice_display(record);
  }
  ~recorded_notices() {
    lines() = std::move(outer_lines);
    if (--depth() > 0) return;
    krel_install_player_notice_display(nullptr);
    for (const std::string &line : earlier()) krel_notice_player(line.c_str());
    earlier().clear();
  }
  recorded_notices(const recorded_notices &) = delete;
  recorded_notices &operator=(const recorded_notices &) = delete;

  static std::vector<std::string> &lines() {
    static std::vector<std::string> recorded;
    return recorded;
  }

 private:
  static int &depth() {
    static int scopes = 0;
    return scopes;
  }
  static std::vector<std::string> &earlier() {
    static std::vector<std::string> waiting;
    return waiting;
  }
  static void record(const char *text) { lines().emplace_back(text); }
  static void set_aside(const char *text) { earlier().emplace_back(text); }

  std::vector<std::string> outer_lines;
};
