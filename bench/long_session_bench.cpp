// A long session through the whole program: the Release client (`vellmora`, scratch
// HOME, the shared development key set) against the test server program, on the X
// server that DISPLAY names (without one the benchmark runs itself under xvfb-run).
// The server plays a scenario written here: after the log-in it waits for the line
// "go", then sends SIZE of mixed traffic at full speed in rounds of 8 MiB: coloured game
// text (the scenario's flood), then a map, every panel (bars, experience, enemy, icons,
// sky, group, F-keys, hints, terrain colours), a pop-up window with text diverted into
// it, a channel message and a log-in (two character names in turn). Then it logs in as
// "SessionEnd" and waits for the lines "cleared" and "measured".
//
// The benchmark types "//clear" into the client's command line (xdotool, real key
// events), then "cleared", and reads the client's resident memory (/proc):
// - before the traffic, settled: once the frame has been at rest (no input) for more
//   than two seconds, when it gives back what only a paint needs, and the figure has
//   stopped changing;
// - at its peak (VmHWM) and at the end of the traffic;
// - after the clear, settled the same way (the connection stays open until then: the
//   server waits for the line "measured");
// each as bytes per byte of text received beyond the figure before the traffic. The
// longest tick is the longest the client logged (it logs every tick over its 20 ms
// period with its end on the monotonic clock, and the longest of the run at its exit):
// during the traffic, and over the whole run.
//
//   long_session_bench [--mib N]     N MiB of traffic (default 64; 1024 for the figures)

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include "tools/test_server/demo_world.h"
#include "tools/test_server/scenario.h"

// Last: the X headers define names (None, Bool) that other headers use.
#include "bench/x_top_level.h"
#include "support/x_window_manager.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr int64_t round_bytes = 8ll << 20;
constexpr auto poll_time = std::chrono::milliseconds(5);
int64_t traffic_bytes = 64ll << 20;

// The text of one scenario line, quoted with the grammar's escapes.
std::string quoted(const std::string &bytes) {
  std::string text(1, '"');
  text += scenario_escape(bytes);
  text += '"';
  return text;
}

struct scenario_text {
  std::string lines;
  int64_t text_bytes = 0;  // game text sent after "go"

  void text(const std::string &bytes) {
    lines += "text " + quoted(bytes) + "\n";
    text_bytes += (int64_t)bytes.size();
  }
  void send(const std::string &rest) { lines += "send " + rest + "\n"; }
};

// One round's messages beyond its text.
void round_messages(scenario_text *s, int64_t round) {
  const std::string r = std::to_string(round);
  const std::string popup = "notes" + std::to_string(round % 4);
  s->text(";smap;" + demo_map_text(demo_start_room(), round & 1 ? '@' : 'A') + ";emap;");
  s->send("hpbar hp=" + std::to_string(400 + round % 100) + " hp_max=500 mana=130 mana_max=300 move=240 move_max=240");
  s->send("xp2l progress=850,750,650,550,450,350,250," + std::to_string(round % 150));
  s->send("enemyhp enemy_name=\"a grey wolf\" health_percent=" + std::to_string(round % 101));
  s->send("iconbar icon1=" + std::to_string(round & 1) + " icon3=1 icon5=1");
  s->send("skystate outdoors=1 sky_visible=1 time_of_day=" + std::to_string(round % 1440) +
          " printed_time_of_day_string=" + quoted(std::to_string(round % 24) + ":30"));
  s->text(";sgroup;" + std::to_string(300 + round % 200) +
          " 500 130 300 240 240 Bench\n280 350 90 90 200 220 Aldric\n35 180 0 0 60 200 Mirelle\n;egroup;");
  s->send("fkey button_number=" + std::to_string(1 + round % 8) + " display_string=F action_string=\"cast fireball\"");
  s->send("hint button_number=" + std::to_string(1 + round % 3) +
          " display_string=\"Kill wolf\" action_string=\"kill wolf\"");
  s->send(
      "room_terrain_metadata base_colors=2105376,4210752 extra_colors=0,0 shade_colors=1052688,2105376 "
      "highlight_colors=15790320,15790321");
  s->send("popup_window_create name=" + popup + " display_name=Notes columns=40 rows=10 command=look");
  s->text(";sdivert;" + popup + ";edivert;A note in the window, round " + r + ".\r\n;tundivert;");
  s->send("channelsend channel_name=gossip sent_message=" + quoted("~GBob gossips '~Yround " + r + "~G'"));
  s->send(std::string("kvp key=login kvalue=") + (round & 1 ? "Mirelle" : "Aldric"));
}

scenario_text make_scenario(int64_t bytes) {
  scenario_text s;
  s.lines = "timeout 600\nexpect version\nsend kvp key=login kvalue=Start\nexpect line go within 600\n";
  for (int64_t round = 0, left = bytes; left > 0; round++) {
    const int64_t flood = std::min(left, round_bytes);
    s.lines += "flood " + std::to_string(flood) + "\n";
    s.text_bytes += flood;
    left -= flood;
    round_messages(&s, round);
  }
  s.lines +=
      "send kvp key=login kvalue=SessionEnd\nexpect line cleared within 600\nexpect line measured within 600\n"
      "pause 1\nclose\n";
  return s;
}

// Real key events to the window: the line, then Return.
bool type_line(Window window, const std::string &line) {
  return run_program({"xdotool", "windowfocus", "--sync", std::to_string(window)}).status == 0 &&
         run_program({"xdotool", "type", "--delay", "20", line}).status == 0 &&
         run_program({"xdotool", "key", "Return"}).status == 0;
}

// The frame gives back its background and shared segments at the third resting tick,
// which comes 2.2 to 3.2 s after the last input (krel_mw::release_after_resting_seconds);
// the resident figure is read once that has passed and the readings taken since have
// stayed within the noise for two seconds, or after the bounded wait.
constexpr auto rest_time = std::chrono::milliseconds(3500);
constexpr auto steady_time = std::chrono::seconds(2);
constexpr auto settle_reading = std::chrono::milliseconds(250);
constexpr auto settle_limit = std::chrono::seconds(30);
constexpr int64_t settle_noise_bytes = 512 << 10;

struct settled_reading {
  int64_t resident = 0;
  double waited_s = 0;  // from the last input
  bool settled = false;
};

settled_reading read_settled(pid_t client, clock_type::time_point last_input) {
  std::vector<int64_t> readings;
  const size_t steady_count = (size_t)(steady_time / settle_reading);
  settled_reading out;
  for (;;) {
    const auto now = clock_type::now();
    out.resident = bench_memory_field(client, "VmRSS:");
    out.waited_s = std::chrono::duration<double>(now - last_input).count();
    if (now - last_input >= rest_time) readings.push_back(out.resident);
    if (readings.size() > steady_count) {
      const auto [low, high] = std::minmax_element(readings.end() - (long)steady_count - 1, readings.end());
      if (*high - *low <= std::max(settle_noise_bytes, *high / 200)) {
        out.settled = true;
        return out;
      }
    }
    if (now - last_input >= settle_limit) return out;
    std::this_thread::sleep_for(settle_reading);
  }
}

int64_t monotonic_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now().time_since_epoch()).count();
}

void BM_long_session(benchmark::State &state) {
  bench_scratch_home home("/tmp/vellmora-long-session-XXXXXX");
  const std::string keys = shared_key_set();
  Display *display = XOpenDisplay(nullptr);
  if (!display) return state.SkipWithError("no X display");
  if (keys.empty() || home.path.empty()) return state.SkipWithError("no key set or scratch home");
  const scenario_text script = make_scenario(traffic_bytes);
  const std::string scenario_path = home.path + "/session.txt";
  std::ofstream(scenario_path) << script.lines;
  peer_program server;
  if (!server.start({VELLMORA_TEST_SERVER, "--keys", keys, "--scenario", scenario_path, "0"})) {
    return state.SkipWithError(("no test server: " + server.output()).c_str());
  }
  const std::string log_path = home.path + "/client.log";
  pid_t client =
      bench_start_client({"env", "HOME=" + home.path, "VELLMORA_KEY_DIR=" + keys, "VELLMORA_GAME_HOST=localhost",
                          "VELLMORA_GAME_PORT=" + std::to_string(server.port()), VELLMORA_CLIENT},
                         log_path);
  int64_t before = 0, peak = 0, at_end = 0, after_clear = 0;
  settled_reading before_reading, after_reading;
  int64_t started_ms = 0, ended_ms = 0;
  double seconds = 0;
  for (auto _ : state) {
    Window window = bench_wait_for_window(display, "Vellmora - Player Start", std::chrono::seconds(120), poll_time);
    if (!window) return state.SkipWithError("the client did not log in");
    before_reading = read_settled(client, clock_type::now());
    before = before_reading.resident;
    if (!type_line(window, "go")) return state.SkipWithError("xdotool failed");
    if (!server.wait_for_output("RECV line \"go")) return state.SkipWithError("the server did not see go");
    const auto started = clock_type::now();
    started_ms = monotonic_ms();
    window = bench_wait_for_window(display, "Vellmora - Player SessionEnd", std::chrono::seconds(1800), poll_time);
    if (!window) return state.SkipWithError("the traffic did not end");
    ended_ms = monotonic_ms();
    seconds = std::chrono::duration<double>(clock_type::now() - started).count();
    state.SetIterationTime(seconds);
    at_end = bench_memory_field(client, "VmRSS:");
    peak = bench_memory_field(client, "VmHWM:");
    if (!type_line(window, "//clear") || !type_line(window, "cleared")) return state.SkipWithError("xdotool failed");
    if (!server.wait_for_output("RECV line \"cleared")) return state.SkipWithError("the server did not see cleared");
    after_reading = read_settled(client, clock_type::now());
    after_clear = after_reading.resident;
    if (!type_line(window, "measured")) return state.SkipWithError("xdotool failed");
    // The session ends from the server's side; then the window is closed.
    for (int round = 0; round < 30 && !bench_ended_within(client, std::chrono::seconds(1)); round++) {
      x_request_close(display, window);
    }
  }
  if (waitpid(client, nullptr, WNOHANG) == 0) {
    kill(client, SIGKILL);
    waitpid(client, nullptr, 0);
  }
  XCloseDisplay(display);
  int long_ticks = 0;
  const double during = bench_long_ticks(log_path, started_ms, ended_ms, &long_ticks);
  const double whole = bench_longest_tick_of_run(log_path);
  const double text = (double)script.text_bytes;
  state.counters["text_MiB"] = text / (1 << 20);
  state.counters["MB_per_s"] = text / 1e6 / seconds;
  state.counters["rss_before_MB"] = (double)before / 1e6;
  state.counters["peak_MB"] = (double)peak / 1e6;
  state.counters["end_MB"] = (double)at_end / 1e6;
  state.counters["after_clear_MB"] = (double)after_clear / 1e6;
  state.counters["peak_per_text_byte"] = (double)(peak - before) / text;
  state.counters["end_per_text_byte"] = (double)(at_end - before) / text;
  state.counters["after_clear_per_text_byte"] = (double)(after_clear - before) / text;
  state.counters["after_clear_over_before_pct"] = 100.0 * (double)(after_clear - before) / (double)before;
  // How long each settled figure took from the last input, and whether it settled
  // within the bounded wait (1) or is the last reading of it (0).
  state.counters["before_settled_after_s"] = before_reading.waited_s;
  state.counters["before_settled"] = before_reading.settled;
  state.counters["after_clear_settled_after_s"] = after_reading.waited_s;
  state.counters["after_clear_settled"] = after_reading.settled;
  state.counters["longest_tick_ms"] = during;
  state.counters["ticks_over_20ms"] = long_ticks;
  state.counters["longest_tick_whole_run_ms"] = whole;
}
BENCHMARK(BM_long_session)->UseManualTime()->Iterations(1)->Repetitions(1)->Unit(benchmark::kSecond);

void take_options(int *argc, char **argv) {
  int out = 1;
  for (int i = 1; i < *argc; i++) {
    if (strcmp(argv[i], "--mib") == 0 && i + 1 < *argc) {
      traffic_bytes = std::max(1ll, atoll(argv[++i])) << 20;
    } else {
      argv[out++] = argv[i];
    }
  }
  *argc = out;
}

}  // namespace

int main(int argc, char **argv) {
  bench_run_under_xvfb_when_needed("long_session_bench", argc, argv);
  take_options(&argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
