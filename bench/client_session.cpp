/*
 * Starts client programs for the benchmarks and reads their figures from outside. A benchmark
 * makes a scratch home, passes it in the environment of the forked client, then reads memory from
 * /proc and tick lengths from the log that takes the client's output. The pid returned at the
 * start is the caller's to wait for.
 */
#include "bench/client_session.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "support/run_program.h"
#include "support/sound_client_runtime.h"

// The clients a benchmark starts keep their sound-client runtime files in one folder of
// the benchmark's, removed at its end, as the tests' do, not in a new folder of the
// system's temporary directory each.
static const bool sound_clients_runtime_given = (give_sound_clients_a_private_runtime(), true);

bench_scratch_home::bench_scratch_home(const char *pattern) {
  // mkdtemp writes the chosen name over the X's, so it needs a copy it can change; on failure path
  // stays empty and the destructor removes nothing.
  std::string name = pattern;
  if (mkdtemp(name.data())) path = name;
}

bench_scratch_home::~bench_scratch_home() {
  if (!path.empty()) run_program({"rm", "-rf", path});
}

pid_t bench_start_client(const std::vector<std::string> &argv, const std::string &log_path,
                         const std::vector<std::string> &environment) {
  pid_t pid = fork();
  if (pid == 0) {
    // putenv keeps the pointer itself, so each string is duplicated and left to live until exec
    // replaces the process.
    for (const std::string &variable : environment) putenv(strdup(variable.c_str()));
    int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, STDIN_FILENO);
    dup2(log, STDOUT_FILENO);
    dup2(log, STDERR_FILENO);
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

// True also means the child has been reaped, so its pid must not be waited for or signalled again.
bool bench_ended_within(pid_t pid, std::chrono::milliseconds time) {
  auto deadline = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

int64_t bench_memory_field(pid_t pid, const char *field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The field is given with its colon and must start the line; "VmRSS:" on a line with 2048 kB
    // gives 2097152 bytes.
    if (line.rfind(field, 0) == 0) return atoll(line.c_str() + strlen(field) + 1) * 1024;
  }
  return 0;
}

double bench_long_ticks(const std::string &log_path, int64_t from, int64_t to, int *count) {
  std::ifstream log(log_path, std::ios::binary);
  const std::string mark = "krel_mw::tick - long tick ";
  std::string line;
  double longest = 0;
  *count = 0;
  while (std::getline(log, line)) {
    size_t at = line.find(mark);
    if (at == std::string::npos) continue;
    long long length_us = 0, ended_ms = 0;
    if (sscanf(line.c_str() + at + mark.size(), "%lld us, ended at %lld ms.", &length_us, &ended_ms) != 2) continue;
    // Both ends of the range count: with 800 to 900, a tick of 12500 us ended at 900 ms is counted
    // and gives 12.5.
    if (ended_ms < from || ended_ms > to) continue;
    ++*count;
    longest = std::max(longest, static_cast<double>(length_us) / 1000.0);
  }
  return longest;
}

double bench_longest_tick_of_run(const std::string &log_path) {
  // The line is near the end of a log that may be hundreds of MB long.
  std::ifstream log(log_path, std::ios::binary | std::ios::ate);
  std::streamoff size = log.tellg();
  if (size <= 0) return -1;
  std::streamoff tail = std::min<std::streamoff>(size, 1 << 20);
  std::string end(static_cast<size_t>(tail), '\0');
  log.seekg(size - tail);
  log.read(end.data(), tail);
  size_t at = end.rfind("longest tick ");
  // The last match wins, and 13 is the length of the searched text; -1 stands for no figure.
  return at == std::string::npos ? -1 : atof(end.c_str() + at + 13) / 1000.0;
}

void bench_run_under_xvfb_when_needed(const char *program, int argc, char **argv) {
  const char *display = getenv("DISPLAY");
  // Under xvfb-run the program starts again from main with DISPLAY set, and returns here instead
  // of looping.
  if (display && *display) return;
  std::vector<char *> args = {const_cast<char *>("xvfb-run"), const_cast<char *>("-a"), const_cast<char *>("-s"),
                              const_cast<char *>("-screen 0 1280x1024x24")};
  for (int i = 0; i < argc; i++) args.push_back(argv[i]);
  args.push_back(nullptr);
  execvp(args[0], args.data());
  fprintf(stderr, "%s: no display and no xvfb-run\n", program);
  _exit(1);
}
