// How long the client program's window stops answering: the longest hold of its main
// loop, seen from outside as a window manager sees it. The benchmark pings the client's
// top-level window (_NET_WM_PING in a WM_PROTOCOLS client message, which the toolkit
// answers from its main loop by sending the message back to the root window) every 5 ms
// from an X connection of its own, and times every answer. A ping's wait is the time
// from its sending to its answer; a hold over 100 ms is a run of pings that each waited
// longer than that. Beside it, what the client's own log says of its loop: the frame's
// longest tick (every tick over the 20 ms period is logged with the time it ended on
// the monotonic clock) and the stalls its watchdog noticed ("Main loop stall detected",
// over a second).
//
// Two cases, each a fresh client process per run (Release program, scratch HOME, the test
// server's demonstration world on an ephemeral port, the shared development key set), on
// the X server that DISPLAY names or on a virtual one of its own:
//
// - start: from the window's mapping until five seconds after the client's connection
//   reached the server (its version line), with the settings a new player has (sound on,
//   no sound server to reach); the time from the exec to the mapping and to the
//   connection is shown beside it;
// - sound: the client with sound on through PortAudio and a PulseAudio server of the
//   benchmark's own; once the client's stream plays into it, the server is killed and
//   stays away, and the window is pinged for 45 s (the output's tries to start again
//   come within them). The figures of that run's start are shown too.
//
// VELLMORA_BENCH_CLIENT names the program measured (default: the one built with the
// benchmark); VELLMORA_HOLD_BENCH_BEFORE may name a second build (the program before a
// change), run in turns with the first (new, old, old, new, ...) so that both see the
// same load. Arguments: "start" or "sound" select a case (both when neither is named), a
// number the runs of each program per case (default 3). Like the other harnesses of
// their own, it takes Google Benchmark's --benchmark_filter (harness_arguments.h) and
// passes its other options over.

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/client_session.h"
#include "bench/harness_arguments.h"
#include "support/own_sound_server.h"
#include "support/peer_program.h"
#include "support/scratch_directory.h"
#include "support/shared_key_set.h"

// Last: the X headers define names (None, Bool) that other headers use.
#include <X11/Xlib.h>

namespace {

using clock_type = std::chrono::steady_clock;

const char client_title[] = "Localhost Test";
constexpr auto ping_period = std::chrono::milliseconds(5);
constexpr double hold_ms = 100;
constexpr auto after_connect = std::chrono::seconds(5);
constexpr auto server_away = std::chrono::seconds(45);

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(clock_type::now().time_since_epoch()).count();
}

double load_average() {
  double load = -1;
  getloadavg(&load, 1);
  return load;
}

std::string file_text(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The client's window may go while a ping is on its way.
int ignore_x_error(Display *, XErrorEvent *) {
  return 0;
}

// Pings the client's window from a thread and an X connection of its own, from the
// moment a window with the client's title is mapped until stop().
class window_pinger {
 public:
  struct ping {
    int64_t sent_ns;
    int64_t answered_ns;  // -1 while unanswered
  };

  window_pinger() : thread([this] { run(); }) {}
  ~window_pinger() { stop(); }

  void stop() {
    stopping = true;
    if (thread.joinable()) thread.join();
  }
  // When the window was mapped (monotonic ns), 0 while it is not.
  int64_t mapped_ns() const { return mapped.load(); }
  // Whether the window has its WM_PROTOCOLS with _NET_WM_PING.
  bool protocol_offered() const { return offered.load(); }
  std::vector<ping> pings() const {
    std::lock_guard<std::mutex> guard(lock);
    return sent;
  }

 private:
  void run() {
    Display *display = XOpenDisplay(nullptr);
    if (!display) return;
    XSetErrorHandler(ignore_x_error);
    const Window root = DefaultRootWindow(display);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom net_wm_ping = XInternAtom(display, "_NET_WM_PING", False);
    // The toolkit sends its answer to the root window for its substructure's clients.
    XSelectInput(display, root, SubstructureNotifyMask);
    XFlush(display);
    Window window = 0;
    long next = 0;
    int64_t due = 0;
    const int fd = ConnectionNumber(display);
    // After stop(), the answers still on their way are taken for half a second.
    int64_t last_answers_until = 0;
    for (;;) {
      if (stopping && !last_answers_until) last_answers_until = now_ns() + 500000000;
      if (last_answers_until && now_ns() >= last_answers_until) break;
      while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify && !window && has_title(display, event.xmap.window)) {
          window = event.xmap.window;
          mapped = now_ns();
          offered = offers_ping(display, window, net_wm_ping);
          due = mapped;
        } else if (event.type == ClientMessage && event.xclient.message_type == protocols &&
                   (Atom)event.xclient.data.l[0] == net_wm_ping && event.xclient.window == root) {
          const long number = event.xclient.data.l[3];
          std::lock_guard<std::mutex> guard(lock);
          if (number >= 0 && number < (long)sent.size() && sent[number].answered_ns < 0)
            sent[number].answered_ns = now_ns();
        }
      }
      if (window && !stopping && now_ns() >= due) {
        XEvent event = {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long)net_wm_ping;
        event.xclient.data.l[1] = CurrentTime;
        event.xclient.data.l[2] = (long)window;
        event.xclient.data.l[3] = next++;
        {
          std::lock_guard<std::mutex> guard(lock);
          sent.push_back({now_ns(), -1});
        }
        XSendEvent(display, window, False, NoEventMask, &event);
        XFlush(display);
        due += std::chrono::duration_cast<std::chrono::nanoseconds>(ping_period).count();
        // Behind after a hold of this thread's own: the next ping goes now, not a burst.
        due = std::max(due, now_ns() - 1000000);
      }
      pollfd readable = {fd, POLLIN, 0};
      poll(&readable, 1, 1);
    }
    XCloseDisplay(display);
  }

  static bool has_title(Display *display, Window window) {
    char *name = nullptr;
    const bool same = XFetchName(display, window, &name) && name && strcmp(name, client_title) == 0;
    if (name) XFree(name);
    return same;
  }

  static bool offers_ping(Display *display, Window window, Atom net_wm_ping) {
    Atom *atoms = nullptr;
    int count = 0;
    bool found = false;
    if (XGetWMProtocols(display, window, &atoms, &count)) {
      for (int i = 0; i < count; i++) found = found || atoms[i] == net_wm_ping;
      XFree(atoms);
    }
    return found;
  }

  std::atomic<bool> stopping{false};
  std::atomic<int64_t> mapped{0};
  std::atomic<bool> offered{false};
  mutable std::mutex lock;
  std::vector<ping> sent;
  std::thread thread;
};

// The answers to the pings sent between from and to (monotonic ns); a ping unanswered
// when the pinging ended counts as waiting until then.
struct ping_figures {
  int pings = 0;
  int unanswered = 0;
  double longest_ms = 0;
  double p99_ms = 0;
  double median_ms = 0;
  int holds = 0;  // runs of pings that each waited over hold_ms
  // Each hold: its longest wait and when its first ping went, in ms after base.
  std::string hold_list;
};

ping_figures figures_of(const std::vector<window_pinger::ping> &pings, int64_t from, int64_t to, int64_t ended,
                        int64_t base) {
  ping_figures f;
  std::vector<double> waits;
  bool in_hold = false;
  double hold_at = 0, hold_longest = 0;
  const auto hold_ended = [&] {
    char text[64];
    snprintf(text, sizeof text, "%s%.0f at %.0f", f.hold_list.empty() ? "" : ", ", hold_longest, hold_at);
    f.hold_list += text;
  };
  for (const window_pinger::ping &p : pings) {
    if (p.sent_ns < from || p.sent_ns > to) continue;
    const int64_t answered = p.answered_ns >= 0 ? p.answered_ns : ended;
    if (p.answered_ns < 0) f.unanswered++;
    const double wait = (double)(answered - p.sent_ns) / 1e6;
    waits.push_back(wait);
    if (wait > hold_ms && !in_hold) {
      f.holds++;
      hold_at = (double)(p.sent_ns - base) / 1e6;
      hold_longest = 0;
    }
    if (wait > hold_ms) hold_longest = std::max(hold_longest, wait);
    if (in_hold && wait <= hold_ms) hold_ended();
    in_hold = wait > hold_ms;
  }
  if (in_hold) hold_ended();
  f.pings = (int)waits.size();
  if (waits.empty()) return f;
  std::sort(waits.begin(), waits.end());
  f.longest_ms = waits.back();
  f.median_ms = waits[waits.size() / 2];
  f.p99_ms = waits[std::min(waits.size() - 1, (size_t)((double)waits.size() * 0.99))];
  return f;
}

// What the client's log says of its loop after offset: the stalls its watchdog logged
// (their number and the longest, in ms).
void stalls_logged(const std::string &log, size_t offset, int *count, double *longest_ms) {
  const std::string mark = "Main loop stall detected - ";
  *count = 0;
  *longest_ms = 0;
  for (size_t at = log.find(mark, offset); at != std::string::npos; at = log.find(mark, at + 1)) {
    ++*count;
    *longest_ms = std::max(*longest_ms, 1000 * atof(log.c_str() + at + mark.size()));
  }
}

struct run_figures {
  bool ok = false;
  double mapped_ms = 0, connected_ms = 0;  // after the exec
  ping_figures start, away;
  double start_tick_ms = 0, away_tick_ms = 0;
  int start_ticks = 0, away_ticks = 0;
  int start_stalls = 0, away_stalls = 0;
  double start_stall_ms = 0, away_stall_ms = 0;
  bool ping_offered = false;
};

int64_t ms_of(int64_t ns) {
  return ns / 1000000;
}

void end_client(pid_t client) {
  kill(client, SIGTERM);
  if (bench_ended_within(client, std::chrono::seconds(20))) return;
  kill(client, SIGKILL);
  waitpid(client, nullptr, 0);
}

// One run of the client program; with_sound_server: the sound case.
run_figures run_once(const std::string &program, bool with_sound_server) {
  run_figures r;
  scratch_directory scratch;
  const std::string home = scratch.file("home");
  mkdir(home.c_str(), 0700);
  mkdir((home + "/.Vellmora").c_str(), 0700);
  const std::string keys = shared_key_set();
  if (keys.empty()) return fprintf(stderr, "no key set\n"), r;
  own_sound_server pulse;
  if (with_sound_server) {
    scratch.write_file("home/.Vellmora/vellmora.cfg",
                       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<system_config_list>\n"
                       "  <system_audio_enable>1</system_audio_enable>\n"
                       "  <system_music_enable>0</system_music_enable>\n</system_config_list>\n");
    if (!pulse.start(scratch, home)) return fprintf(stderr, "no sound server\n"), r;
  }
  peer_program server;
  if (!server.start({VELLMORA_TEST_SERVER, "--keys", keys, "0"}))
    return fprintf(stderr, "no test server: %s\n", server.output().c_str()), r;
  const std::string log_path = scratch.file("client.log");
  window_pinger pinger;
  const int64_t exec_ns = now_ns();
  const pid_t client =
      bench_start_client({"env", "HOME=" + home, "VELLMORA_KEY_DIR=" + keys, "VELLMORA_GAME_HOST=localhost",
                          "VELLMORA_GAME_PORT=" + std::to_string(server.port()), program},
                         log_path);
  if (client < 0) return r;
  const bool connected = server.wait_for_output("RECV version");
  const int64_t connected_ns = now_ns();
  if (!connected || !pinger.mapped_ns()) {
    fprintf(stderr, "the client did not connect or map its window\n");
    end_client(client);
    return r;
  }
  std::this_thread::sleep_for(after_connect);
  const int64_t start_end_ns = now_ns();
  r.mapped_ms = (double)(pinger.mapped_ns() - exec_ns) / 1e6;
  r.connected_ms = (double)(connected_ns - exec_ns) / 1e6;
  r.ping_offered = pinger.protocol_offered();
  int64_t away_from_ns = 0, away_to_ns = 0;
  size_t away_offset = 0;
  if (with_sound_server) {
    if (!pulse.wait_for_stream()) {
      fprintf(stderr, "no stream played into the sound server\n");
      end_client(client);
      return r;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    away_offset = file_text(log_path).size();
    away_from_ns = now_ns();
    if (!pulse.kill_server()) {
      end_client(client);
      return r;
    }
    std::this_thread::sleep_for(server_away);
    away_to_ns = now_ns();
  }
  pinger.stop();
  const int64_t ended_ns = now_ns();
  end_client(client);
  const std::vector<window_pinger::ping> pings = pinger.pings();
  r.start = figures_of(pings, pinger.mapped_ns(), start_end_ns, ended_ns, exec_ns);
  r.start_tick_ms = bench_long_ticks(log_path, ms_of(exec_ns), ms_of(start_end_ns), &r.start_ticks);
  const std::string log = file_text(log_path);
  stalls_logged(log.substr(0, with_sound_server ? away_offset : log.size()), 0, &r.start_stalls, &r.start_stall_ms);
  if (with_sound_server) {
    r.away = figures_of(pings, away_from_ns, away_to_ns, ended_ns, away_from_ns);
    r.away_tick_ms = bench_long_ticks(log_path, ms_of(away_from_ns), ms_of(away_to_ns), &r.away_ticks);
    stalls_logged(log, away_offset, &r.away_stalls, &r.away_stall_ms);
  }
  r.ok = true;
  return r;
}

void print_pings(const char *what, const ping_figures &f, const char *what_base) {
  printf(
      "    %s: %d pings (%d unanswered), wait median %.1f ms, p99 %.1f ms, longest %.1f ms; holds over %.0f ms: %d\n",
      what, f.pings, f.unanswered, f.median_ms, f.p99_ms, f.longest_ms, hold_ms, f.holds);
  if (f.holds) printf("      the holds, ms, and when they began, ms after %s: %s\n", what_base, f.hold_list.c_str());
}

struct program_runs {
  std::string label;
  std::string path;
  std::vector<run_figures> runs;
};

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One figure of every run: "a, b, c (median m)".
template <typename Take>
void print_series(const char *name, const std::vector<run_figures> &runs, Take take) {
  std::vector<double> values;
  printf("    %-40s", name);
  for (const run_figures &r : runs) {
    if (!r.ok) continue;
    values.push_back(take(r));
    printf(" %.0f", values.back());
  }
  printf("  (median %.0f)\n", median(values));
}

void summarize(const std::vector<program_runs> &programs, bool sound) {
  for (const program_runs &p : programs) {
    printf("  %s (%s):\n", p.label.c_str(), p.path.c_str());
    print_series("exec to the window mapped, ms", p.runs, [](const run_figures &r) { return r.mapped_ms; });
    print_series("exec to the connection, ms", p.runs, [](const run_figures &r) { return r.connected_ms; });
    print_series("start: longest ping wait, ms", p.runs, [](const run_figures &r) { return r.start.longest_ms; });
    print_series("start: p99 ping wait, ms", p.runs, [](const run_figures &r) { return r.start.p99_ms; });
    print_series("start: holds over 100 ms", p.runs, [](const run_figures &r) { return (double)r.start.holds; });
    print_series("start: longest tick logged, ms", p.runs, [](const run_figures &r) { return r.start_tick_ms; });
    print_series("start: longest stall logged, ms", p.runs, [](const run_figures &r) { return r.start_stall_ms; });
    if (!sound) continue;
    print_series("server away: longest ping wait, ms", p.runs, [](const run_figures &r) { return r.away.longest_ms; });
    print_series("server away: p99 ping wait, ms", p.runs, [](const run_figures &r) { return r.away.p99_ms; });
    print_series("server away: holds over 100 ms", p.runs, [](const run_figures &r) { return (double)r.away.holds; });
    print_series("server away: longest tick logged, ms", p.runs, [](const run_figures &r) { return r.away_tick_ms; });
    print_series("server away: ticks over 20 ms", p.runs, [](const run_figures &r) { return (double)r.away_ticks; });
    print_series("server away: longest stall logged, ms", p.runs, [](const run_figures &r) { return r.away_stall_ms; });
  }
}

void run_case(std::vector<program_runs> programs, int rounds, bool sound) {
  printf("== %s case, %d runs of each program; load average %.2f\n", sound ? "sound" : "start", rounds, load_average());
  // new, old, old, new, ...: each program as often first as second.
  for (int round = 0; round < rounds; round++) {
    for (size_t turn = 0; turn < programs.size(); turn++) {
      program_runs &p = programs[round % 2 ? programs.size() - 1 - turn : turn];
      const run_figures r = run_once(p.path, sound);
      printf("  run %d, %s, load %.2f: %s\n", round + 1, p.label.c_str(), load_average(), r.ok ? "" : "FAILED");
      if (r.ok) {
        printf("    exec to mapped %.0f ms, to connected %.0f ms; the window offers _NET_WM_PING: %s\n", r.mapped_ms,
               r.connected_ms, r.ping_offered ? "yes" : "no");
        print_pings("start", r.start, "the exec");
        printf("    start: longest tick logged %.1f ms (%d over 20 ms), stalls logged %d (longest %.0f ms)\n",
               r.start_tick_ms, r.start_ticks, r.start_stalls, r.start_stall_ms);
        if (sound) {
          print_pings("server away", r.away, "the kill");
          printf("    server away: longest tick logged %.1f ms (%d over 20 ms), stalls logged %d (longest %.0f ms)\n",
                 r.away_tick_ms, r.away_ticks, r.away_stalls, r.away_stall_ms);
        }
      }
      fflush(stdout);
      p.runs.push_back(r);
    }
  }
  printf("== %s case, load average %.2f at the end; per program, the runs in order:\n", sound ? "sound" : "start",
         load_average());
  summarize(programs, sound);
  fflush(stdout);
}

}  // namespace

int main(int argc, char **argv) {
  harness_arguments arguments = read_harness_arguments(argc, argv, "window_hold_bench");
  if (!arguments.selected) return 0;
  bench_run_under_xvfb_when_needed("window_hold_bench", argc, argv);
  int rounds = 3;
  bool start = false, sound = false;
  for (const std::string &a : arguments.own) {
    if (a == "start")
      start = true;
    else if (a == "sound")
      sound = true;
    else
      rounds = std::max(1, atoi(a.c_str()));
  }
  if (!start && !sound) start = sound = true;
  const char *other = getenv("VELLMORA_BENCH_CLIENT");
  std::vector<program_runs> programs = {{"new", other && *other ? other : VELLMORA_CLIENT, {}}};
  if (const char *before = getenv("VELLMORA_HOLD_BENCH_BEFORE"); before && *before)
    programs.push_back({"old", before, {}});
  if (start) run_case(programs, rounds, false);
  if (sound) run_case(programs, rounds, true);
  return 0;
}
