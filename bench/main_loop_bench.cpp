// One idle main-loop iteration with 1 and with 100 idle connected sockets, beside
// the bare poll calls over the same descriptors (one poll for reading, and the pair
// of polls an iteration makes); the read step in which 10,000 sockets reach their
// close time together, beside deleting as many plain objects; and the whole cost of
// an idle booted runtime that the client ticks every 20 ms, as the process's own CPU
// time over 10 seconds.

#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>
#include <vector>

#include "net/main_loop.h"
#include "net/server_socket.h"
#include "runtime/loop_clock.h"
#include "runtime/loop_stats.h"
#include "runtime/report.h"

namespace {

// A connected socket with nothing to read and nothing to write.
class idle_socket : public krel_server_socket {
 public:
  idle_socket() : krel_server_socket(krel_socket_type_writeable) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0) {
      socket.fd = ends[0];
      peer = ends[1];
    }
  }
  ~idle_socket() override {
    if (peer >= 0) close(peer);
  }
  const char *get_name() override { return "idle"; }
  const char *get_type_name() override { return "bench"; }
  void read_fd() override {}
  int32_t get_connection_state() override { return KREL_SOCKET_CONNECTED; }

  int peer = -1;
};

void open_idle_sockets(int count) {
  for (int i = 0; i < count; i++) new idle_socket;
}

std::vector<struct pollfd> descriptors_of_list(short events) {
  std::vector<struct pollfd> entries;
  for (krel_server_socket *socket = krel_socket_list; socket; socket = socket->next) {
    entries.push_back({socket->socket.fd, events, 0});
  }
  return entries;
}

// The loop's clock as the boot leaves it, so that the first iteration sees no skip.
void prepare_loop() {
  krel_update_time();
  krel_last_second = krel_loop_seconds;
  krel_loop_stats_reset();
}

void BM_idle_iteration(benchmark::State &state) {
  prepare_loop();
  open_idle_sockets((int)state.range(0));
  for (auto _ : state) krel_main_loop_iteration();
  close_all_sockets();
}
BENCHMARK(BM_idle_iteration)->Arg(1)->Arg(100);

void BM_bare_poll(benchmark::State &state) {
  open_idle_sockets((int)state.range(0));
  std::vector<struct pollfd> entries = descriptors_of_list(POLLIN | POLLPRI);
  for (auto _ : state) benchmark::DoNotOptimize(poll(entries.data(), entries.size(), 0));
  close_all_sockets();
}
BENCHMARK(BM_bare_poll)->Arg(1)->Arg(100);

void BM_bare_poll_read_and_write(benchmark::State &state) {
  open_idle_sockets((int)state.range(0));
  std::vector<struct pollfd> readable = descriptors_of_list(POLLIN | POLLPRI);
  std::vector<struct pollfd> writable = descriptors_of_list(POLLOUT | POLLPRI);
  for (auto _ : state) {
    benchmark::DoNotOptimize(poll(readable.data(), readable.size(), 0));
    benchmark::DoNotOptimize(poll(writable.data(), writable.size(), 0));
  }
  close_all_sockets();
}
BENCHMARK(BM_bare_poll_read_and_write)->Arg(1)->Arg(100);

// A socket without a descriptor whose close time has come.
class closing_socket : public krel_server_socket {
 public:
  closing_socket() : krel_server_socket(krel_socket_type_writeable) { close_time = krel_loop_monotonic_seconds; }
  const char *get_name() override { return "closing"; }
  const char *get_type_name() override { return "bench"; }
  void read_fd() override {}
};

// The read step that destroys them all; the list code's steps per socket are
// reported beside the time.
void BM_read_step_closing_sockets(benchmark::State &state) {
  prepare_loop();
  int count = (int)state.range(0);
  uint64_t steps = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < count; i++) new closing_socket;
    uint64_t steps_before = krel_socket_list_steps;
    state.ResumeTiming();
    read_sockets();
    steps += krel_socket_list_steps - steps_before;
  }
  state.counters["list_steps_per_socket"] = (double)steps / ((double)state.iterations() * count);
}
BENCHMARK(BM_read_step_closing_sockets)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Baseline: making and deleting as many objects of the same size outside the list.
void BM_delete_plain_objects(benchmark::State &state) {
  int count = (int)state.range(0);
  std::vector<char *> objects((size_t)count);
  for (auto _ : state) {
    state.PauseTiming();
    for (char *&object : objects) object = new char[sizeof(closing_socket)];
    state.ResumeTiming();
    for (char *object : objects) delete[] object;
  }
}
BENCHMARK(BM_delete_plain_objects)->Arg(10000)->Unit(benchmark::kMicrosecond);

double cpu_seconds() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double monotonic_seconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

// The client's timer: one iteration every 20 ms for 10 seconds, with one idle game
// connection, the watchdog's alarm running. The figure is CPU time per wall time,
// in per cent of one core.
void BM_booted_runtime_ticking_every_20ms(benchmark::State &state) {
  constexpr int ticks = 500;
  constexpr long tick_nanoseconds = 20 * 1000 * 1000;
  krel_debug_level = 0;
  if (!krel_main_boot(0, nullptr)) {
    state.SkipWithError("boot failed");
    return;
  }
  open_idle_sockets(1);
  for (auto _ : state) {
    double cpu_start = cpu_seconds();
    double wall_start = monotonic_seconds();
    struct timespec due;
    clock_gettime(CLOCK_MONOTONIC, &due);
    for (int i = 0; i < ticks; i++) {
      krel_main_loop_iteration();
      due.tv_nsec += tick_nanoseconds;
      if (due.tv_nsec >= 1000000000) {
        due.tv_nsec -= 1000000000;
        due.tv_sec++;
      }
      while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) != 0) {
      }
    }
    double wall = monotonic_seconds() - wall_start;
    double cpu = cpu_seconds() - cpu_start;
    state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
    state.counters["cpu_us_per_tick"] = 1e6 * cpu / ticks;
    state.counters["wall_seconds"] = wall;
  }
  // The benchmark program goes on without iterations: the watchdog must stop.
  alarm(0);
  close_all_sockets();
  krel_debug_level = 3;
}
BENCHMARK(BM_booted_runtime_ticking_every_20ms)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
