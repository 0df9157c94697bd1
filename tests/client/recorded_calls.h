#pragma once
// Reading the recorded frame calls in the connection tests: how often one call came,
// and the whole list for a failure message.

#include <cstddef>
#include <string>

#include "support/recording_services.h"

inline size_t count_call(const recording_services &services, const std::string &line) {
  size_t n = 0;
  for (const std::string &call : services.calls()) n += call == line;
  return n;
}

inline std::string all_calls(const recording_services &services) {
  std::string text;
  for (const std::string &call : services.calls()) text += call + "\n";
  return text;
}
