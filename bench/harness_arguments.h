#pragma once
// The command line of a benchmark that is a harness of its own rather than a Google
// Benchmark program (ogg_decode_bench, long_session_memory_bench,
// widget_text_paint_bench, window_hold_bench). scripts/bench runs every program alike: with
// --benchmark_filter=REGEX and Google Benchmark's other options. Such a harness is one
// benchmark, named after itself: it runs when the filter matches that name (as Google
// Benchmark matches a benchmark's name: a search; a filter that begins with "-" runs
// what it does not match), passes the other options over, and takes its own arguments
// (numbers) from what remains.

#include <regex>
#include <string>
#include <vector>

struct harness_arguments {
  bool selected = true;
  std::vector<std::string> own;  // the arguments that are not options
};

inline harness_arguments read_harness_arguments(int argc, char **argv, const char *name) {
  harness_arguments read;
  const std::string filter_option = "--benchmark_filter=";
  for (int i = 1; i < argc; i++) {
    std::string argument = argv[i];
    if (argument.compare(0, filter_option.size(), filter_option) == 0) {
      std::string filter = argument.substr(filter_option.size());
      bool negated = !filter.empty() && filter[0] == '-';
      if (negated) filter.erase(0, 1);
      bool matches = filter.empty() || filter == "all" || std::regex_search(name, std::regex(filter));
      read.selected = matches != negated;
    } else if (argument.empty() || argument[0] != '-') {
      read.own.push_back(argument);
    }
  }
  return read;
}
