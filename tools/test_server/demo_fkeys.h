#pragma once
// The demonstration world's function keys. The client sends a function key as a short
// word: an optional modifier letter ("c" Control, "s" Shift, "a" Alt) and "f01" to
// "f12"; the world binds F1 to F8 at log-in, one "fkey" message each, and answers a
// key word with the command bound to it. The bindings are a table (demo_fkeys.cpp).

#include <string>

// A key word as the client sends it.
struct demo_fkey_word {
  char modifier = 0;  // 'c', 's', 'a', or 0 for none
  int number = 0;     // 1 to 12
};

// Reads a whole line as a key word -> true when it is one ("f02", "cf03", "AF12").
bool demo_parse_fkey_word(const std::string &line, demo_fkey_word *out);
// The command bound to a key word, or null when nothing is bound to it.
const char *demo_fkey_command(const demo_fkey_word &key);
// The player's name of a key word: "F2", "Ctrl+F3", "Shift+F5", "Alt+F12".
std::string demo_fkey_name(const demo_fkey_word &key);
// The keys bound at log-in: number n (1 to demo_fkey_bound_count) is bound to
// demo_fkey_binding(n).
constexpr int demo_fkey_bound_count = 8;
const char *demo_fkey_binding(int number);
