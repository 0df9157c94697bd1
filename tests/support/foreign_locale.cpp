/*
 * Builds a locale at most once per process: a scratch directory is made, localedef fills it as a
 * child process, and setlocale then tells whether the result loads. The outcome is kept, so a
 * failed build is not tried again. LOCPATH stays set afterwards, which is how
 * scoped_process_locale finds the locale by its bare name.
 */
#include "foreign_locale.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include "support/installed_program.h"
#include "support/scratch_directory.h"

extern char **environ;

namespace {

const char locale_name[] = "de_DE.UTF-8";
std::string locale_directory;

void remove_locale_directory() {
  // The error_code overload keeps a failed removal from throwing while the process exits.
  std::error_code ignored;
  std::filesystem::remove_all(locale_directory, ignored);
}

bool run_localedef(const std::string &target) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const char *argv[] = {"localedef", "-i", "de_DE", "-f", "UTF-8", target.c_str(), nullptr};
  const std::string program = installed_program("localedef");
  pid_t pid;
  // posix_spawn returns an error number instead of setting errno. An empty program skips the
  // spawn, and the return below then keeps waitpid from reading an unset pid.
  int failed =
      program.empty() || posix_spawn(&pid, program.c_str(), &actions, nullptr, const_cast<char **>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed) return false;
  int status;
  // localedef exits non-zero on mere warnings; whether the locale loads decides.
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status);
}

bool build_locale() {
  std::string pattern = temporary_directory() + "/vellmora-locale-XXXXXX";
  // mkdtemp replaces the six X in place, so pattern holds the real name afterwards.
  if (!mkdtemp(pattern.data())) return false;
  locale_directory = pattern;
  // Registered before localedef runs, so a failed build is removed at exit too.
  atexit(remove_locale_directory);
  if (!run_localedef(locale_directory + "/" + locale_name)) return false;
  setenv("LOCPATH", locale_directory.c_str(), 1);
  // Probed with setlocale: newlocale leaks its search path when LOCPATH is set.
  bool loads = setlocale(LC_ALL, locale_name) != nullptr;
  setlocale(LC_ALL, "C");
  return loads;
}

}  // namespace

const char *foreign_locale() {
  static std::once_flag once;
  static bool available = false;
  // Threads that arrive during the build wait here until the result is set.
  std::call_once(once, [] { available = build_locale(); });
  return available ? locale_name : nullptr;
}

scoped_process_locale::scoped_process_locale(const char *name) {
  setlocale(LC_ALL, name);
}

scoped_process_locale::~scoped_process_locale() {
  setlocale(LC_ALL, "C");
}
