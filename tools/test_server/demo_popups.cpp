/*
 * Keeps the windows in one static table, built on the first call, so the pointers handed out stay
 * good until the program ends.
 */
#include "tools/test_server/demo_popups.h"

#include "runtime/words.h"

const std::vector<demo_popup> &demo_popups() {
  static const std::vector<demo_popup> popups = {
      {"notes", "Notes", 46, 9, "notes"},
      {"who", "Who", 60, 7, "who"},
  };
  return popups;
}

const demo_popup *demo_find_popup(const std::string &name) {
  for (const demo_popup &popup : demo_popups()) {
    if (name == popup.name) return &popup;
  }
  return nullptr;
}

std::vector<const demo_popup *> demo_popups_in_button_order() {
  std::vector<const demo_popup *> order;
  // The table runs notes, who; reversed, Who comes first and gets Ctrl+1.
  for (auto popup = demo_popups().rbegin(); popup != demo_popups().rend(); ++popup) order.push_back(&*popup);
  return order;
}

bool demo_parse_window_request(const std::string &line, demo_window_request *out) {
  const char *text = line.c_str();
  if (!word_equal(text, "wendlewindow")) return false;
  const char *operation = next_arg(text);
  if (!operation) return false;
  bool open = word_equal(operation, "open");
  if (!open && !word_equal(operation, "close")) return false;
  const char *name = next_arg(operation);
  if (!name) return false;
  std::string rest(name);
  size_t end = rest.find_last_not_of(" \t\n");
  // If the rest holds nothing but blanks, end is npos and end + 1 wraps to 0, so the name comes
  // out empty.
  out->open = open;
  out->name = rest.substr(0, end + 1);
  return true;
}
