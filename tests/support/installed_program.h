#pragma once
// Where an outside program that a test starts (a peer such as nginx or openssl, a tool
// such as xdotool or pactl) is installed. A name is looked up on PATH and then in the
// directories of the system's administration programs (/usr/local/sbin, /usr/sbin,
// /sbin): Debian installs some programs that any user may run there (nginx), and an
// ordinary user's PATH (/usr/local/bin:/usr/bin:/bin) leaves them out. A program that
// is nowhere fails its test at once with a line that names it, never by a wait for a
// peer that never started.

#include <string>
#include <vector>

// The directories looked in after PATH.
constexpr const char *administration_directories[] = {"/usr/local/sbin", "/usr/sbin", "/sbin"};

// The path of the program name: name itself when it holds a slash, else the first
// executable file of that name on PATH or in administration_directories; "" when there
// is none.
std::string installed_program(const std::string &name);

// Why name cannot run: "NAME is not installed (not on PATH ..., nor in /usr/local/sbin,
// /usr/sbin or /sbin)", or for a path, that it is not an executable file.
std::string not_installed(const std::string &name);

// An argument vector made ready to run, before a fork: the program found as
// installed_program finds it, and every line the child may write. A child forked from a
// program with threads may only make calls that take no lock another thread could have
// held at the fork (no allocation: a thread of the program under test may have been in
// the allocator), so the child runs it with exec_prepared, which allocates nothing.
struct prepared_program {
  explicit prepared_program(const std::vector<std::string> &argv);
  prepared_program(const prepared_program &) = delete;
  prepared_program &operator=(const prepared_program &) = delete;

  std::vector<std::string> words;
  std::vector<char *> pointers;
  // "" when it cannot run; failure then says why.
  std::string program;
  std::string failure;
};

// In a freshly forked child: runs the program. When it cannot, writes why to standard
// error and exits with 127.
[[noreturn]] void exec_prepared(const prepared_program &prepared);
