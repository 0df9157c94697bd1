#pragma once
// Map texts for the automap's tests and benchmark, written the way the server writes
// them: a scroll letter, the five sections line by line, an optional zoom letter.

#include <cstdint>
#include <string>

// A map text from its sections; lines are taken as they are (a test may make them too
// long or too short), each followed by one newline.
struct automap_text_builder {
  std::string text;

  explicit automap_text_builder(char scroll) : text(1, scroll) {}
  automap_text_builder &line(const std::string &characters) {
    text += characters;
    text += '\n';
    return *this;
  }
  automap_text_builder &lines(int count, const std::string &characters) {
    for (int i = 0; i < count; i++) line(characters);
    return *this;
  }
};

// One map character for a value: the parser subtracts 64.
inline char automap_char(int value) {
  return (char)(64 + value);
}

// A dense map: every room present with one of four terrains and its own seed, roads
// and trails everywhere, markers and arrows of every kind, passages, walls and
// diagonal values on links and corners. The same call always gives the same text.
inline std::string automap_dense_map(char scroll = '@', char zoom = 0) {
  uint32_t state = 12345;
  auto next = [&state](int range) {
    state = state * 1103515245u + 12345u;
    return (int)((state >> 16) % (uint32_t)range);
  };
  static const int link_values[] = {0, 0, 0, 2, 3, 4};
  automap_text_builder map(scroll);
  for (int k = 0; k < 12; k++) {
    std::string line;
    for (int j = 0; j < 11; j++) line += automap_char(link_values[next(6)]);
    map.line(line);
  }
  for (int k = 0; k < 11; k++) {
    std::string line;
    for (int j = 0; j < 12; j++) line += automap_char(link_values[next(6)]);
    map.line(line);
  }
  for (int section = 0; section < 2; section++) {
    for (int k = 0; k < 12; k++) {
      std::string line;
      for (int j = 0; j < 12; j++) line += automap_char(link_values[next(6)]);
      map.line(line);
    }
  }
  static const int flag_values[] = {2, 2, 4, 6, 2 | 8, 4 | 16, 32, 1, 0, 2};
  static const int marker_values[] = {0, 0, 0, 1, 2, 4, 8, 16, 32};
  for (int k = 0; k < 11; k++) {
    std::string line;
    for (int j = 0; j < 11; j++) {
      bool empty = next(12) == 0 && !(k == 5 && j == 5);
      line += automap_char(next(4));
      line += automap_char(flag_values[next(10)]);
      line += automap_char(empty ? 0 : 1 + next(62));
      line += automap_char(marker_values[next(9)]);
    }
    map.line(line);
  }
  if (zoom) map.text += zoom;
  return map.text;
}
