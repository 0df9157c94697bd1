#pragma once
// A fresh directory under the system's temporary directory for one test, removed with
// everything in it when the scope ends.

#include <string>

// The directory where tests make what they need for a while: TMPDIR when set, else
// /tmp. The scripts that run the tests give each run one of its own, which goes with
// everything in it when the run ends, however it ends.
std::string temporary_directory();

class scratch_directory {
 public:
  scratch_directory();
  ~scratch_directory();
  scratch_directory(const scratch_directory &) = delete;
  scratch_directory &operator=(const scratch_directory &) = delete;

  // The directory's absolute path (no trailing slash).
  const std::string &path() const { return root; }
  // path() + "/" + name.
  std::string file(const std::string &name) const { return root + "/" + name; }
  // Writes text to the file name (replacing it) and returns its full path.
  std::string write_file(const std::string &name, const std::string &text) const;
  // The whole content of the file name, or "" when it cannot be read.
  std::string read_file(const std::string &name) const;

 private:
  std::string root;
};
