// Every planned end of the process flushes standard output itself and leaves without
// the exit-time clean-up, which would run under worker threads that are never joined;
// and the flush never waits for a reader: not for standard output on a pipe nobody
// reads, not for a stream a worker thread holds while its reader does not read.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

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

// A pipe whose reader (left open) never reads, filled -> its writing end.
int full_pipe() {
  int ends[2];
  if (pipe(ends) != 0) return -1;
  fcntl(ends[1], F_SETFL, O_NONBLOCK);
  const char block[512] = {};
  while (write(ends[1], block, sizeof block) > 0) {
  }
  while (write(ends[1], block, 1) > 0) {
  }
  fcntl(ends[1], F_SETFL, 0);
  return ends[1];
}

struct unread_case {
  const char *name;
  void (*prepare)();
};

const unread_case unread_cases[] = {
    {"standard_output_on_a_pipe_nobody_reads",
     [] {
       dup2(full_pipe(), STDOUT_FILENO);
       printf("unfinished line");
     }},
    // The sound output's thread once wrote its file so: held in its flush with the
    // stream's lock taken.
    {"a_worker_stream_held_by_its_reader",
     [] {
       FILE *stream = fdopen(full_pipe(), "w");
       std::thread([stream] {
         fputs("more than the pipe takes", stream);
         fflush(stream);
       }).detach();
       std::this_thread::sleep_for(std::chrono::milliseconds(200));
     }},
};

class process_exit_unread : public testing::TestWithParam<unread_case> {};

TEST_P(process_exit_unread, ends_without_waiting_for_the_reader) {
  static void (*prepare)();
  prepare = GetParam().prepare;
  child_outcome outcome = run_in_child([] {
    // A flush that waits ends the child here instead.
    alarm(20);
    prepare();
    krel_exit_process(0);
  });
  EXPECT_EQ(outcome.signal_number, 0);
  EXPECT_EQ(outcome.exit_status, 0) << outcome.log;
}

INSTANTIATE_TEST_SUITE_P(readers, process_exit_unread, testing::ValuesIn(unread_cases),
                         [](const testing::TestParamInfo<unread_case> &info) { return info.param.name; });

}  // namespace
