// What one log line costs on the way the program writes it (krel_log_line: the time
// stamp, the count of lines left out, and the write that never waits for a reader),
// against the same bytes written with one plain writev to the same kind of target: a
// regular file, and a pipe that a thread drains (the terminal or a pager reading the
// program's standard output).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "runtime/logfile.h"

namespace {

const char line_text[] = "krel_mw::tick() - a line of the size the client writes at its debug levels, 80 bytes";

// A pipe whose reader keeps it drained, so that writes are measured, not waits.
class drained_pipe {
 public:
  drained_pipe() {
    if (pipe2(ends, O_CLOEXEC) != 0) abort();
    reader = std::thread([this] {
      char buffer[65536];
      while (read(ends[0], buffer, sizeof buffer) > 0) {
      }
    });
  }
  ~drained_pipe() {
    close(ends[1]);
    reader.join();
    close(ends[0]);
  }
  int write_end() const { return ends[1]; }

 private:
  int ends[2];
  std::thread reader;
};

std::string scratch_file() {
  char name[] = "/tmp/vellmora_log_bench_XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) abort();
  close(fd);
  return name;
}

// The log on the program's standard output, with fd in its place, as a shell's
// redirection or pipe would give it.
void open_log_on(int fd) {
  int saved = dup(STDOUT_FILENO);
  dup2(fd, STDOUT_FILENO);
  krel_logfile &log = krel_global_logfile();
  log.warn = 0;
  log.open(nullptr);
  dup2(saved, STDOUT_FILENO);
  close(saved);
}

void plain_writes(benchmark::State &state, int fd) {
  char stamp[16];
  for (auto _ : state) {
    krel_log_timestamp(stamp);
    struct iovec pieces[] = {
        {stamp, 14}, {(void *)": ", 2}, {(void *)line_text, sizeof line_text - 1}, {(void *)"\n", 1}};
    benchmark::DoNotOptimize(writev(fd, pieces, 4));
  }
}

void BM_plain_writev_to_file(benchmark::State &state) {
  const std::string path = scratch_file();
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  plain_writes(state, fd);
  close(fd);
  unlink(path.c_str());
}
BENCHMARK(BM_plain_writev_to_file);

void BM_log_line_to_file(benchmark::State &state) {
  const std::string path = scratch_file();
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  open_log_on(fd);
  close(fd);
  for (auto _ : state) krel_log_line(line_text);
  krel_global_logfile().close();
  unlink(path.c_str());
}
BENCHMARK(BM_log_line_to_file);

void BM_plain_writev_to_drained_pipe(benchmark::State &state) {
  drained_pipe pipe;
  plain_writes(state, pipe.write_end());
}
BENCHMARK(BM_plain_writev_to_drained_pipe);

void BM_log_line_to_drained_pipe(benchmark::State &state) {
  drained_pipe pipe;
  open_log_on(pipe.write_end());
  for (auto _ : state) krel_log_line(line_text);
  krel_global_logfile().close();
}
BENCHMARK(BM_log_line_to_drained_pipe);

}  // namespace

BENCHMARK_MAIN();
