#pragma once
// Runs an outside program (a test peer such as the openssl command) with an argument
// vector, no shell, and collects what it wrote.

#include <string>
#include <vector>

struct program_result {
  int status;          // exit status, or -1 when the program could not run or was killed
  std::string output;  // standard output and standard error, interleaved
};

// argv[0] is looked up as installed_program.h says; when it is not installed, the status
// is 127 and the output says so. Standard input is /dev/null unless input is given,
// which is then fed to it.
program_result run_program(const std::vector<std::string> &argv, const std::string &input = "");

struct prepared_program;

// In a freshly forked child: input_fd becomes standard input, output_fd standard output
// and error, then the program prepared before the fork runs (installed_program.h).
// Exits with 127, having written why, when it cannot run.
[[noreturn]] void exec_program(const prepared_program &prepared, int input_fd, int output_fd);
