#pragma once
// A window's place and size on a test's X server, as the server has them (xdotool).

#include <wx/gdicmn.h>

#include <regex>
#include <string>

#include "support/x_keyboard.h"

// The window's place and size on the screen of display, in the server's pixels; -1 in
// each when the server does not know the window.
inline wxRect window_geometry(const std::string &display, unsigned long window) {
  const std::string geometry = on_display(display, {"xdotool", "getwindowgeometry", std::to_string(window)}).output;
  std::smatch found;
  if (!std::regex_search(geometry, found, std::regex("Position: (-?[0-9]+),(-?[0-9]+)[^]*Geometry: ([0-9]+)x([0-9]+)")))
    return wxRect(-1, -1, -1, -1);
  return wxRect(std::stoi(found[1]), std::stoi(found[2]), std::stoi(found[3]), std::stoi(found[4]));
}
