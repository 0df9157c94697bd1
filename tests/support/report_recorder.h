#pragma once
// Records the reports that reach notify_hook while it is in scope, instead of
// printing them. The previous hook comes back when the recorder ends. Reports from
// any thread are recorded.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/report.h"

struct recorded_report {
  std::string text;
  uint32_t level;
  int32_t facility;
};

class report_recorder {
 public:
  report_recorder();
  ~report_recorder();
  report_recorder(const report_recorder &) = delete;
  report_recorder &operator=(const report_recorder &) = delete;

  // A copy of the reports so far, oldest first.
  std::vector<recorded_report> reports() const;
  size_t count() const;
  // Number of reports whose text equals text exactly.
  size_t count_text(const std::string &text) const;
  // Number of reports whose text contains part.
  size_t count_containing(const std::string &part) const;
  void clear();

 private:
  static int record(const char *text, uint32_t level, int32_t facility);

  mutable std::mutex lock;
  std::vector<recorded_report> list;
  report_recorder *outer;
  krel_notify_fn previous_hook;
};
