// Every planned end of the process flushes standard output itself and leaves without
// the exit-time clean-up, which would run under worker threads that are never joined.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/logfile.h"
#include "runtime/process_exit.h"
#include "support/child_process.h"
#include "support/scratch_directory.h"

namespace {

// Stands for the static destructors: the C library runs both at exit, in one list.
void exit_time_cleanup() {
  krel_log_write("[exit-time clean-up ran]\n");
}

struct exit_case {
  const char *name;
  void (*leave)();
  int status;
};

const exit_case exit_cases[] = {
    {"normal_end", [] { krel_exit_process(0); }, 0},
    {"failed_boot", [] { krel_exit_process(1); }, 1},
    {"fatal_exit", [] { krel_fatal_exit(0); }, 1},
    {"fatal_exit_with_backtrace", [] { krel_fatal_exit(1); }, 1},
};

class process_exit : public testing::TestWithParam<exit_case> {};

TEST_P(process_exit, flushes_output_and_skips_exit_time_cleanup) {
  static void (*leave)();
  static std::string output_path;
  leave = GetParam().leave;
  scratch_directory scratch;
  output_path = scratch.file("stdout");
  child_outcome outcome = run_in_child([] {
    int fd = open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDOUT_FILENO);
    close(fd);
    atexit(exit_time_cleanup);
    // Fully buffered (standard output is a file): only an explicit flush writes it.
    printf("unfinished line");
    leave();
  });
  EXPECT_EQ(outcome.exit_status, GetParam().status);
  EXPECT_EQ(scratch.read_file("stdout"), "unfinished line");
  EXPECT_EQ(outcome.log.find("[exit-time clean-up ran]"), std::string::npos) << outcome.log;
}

INSTANTIATE_TEST_SUITE_P(ways, process_exit, testing::ValuesIn(exit_cases),
                         [](const testing::TestParamInfo<exit_case> &info) { return info.param.name; });

}  // namespace
