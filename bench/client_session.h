#pragma once
// Shared pieces of the benchmarks that run the client as a program, or boot its frame in
// their own process: a scratch home, the client started with its log in a file, its
// memory and long ticks read back, and a virtual X server when none is named.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// A scratch directory made from the pattern (ending in XXXXXX), removed with its contents
// at the end; path is empty when none could be made.
struct bench_scratch_home {
  explicit bench_scratch_home(const char *pattern);
  ~bench_scratch_home();
  bench_scratch_home(const bench_scratch_home &) = delete;
  bench_scratch_home &operator=(const bench_scratch_home &) = delete;
  std::string path;
};

// Starts the program with its output in a log file: at the default debug level the client
// logs much of its text, far more than a pipe holds, and a full pipe would stop it. The
// environment's "NAME=VALUE" entries are added to the program's own.
pid_t bench_start_client(const std::vector<std::string> &argv, const std::string &log_path,
                         const std::vector<std::string> &environment = {});

// Whether the program ended within the time (it is reaped then).
bool bench_ended_within(pid_t pid, std::chrono::milliseconds time);

// A memory figure of the process in bytes, from /proc: field is "VmRSS:" or "VmHWM:".
int64_t bench_memory_field(pid_t pid, const char *field);

// The ticks longer than the frame's period that the client logged and that ended between
// from and to (ms on the monotonic clock) -> the longest in ms (0 when none), and their
// number into count.
double bench_long_ticks(const std::string &log_path, int64_t from, int64_t to, int *count);

// The longest tick of the whole run, which the client logs at its exit, in ms (-1 when
// the log has none).
double bench_longest_tick_of_run(const std::string &log_path);

// Without a display: runs the same program again under a virtual X server (returns only
// when DISPLAY names one).
void bench_run_under_xvfb_when_needed(const char *program, int argc, char **argv);
