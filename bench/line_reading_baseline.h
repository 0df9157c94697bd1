#pragma once
// The baseline of a benchmark whose parser reads a text line by line: the same bytes
// read with fget_line alone (line_size bytes a line at most), so that the parser's own
// cost shows as the difference. Items are state.range(0), the records of the text.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "runtime/tagged_text_file.h"

template <int line_size>
void line_reading_baseline(benchmark::State &state, std::string text) {
  char line[line_size];
  for (auto _ : state) {
    FILE *file = fmemopen(text.data(), text.size(), "rb");
    int lines = 0;
    while (fget_line(file, line, sizeof line)) lines++;
    fclose(file);
    benchmark::DoNotOptimize(lines);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
