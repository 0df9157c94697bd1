#pragma once
// The coloured game text of the ANSI display's benchmarks: lines of five 16-column
// pieces, each after a colour code, ending in CR LF; now and then bright on or off.

#include <cstdio>
#include <cstring>
#include <string>

inline std::string bench_game_text(size_t bytes) {
  const char *words = "the quick brown fox jumps over a lazy dog while gulls wheel over the masts ";
  size_t words_length = strlen(words);
  std::string all;
  all.reserve(bytes + 256);
  size_t at = 0;
  for (unsigned line = 0; all.size() < bytes; line++) {
    for (unsigned piece = 0; piece < 5; piece++) {
      unsigned n = line * 5 + piece;
      char code[8];
      snprintf(code, sizeof code, "\x1b[%um", n % 7 == 0 ? (n % 2) * 22 : 31 + n % 7);
      all += code;
      for (int k = 0; k < 16; k++, at++) all += words[at % words_length];
    }
    all += "\r\n";
  }
  all.resize(bytes);
  return all;
}
