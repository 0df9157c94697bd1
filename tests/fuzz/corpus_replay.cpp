// Replays the corpus of one fuzz target through its entry point, so that every input
// that once broke a parser stays mended. Linked into each fuzz_<name>_replay program
// (one per fuzz/<name>_fuzz.cpp), which replays tests/fixtures/fuzz/<name>/.

#include <errno.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"

namespace {

// <name> of the running program fuzz_<name>_replay, or "" for another name.
std::string corpus_name() {
  const std::string program = program_invocation_short_name;
  const std::string prefix = "fuzz_";
  const std::string suffix = "_replay";
  if (program.size() <= prefix.size() + suffix.size() || program.compare(0, prefix.size(), prefix) != 0 ||
      program.compare(program.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return "";
  }
  return program.substr(prefix.size(), program.size() - prefix.size() - suffix.size());
}

std::vector<std::filesystem::path> corpus_files() {
  const std::string name = corpus_name();
  if (name.empty()) return {};
  std::filesystem::path dir = std::filesystem::path(VELLMORA_FIXTURES) / "fuzz" / name;
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (const auto &entry : std::filesystem::directory_iterator(dir, error)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(corpus_replay, every_input_runs_clean) {
  std::vector<std::filesystem::path> files = corpus_files();
  ASSERT_FALSE(files.empty()) << "no corpus in tests/fixtures/fuzz/" << corpus_name() << " for "
                              << program_invocation_short_name;
  for (const auto &path : files) {
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A heap block of exactly the input's size, so that a read past its end is caught.
    std::unique_ptr<uint8_t[]> data(new uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), data.get());
    // Named before it runs: a crash ends the program before any assertion could.
    fprintf(stderr, "replaying %s\n", path.c_str());
    EXPECT_EQ(LLVMFuzzerTestOneInput(data.get(), bytes.size()), 0) << path;
  }
}

}  // namespace
