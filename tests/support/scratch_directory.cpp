/*
 * Makes a directory with a unique name, builds paths under it for reading and writing, and deletes
 * the whole tree when the object goes out of scope.
 */
#include "support/scratch_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

std::string temporary_directory() {
  const char *tmp = getenv("TMPDIR");
  // A TMPDIR that is set but empty counts as unset.
  return tmp && *tmp ? tmp : "/tmp";
}

scratch_directory::scratch_directory() {
  // mkdtemp writes the chosen name over the six X's in pattern itself, so root is copied only
  // after the call.
  std::string pattern = temporary_directory() + "/vellmora-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed for " << pattern;
  root = pattern;
}

scratch_directory::~scratch_directory() {
  // Tests may leave read-only directories behind; give them back their write bit so
  // that everything can go.
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(root, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    // The mode changes before increment() descends into the directory, which needs its read and
    // search bits. Both is_directory and chmod follow links, so without the symlink test a link
    // could change a directory outside root.
    if (it->is_directory(error) && !it->is_symlink(error)) chmod(it->path().c_str(), 0700);
  }
  std::filesystem::remove_all(root, error);
}

std::string scratch_directory::write_file(const std::string &name, const std::string &text) const {
  std::string full = file(name);
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out << text;
  return full;
}

std::string scratch_directory::read_file(const std::string &name) const {
  std::ifstream in(file(name), std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}
