#pragma once
// The coloured game text of the ANSI display's benchmarks: lines of five 16-column
// pieces, each after a colour code, ending in CR LF; now and then bright on or off.

#include <cstdint>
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

// One of the four 20-byte runs of an 80-column line of words and blanks (the store's
// and the text view's benchmarks): part 3 ends the line with its newline.
inline void bench_word_run(int64_t line, int part, std::string *run) {
  static const char *words[] = {"dragon", "the", "breathes", "fire", "at", "you", "dodge", "rock", "heat", "fades"};
  run->clear();
  int w = static_cast<int>((line * 4 + part) % 10);
  while (run->size() < 20) {
    *run += words[w];
    *run += ' ';
    w = (w + 3) % 10;
  }
  run->resize(part == 3 ? 19 : 20);
  if (part == 3) *run += '\n';
}
