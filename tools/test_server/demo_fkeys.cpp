/*
 * Recognises function-key words and looks up their commands and display names.
 * demo_parse_fkey_word fills the modifier and number that the lookups read, storing the modifier
 * in lower case as the modifier table holds it.
 */
#include "tools/test_server/demo_fkeys.h"

#include <cstdio>

namespace {

// F1 to F8, as the buttons under the text show them.
const char *const bindings[demo_fkey_bound_count] = {"help", "look", "score",  "group",
                                                     "time", "rest", "recall", "flee"};

struct modifier_name {
  char letter;
  const char *name;
};
const modifier_name modifiers[] = {{'c', "Ctrl+"}, {'s', "Shift+"}, {'a', "Alt+"}};

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
}

bool is_modifier(char c) {
  for (const modifier_name &m : modifiers) {
    if (m.letter == c) return true;
  }
  return false;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

// "AF12" has four characters and a modifier letter, so at becomes 1 and the result is 'a' and 12.
// Words such as "f00" and "f13" are refused, and out is written only on success.
bool demo_parse_fkey_word(const std::string &line, demo_fkey_word *out) {
  size_t at = 0;
  char modifier = 0;
  if (line.size() == 4 && is_modifier(lower(line[0]))) {
    modifier = lower(line[0]);
    at = 1;
  }
  // The length is tested first, which keeps the three indexed reads inside the line.
  if (line.size() != at + 3 || lower(line[at]) != 'f' || !is_digit(line[at + 1]) || !is_digit(line[at + 2])) {
    return false;
  }
  int number = (line[at + 1] - '0') * 10 + (line[at + 2] - '0');
  if (number < 1 || number > 12) return false;
  out->modifier = modifier;
  out->number = number;
  return true;
}

const char *demo_fkey_command(const demo_fkey_word &key) {
  // Bindings cover plain keys only, so "cf03" finds no command.
  if (key.modifier != 0 || key.number < 1 || key.number > demo_fkey_bound_count) return nullptr;
  return bindings[key.number - 1];
}

const char *demo_fkey_binding(int number) {
  return number >= 1 && number <= demo_fkey_bound_count ? bindings[number - 1] : nullptr;
}

std::string demo_fkey_name(const demo_fkey_word &key) {
  std::string name;
  for (const modifier_name &m : modifiers) {
    if (m.letter == key.modifier) name = m.name;
  }
  char number[8];
  snprintf(number, sizeof number, "F%d", key.number);
  return name + number;
}
