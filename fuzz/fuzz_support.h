#pragma once
// Shared pieces of the fuzz targets (fuzz/<name>_fuzz.cpp). A target is built twice:
// by clang with libFuzzer to search for faults, and by the test build, which replays
// the target's corpus tests/fixtures/fuzz/<name>/ through the same entry point.
//
// A target checks what it can tell without the library's help (a model, a round trip,
// an invariant) with fuzz_check, which aborts: libFuzzer keeps the input that did it,
// and a replayed corpus file that trips it fails the test.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

[[noreturn]] inline void fuzz_fail(const char *condition, const char *file, int line) {
  fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", condition, file, line);
  abort();
}

#define fuzz_check(condition)                                    \
  do {                                                           \
    if (!(condition)) fuzz_fail(#condition, __FILE__, __LINE__); \
  } while (0)

// Damaged input makes the library report a lot; printing every report would slow the
// search to a crawl, and what counts is only that nothing breaks. Call at the start of
// every input.
inline void fuzz_quiet_reports() {
  static const bool installed = [] {
    krel_set_notify_hook([](const char *, uint32_t, int32_t) { return 0; });
    return true;
  }();
  (void)installed;
}

// Splits one input into the choices and texts that drive a target. Taking from an
// exhausted input gives zeros and empty texts, so every input is a valid script.
class fuzz_input {
 public:
  fuzz_input(const uint8_t *data, size_t size) : at(data), end(data + size) {}

  bool empty() const { return at == end; }
  size_t remaining() const { return (size_t)(end - at); }

  uint8_t take_byte() { return at < end ? *at++ : 0; }
  // A value from low to high inclusive.
  int take_int(int low, int high) {
    uint32_t raw = take_byte();
    if (high - low > 255) raw = raw << 8 | take_byte();
    return low + (int)(raw % (uint32_t)(high - low + 1));
  }
  // Bytes up to the next 0 (consumed, not stored), at most limit of them.
  std::string take_text(size_t limit = 1 << 20) {
    std::string text;
    while (at < end && text.size() < limit) {
      char c = (char)*at++;
      if (c == 0) break;
      text += c;
    }
    return text;
  }
  // Everything left, as bytes.
  std::string take_rest() {
    std::string rest((const char *)at, remaining());
    at = end;
    return rest;
  }

 private:
  const uint8_t *at;
  const uint8_t *end;
};

// A read-only FILE over bytes (fmemopen refuses an empty buffer; /dev/null stands in).
class fuzz_file {
 public:
  explicit fuzz_file(const std::string &bytes) : copy(bytes) {
    file = copy.empty() ? fopen("/dev/null", "rb") : fmemopen(copy.data(), copy.size(), "rb");
    if (!file) abort();
  }
  ~fuzz_file() { fclose(file); }
  fuzz_file(const fuzz_file &) = delete;
  fuzz_file &operator=(const fuzz_file &) = delete;

  FILE *file;

 private:
  std::string copy;
};

// A FILE that collects what is written to it, for round trips.
class fuzz_output_file {
 public:
  fuzz_output_file() {
    file = open_memstream(&buffer, &length);
    if (!file) abort();
  }
  ~fuzz_output_file() {
    if (file) fclose(file);
    free(buffer);
  }
  fuzz_output_file(const fuzz_output_file &) = delete;
  fuzz_output_file &operator=(const fuzz_output_file &) = delete;

  // Closes the FILE and returns everything written.
  std::string finish() {
    if (file) fclose(file);
    file = nullptr;
    return std::string(buffer, length);
  }

  FILE *file;

 private:
  char *buffer = nullptr;
  size_t length = 0;
};
