/*
 * Finds programs the way a shell would, with some extra directories, and splits running one into
 * two stages around a fork. prepared_program does the look-up and builds the strings in the
 * parent; exec_prepared then works in the child from those finished buffers, so the object must be
 * made before the fork.
 */
#include "support/installed_program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

bool executable_file(const std::string &path) {
  struct stat status;
  // Directories also pass the X_OK test, hence the check for a regular file.
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string search_path() {
  const char *path = getenv("PATH");
  // As execvp does when PATH is unset.
  return path ? path : "/bin:/usr/bin";
}

}  // namespace

std::string installed_program(const std::string &name) {
  if (name.empty()) return "";
  if (name.find('/') != std::string::npos) return executable_file(name) ? name : "";
  const std::string path = search_path();
  size_t begin = 0;
  for (;;) {
    // For PATH "/bin::/usr", begin 0 and end 4 give "/bin", begin 5 and end 5 give ".", and begin
    // 6 with no further colon gives "/usr" and ends the loop. A trailing colon leaves begin at
    // path.size(), which also means ".".
    const size_t end = path.find(':', begin);
    // An empty entry is the working directory.
    const std::string directory = end == begin || begin == path.size()
                                      ? std::string(".")
                                      : path.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    if (executable_file(directory + "/" + name)) return directory + "/" + name;
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  for (const char *directory : administration_directories) {
    if (executable_file(std::string(directory) + "/" + name)) return std::string(directory) + "/" + name;
  }
  return "";
}

std::string not_installed(const std::string &name) {
  if (name.find('/') != std::string::npos) return name + " is not an executable file";
  return name + " is not installed (not on PATH " + search_path() + ", nor in /usr/local/sbin, /usr/sbin or /sbin)";
}

prepared_program::prepared_program(const std::vector<std::string> &argv) : words(argv) {
  // The pointers lead into the strings of words, so words must not change from here on. The null
  // added below ends the vector as execv requires.
  for (std::string &word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  program = words.empty() ? "" : installed_program(words[0]);
  if (!program.empty()) {
    // What a failing exec writes before the system's reason.
    failure = "cannot run " + program + ": ";
  } else {
    failure = (words.empty() ? std::string("no program to run") : not_installed(words[0])) + "\n";
  }
}

void exec_prepared(const prepared_program &prepared) {
  // execv returns only when it fails, so whatever follows is the error path.
  if (!prepared.program.empty()) execv(prepared.program.c_str(), prepared.pointers.data());
  ssize_t ignored = write(2, prepared.failure.data(), prepared.failure.size());
  if (!prepared.program.empty()) {
    // The reason's text is static, so it is fetched without a lock or an allocation.
    const char *reason = strerrordesc_np(errno);
    if (reason) ignored = write(2, reason, strlen(reason));
    ignored = write(2, "\n", 1);
  }
  (void)ignored;
  // _exit skips the atexit handlers and the stdio flush, which belong to the parent and would
  // otherwise run a second time in the child.
  _exit(127);
}
