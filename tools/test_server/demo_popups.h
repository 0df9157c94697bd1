#pragma once
// The demonstration world's pop-up windows: made at log-in, one "popup_window_create"
// message each, so that their buttons stand under the text. Opening and closing a
// window, the client tells the world with a line "wendlewindow open NAME" or
// "wendlewindow close NAME" (and then sends the window's command, which fills it); the
// world keeps which windows are open and sends their text only to those. The windows
// are a table (demo_popups.cpp).

#include <string>
#include <vector>

struct demo_popup {
  const char *name;
  const char *title;
  int columns, rows;
  // The line the client sends when the window opens: the world answers it with the
  // window's text, diverted into it.
  const char *command;
};

const std::vector<demo_popup> &demo_popups();
// The window of that name (exact), or null.
const demo_popup *demo_find_popup(const std::string &name);
// The windows in the order of their buttons in the client, which puts the button of
// the window made last first; Ctrl+1 opens the first button's window, Ctrl+2 the
// second's.
std::vector<const demo_popup *> demo_popups_in_button_order();

// One window line of the client.
struct demo_window_request {
  bool open = false;
  std::string name;
};

// Reads "wendlewindow open NAME" or "wendlewindow close NAME" (the first two words
// in any case, blanks around the name dropped) -> true when the line is one.
bool demo_parse_window_request(const std::string &line, demo_window_request *out);
