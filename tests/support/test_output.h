#pragma once
// Where test programs keep what outlives one of them: the key set they share
// (shared_key_set.h) and the pictures tests take for a developer to look at (the
// artefacts). By default that is the build directory: the set beside the key tool, the
// pictures in artefacts/ beside the test programs (build/<kind>/tests/artefacts). A user
// who may not write the build directory names another directory in
// VELLMORA_TEST_OUTPUT: scripts/test runs the tests of root's build once more as an
// unprivileged user so (scripts/as-test-user). Header only.

#include <cstdlib>
#include <filesystem>
#include <string>

// VELLMORA_TEST_OUTPUT, or "" when it is unset or empty.
inline std::string test_output_directory() {
  const char *named = getenv("VELLMORA_TEST_OUTPUT");
  return named ? named : "";
}

// The path of the picture name among the artefacts; their directory is made. A path,
// not a std::string: the toolkit's file calls do not take one by themselves, so a
// picture goes to them through save_png and load_png (gui_support/picture_file.h),
// which hand over its bytes as they are.
inline std::filesystem::path artefact_path(const std::string &name) {
  std::filesystem::path directory = test_output_directory();
  if (directory.empty()) directory = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  directory /= "artefacts";
  std::filesystem::create_directories(directory);
  return directory / name;
}
