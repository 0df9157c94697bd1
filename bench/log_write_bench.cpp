// What one log line costs on the way the program writes it (krel_log_line: the time
// stamp, the count of lines left out, and the write that never waits long for a
// reader), against the same bytes written with one plain writev to the same kind of
// target: a regular file, and a pipe that a thread drains (the terminal or a pager
// reading the program's standard output). Then the log against readers that fall
// behind: the lines left out of a burst into a real `cat`, and what a line costs while
// the reader has stopped (a stall), against the same line refused by a non-blocking
// writev.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "runtime/logfile.h"
#include "support/installed_program.h"
#include "support/run_program.h"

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

// Lines of the burst, as many as the client writes in a busy second at its top levels.
constexpr int burst_lines = 20000;

// A pipe of the size a shell gives, read by cat writing to a scratch file, as in
// `vellmora | cat`.
class cat_pipe {
 public:
  cat_pipe() : output(scratch_file()) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) abort();
    int out = open(output.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    const prepared_program cat({"cat"});
    child = fork();
    if (child == 0) exec_program(cat, ends[0], out);
    close(out);
    close(ends[0]);
    writer = ends[1];
  }
  ~cat_pipe() { unlink(output.c_str()); }
  int write_end() const { return writer; }
  // Closes the pipe, waits for cat -> the lines of the burst that reached its file.
  int lines_arrived() {
    close(writer);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    std::ifstream in(output);
    std::string line;
    int arrived = 0;
    while (std::getline(in, line))
      if (line.find(line_text) != std::string::npos) arrived++;
    return arrived;
  }

 private:
  std::string output;
  pid_t child = -1;
  int writer = -1;
};

// Lines left out of a burst into a reader that always reads; the time is the burst's.
void BM_burst_into_cat(benchmark::State &state) {
  int64_t left_out = 0;
  int bursts = 0;
  for (auto _ : state) {
    state.PauseTiming();
    cat_pipe pipe;
    open_log_on(pipe.write_end());
    state.ResumeTiming();
    for (int i = 0; i < burst_lines; i++) krel_log_line(line_text);
    state.PauseTiming();
    krel_global_logfile().close();
    left_out += burst_lines - pipe.lines_arrived();
    bursts++;
    state.ResumeTiming();
  }
  state.counters["left_out"] = benchmark::Counter((double)left_out / bursts);
}
BENCHMARK(BM_burst_into_cat)->Iterations(8)->Unit(benchmark::kMillisecond);

// A pipe of a shell's size that nobody reads, filled.
class stopped_pipe {
 public:
  stopped_pipe() {
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) abort();
    fill();
  }
  ~stopped_pipe() {
    close(ends[0]);
    close(ends[1]);
  }
  void fill() {
    char page[4096] = {};
    while (write(ends[1], page, sizeof page) > 0) {
    }
  }
  void empty() {
    char buffer[65536];
    while (read(ends[0], buffer, sizeof buffer) > 0) {
    }
  }
  int write_end() const { return ends[1]; }

 private:
  int ends[2];
};

// The same line refused by a full pipe: the floor of any line left out.
void BM_nonblocking_writev_refused(benchmark::State &state) {
  stopped_pipe pipe;
  char stamp[16];
  for (auto _ : state) {
    krel_log_timestamp(stamp);
    struct iovec pieces[] = {
        {stamp, 14}, {(void *)": ", 2}, {(void *)line_text, sizeof line_text - 1}, {(void *)"\n", 1}};
    benchmark::DoNotOptimize(writev(pipe.write_end(), pieces, 4));
  }
}
BENCHMARK(BM_nonblocking_writev_refused);

// A line while the reader has stopped, after the stall began (its one wait is the next
// benchmark's).
void BM_log_line_to_stopped_reader(benchmark::State &state) {
  stopped_pipe pipe;
  open_log_on(pipe.write_end());
  krel_log_line(line_text);
  for (auto _ : state) krel_log_line(line_text);
  krel_global_logfile().close();
}
BENCHMARK(BM_log_line_to_stopped_reader);

// 1,000 lines into a full pipe whose reader has stopped: a whole stall, its wait included.
void BM_stall_of_1000_lines(benchmark::State &state) {
  stopped_pipe pipe;
  open_log_on(pipe.write_end());
  for (auto _ : state) {
    state.PauseTiming();
    // The reader took everything and stopped again: a write goes through, then the
    // pipe is full anew.
    pipe.empty();
    krel_log_line(line_text);
    pipe.fill();
    state.ResumeTiming();
    for (int i = 0; i < 1000; i++) krel_log_line(line_text);
  }
  krel_global_logfile().close();
}
BENCHMARK(BM_stall_of_1000_lines)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
