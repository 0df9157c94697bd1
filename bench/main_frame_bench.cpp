// The main frame at work, as a player runs it (Release program, scratch HOME, the test
// server on an ephemeral port, the shared development key set) on the X server that
// DISPLAY names (scripts/bench runs it under xvfb-run):
//
// - an idle connected client: its CPU time over a minute of the demonstration world
//   with nothing typed (the 20 ms tick, the keep-alive and whatever the world sends);
// - a burst of 10 MB of coloured game text: from the moment the server starts sending
//   until the client has taken the last block and acted on the event sent after it
//   (its title changes), with the longest frame tick during the burst: the client logs
//   every tick longer than its 20 ms period with the time it ended on the monotonic
//   clock, which this process shares. The longest tick of the whole run (the TLS and
//   key handshake of the connection's start among them), which the client logs at its
//   exit, is shown beside it. Baseline in the same run: xterm showing the same 10 MB the
//   server's flood sends (cat of a file), timed until it is done.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/client_session.h"
#include "support/peer_program.h"
#include "support/run_program.h"
#include "support/shared_key_set.h"
#include "tools/test_server/flood_text.h"

// Last: the X headers define names (None, Bool) that other headers use.
#include "bench/x_top_level.h"
#include "support/x_window_manager.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr int64_t burst_bytes = 10 * 1024 * 1024;

// User and system CPU of the process, in seconds.
double cpu_seconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  size_t end_of_name = text.rfind(')');
  if (end_of_name == std::string::npos) return 0;
  // Fields after the name: state is field 3; utime and stime are fields 14 and 15.
  const char *at = text.c_str() + end_of_name + 2;
  unsigned long utime = 0, stime = 0;
  if (sscanf(at, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2) return 0;
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Waits at most 30 seconds for the process to end, then kills it.
void end_client(pid_t pid) {
  if (bench_ended_within(pid, std::chrono::seconds(30))) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// The program under measurement: the one built with the benchmark, or another build named by
// VELLMORA_BENCH_CLIENT (to compare two builds under the same load).
std::string client_program() {
  const char *other = std::getenv("VELLMORA_BENCH_CLIENT");
  return other && *other ? other : VELLMORA_CLIENT;
}

struct session {
  bool start(benchmark::State &state, const std::vector<std::string> &server_arguments) {
    display = XOpenDisplay(nullptr);
    if (!display) return state.SkipWithError("no X display (run under xvfb-run -a)"), false;
    keys = shared_key_set();
    if (keys.empty() || home.path.empty()) return state.SkipWithError("no key set or scratch home"), false;
    std::vector<std::string> argv = {VELLMORA_TEST_SERVER, "--keys", keys};
    argv.insert(argv.end(), server_arguments.begin(), server_arguments.end());
    argv.push_back("0");
    if (!server.start(argv)) return state.SkipWithError("no test server"), false;
    client = bench_start_client({"env", "HOME=" + home.path, "VELLMORA_KEY_DIR=" + keys, "VELLMORA_GAME_HOST=localhost",
                                 "VELLMORA_GAME_PORT=" + std::to_string(server.port()), client_program()},
                                home.path + "/client.log");
    if (client < 0) return state.SkipWithError("the client did not start"), false;
    return true;
  }
  // Closes the client's window and waits for its end -> the longest tick it logged, in
  // ms (-1 when none was logged).
  double finish(const char *title) {
    // A logged-in player is asked before the program ends: the close is asked again
    // until the server has ended the session and the program goes at once.
    // The window is found by its title once: the title changes when the session ends.
    Window window = bench_top_level_window(display, title);
    bool ended = false;
    for (int round = 0; round < 30 && !ended; round++) {
      if (window) x_request_close(display, window);
      ended = bench_ended_within(client, std::chrono::seconds(1));
    }
    if (!ended) end_client(client);
    client = -1;
    const double longest = bench_longest_tick_of_run(home.path + "/client.log");
    XCloseDisplay(display);
    display = nullptr;
    return longest;
  }
  // The ticks longer than the frame's period that ended between from and to (ms on the
  // monotonic clock) -> the longest in ms (0 when none), and their number into count.
  double long_ticks(int64_t from, int64_t to, int *count) const {
    return bench_long_ticks(home.path + "/client.log", from, to, count);
  }
  ~session() {
    if (client > 0) end_client(client);
  }

  Display *display = nullptr;
  std::string keys;
  bench_scratch_home home{"/tmp/vellmora-frame-bench-XXXXXX"};
  peer_program server;
  pid_t client = -1;
};

void BM_idle_connected_client_cpu(benchmark::State &state) {
  session s;
  if (!s.start(state, {})) return;
  if (!s.server.wait_for_output("RECV version")) return state.SkipWithError("the client did not connect");
  // Past the start-up work: the world's greeting is shown.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const auto period = std::chrono::seconds(state.range(0));
  double used = 0;
  for (auto _ : state) {
    double before = cpu_seconds(s.client);
    std::this_thread::sleep_for(period);
    used = cpu_seconds(s.client) - before;
    state.SetIterationTime(used);
  }
  state.counters["cpu_percent_of_a_core"] = 100.0 * used / static_cast<double>(period.count());
  s.finish("Localhost Test");
}
BENCHMARK(BM_idle_connected_client_cpu)->Arg(60)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_text_burst_client(benchmark::State &state) {
  bench_scratch_home files("/tmp/vellmora-frame-bench-XXXXXX");
  const std::string scenario = files.path + "/burst.txt";
  {
    std::ofstream out(scenario);
    out << "timeout 120\nexpect version\nflood " << burst_bytes
        << "\nsend kvp key=login kvalue=BurstDone\npause 1\nclose\n";
  }
  session s;
  if (!s.start(state, {"--scenario", scenario})) return;
  double seconds = 0;
  clock_type::time_point started, ended;
  for (auto _ : state) {
    if (!s.server.wait_for_output("RECV version")) return state.SkipWithError("the client did not connect");
    started = clock_type::now();
    if (!bench_wait_for_window(s.display, "Vellmora - Player BurstDone", std::chrono::seconds(120),
                               std::chrono::milliseconds(2))) {
      return state.SkipWithError("the burst did not end");
    }
    ended = clock_type::now();
    seconds = std::chrono::duration<double>(ended - started).count();
    state.SetIterationTime(seconds);
  }
  state.counters["MB_per_s"] = static_cast<double>(burst_bytes) / 1e6 / seconds;
  state.counters["longest_tick_whole_run_ms"] = s.finish("Vellmora - Player BurstDone");
  const auto ms = [](clock_type::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  };
  int count = 0;
  state.counters["longest_tick_ms"] = s.long_ticks(ms(started), ms(ended), &count);
  state.counters["ticks_over_20ms"] = count;
}
BENCHMARK(BM_text_burst_client)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The bytes of the server's flood, for xterm to show.
void write_flood_text(const std::string &path, int64_t bytes) {
  std::string text = flood_text(bytes);
  std::ofstream out(path, std::ios::binary);
  out.write(text.data(), (std::streamsize)text.size());
}

void BM_text_burst_xterm(benchmark::State &state) {
  bench_scratch_home files("/tmp/vellmora-frame-bench-XXXXXX");
  const std::string text = files.path + "/burst.ans";
  write_flood_text(text, burst_bytes);
  for (auto _ : state) {
    auto started = clock_type::now();
    program_result shown = run_program({"xterm", "-T", "burst baseline", "-e", "cat", text});
    if (shown.status != 0) return state.SkipWithError("xterm did not run");
    state.SetIterationTime(std::chrono::duration<double>(clock_type::now() - started).count());
  }
}
BENCHMARK(BM_text_burst_xterm)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
