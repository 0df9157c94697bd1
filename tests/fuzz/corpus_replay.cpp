// Replays the corpus of one fuzz target through its entry point, so that every input
// that once broke a parser stays mended. Built once per fuzz/<name>_fuzz.cpp, with
// VELLMORA_FUZZ_CORPUS naming tests/fixtures/fuzz/<name>/.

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

std::vector<std::filesystem::path> corpus_files() {
  std::filesystem::path dir = std::filesystem::path(VELLMORA_FIXTURES) / "fuzz" / VELLMORA_FUZZ_CORPUS;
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
  ASSERT_FALSE(files.empty()) << "no corpus in tests/fixtures/fuzz/" VELLMORA_FUZZ_CORPUS;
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
