#pragma once
// Lines the log could not write. A log that does not read (a full pipe, a terminal
// stopped by Ctrl+S, a full disk) must not hold the game, so the writer leaves such a
// line out and counts it here; the next line that goes out is preceded by one count
// line in the form of the log summary's ("Log: N more lines left out while the log
// could not be written, the first: ..."), which quotes the first line left out.
//
// Any thread and signal handlers: no heap, no lock, atomics only. A count is taken by
// one writer alone, so it is written once; one that could not be written is given back.

#include <sys/uio.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "runtime/log_quote.h"

class krel_log_drops {
 public:
  // Bytes of the longest count line, its newline included.
  static constexpr size_t line_size = sizeof(krel_log_quote::text) + 128;

  // One line, as its pieces, left out.
  void note(const struct iovec *pieces, int count);
  // Takes the count due -> the count line in out (line_size bytes, not terminated) and
  // its length, 0 when none is due; *taken receives the count it names.
  size_t take(char *out, int64_t *taken);
  // The count line taken could not be written: its count is due again.
  void give_back(int64_t taken);
  int64_t pending() const { return count.load(); }

 private:
  void keep_first(const struct iovec *pieces, int count);
  bool read_first(char *out) const;

  std::atomic<int64_t> count{0};
  // Odd while the first line left out is being kept.
  std::atomic<uint32_t> first_version{0};
  std::atomic<char> first[sizeof(krel_log_quote::text)] = {};
};
