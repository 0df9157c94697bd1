// The client's start: the time from exec to its main window's first frame on the
// screen, and the resident memory of the booted program. The program runs as a player
// starts it (Release build, scratch HOME, the test server's demonstration world on an
// ephemeral port) on a virtual X server of this benchmark's own. The frame counts as
// shown when the window with the main frame's title is mapped and its contents are no
// longer one flat colour: a freshly mapped window shows only its background until the
// program draws into it, whatever its layout. Baseline in the same run: xterm,
// measured the same way.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/client_session.h"
#include "support/peer_program.h"
#include "support/run_program.h"
#include "support/shared_key_set.h"

// Last: the X headers define names (None, Bool) that other headers use.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include "support/x_window_manager.h"

namespace {

using clock_type = std::chrono::steady_clock;

const char client_title[] = "Localhost Test";
constexpr auto wait_limit = std::chrono::seconds(30);
// How long the booted client runs before its settled memory is read: its connection
// is authenticated by then.
constexpr auto settle_time = std::chrono::milliseconds(1500);

// The virtual X server, started once for the program and ended with it.
struct virtual_screen {
  virtual_screen() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid = fork();
    if (pid == 0) {
      close(fds[0]);
      int null_fd = open("/dev/null", O_WRONLY);
      dup2(null_fd, STDOUT_FILENO);
      dup2(null_fd, STDERR_FILENO);
      std::string fd_text = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd_text.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
             nullptr);
      _exit(127);
    }
    close(fds[1]);
    char number[32] = {};
    pollfd ready{fds[0], POLLIN, 0};
    if (poll(&ready, 1, 30000) == 1 && read(fds[0], number, sizeof number - 1) > 0) {
      name = ":" + std::string(number, strcspn(number, "\n"));
      display = XOpenDisplay(name.c_str());
    }
    close(fds[0]);
  }
  ~virtual_screen() {
    if (display) XCloseDisplay(display);
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }

  pid_t pid = -1;
  std::string name;
  Display *display = nullptr;
};

virtual_screen &screen() {
  static virtual_screen shared;
  return shared;
}

struct start_figures {
  bool shown = false;
  double seconds = 0;
  double rss_mib = 0;
  double hwm_mib = 0;
  double settled_rss_mib = 0;
  double settled_hwm_mib = 0;
};

double mib(int64_t bytes) {
  return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

bool has_title(Display *display, Window window, const char *title) {
  char *name = nullptr;
  bool same = XFetchName(display, window, &name) && name && strcmp(name, title) == 0;
  if (name) XFree(name);
  return same;
}

// The next event within the limit; false when none came.
bool next_event(Display *display, XEvent *event, clock_type::time_point deadline) {
  while (!XPending(display)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now()).count();
    if (left <= 0) return false;
    pollfd ready{ConnectionNumber(display), POLLIN, 0};
    poll(&ready, 1, static_cast<int>(left));
  }
  XNextEvent(display, event);
  return true;
}

Window wait_for_map(Display *display, const char *title, clock_type::time_point deadline) {
  XEvent event;
  while (next_event(display, &event, deadline)) {
    if (event.type == MapNotify && has_title(display, event.xmap.window, title)) return event.xmap.window;
  }
  return 0;
}

// True when the image holds more than one colour (the padding byte of 32-bit pixels
// left out).
bool has_drawing(XImage *image) {
  if (image->bits_per_pixel != 32) {
    unsigned long first = XGetPixel(image, 0, 0);
    for (int y = 0; y < image->height; y++)
      for (int x = 0; x < image->width; x++)
        if (XGetPixel(image, x, y) != first) return true;
    return false;
  }
  uint32_t first = *(const uint32_t *)image->data & 0xffffffu;
  for (int y = 0; y < image->height; y++) {
    const auto *row = (const uint32_t *)(image->data + (size_t)y * (size_t)image->bytes_per_line);
    for (int x = 0; x < image->width; x++)
      if ((row[x] & 0xffffffu) != first) return true;
  }
  return false;
}

bool wait_for_paint(Display *display, Window window, clock_type::time_point deadline) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return false;
  while (clock_type::now() < deadline) {
    XImage *image =
        XGetImage(display, window, 0, 0, (unsigned)attributes.width, (unsigned)attributes.height, AllPlanes, ZPixmap);
    bool drawn = image && has_drawing(image);
    if (image) XDestroyImage(image);
    if (drawn) return true;
    usleep(500);
  }
  return false;
}

void end_program(pid_t pid) {
  auto deadline = clock_type::now() + std::chrono::seconds(10);
  while (clock_type::now() < deadline) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    usleep(1000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Starts argv with the extra environment and measures it up to its first frame.
start_figures start_once(const std::vector<std::string> &argv, const std::vector<std::string> &environment,
                         const char *title) {
  start_figures figures;
  Display *display = screen().display;
  Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, True);
  clock_type::time_point started = clock_type::now();
  pid_t pid = fork();
  if (pid == 0) {
    setenv("DISPLAY", screen().name.c_str(), 1);
    for (const std::string &variable : environment) putenv(strdup(variable.c_str()));
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, STDIN_FILENO);
    dup2(null_fd, STDOUT_FILENO);
    dup2(null_fd, STDERR_FILENO);
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  clock_type::time_point deadline = started + wait_limit;
  Window window = wait_for_map(display, title, deadline);
  if (window && wait_for_paint(display, window, deadline)) {
    figures.shown = true;
    figures.seconds = std::chrono::duration<double>(clock_type::now() - started).count();
    figures.rss_mib = mib(bench_memory_field(pid, "VmRSS:"));
    figures.hwm_mib = mib(bench_memory_field(pid, "VmHWM:"));
    std::this_thread::sleep_for(settle_time);
    figures.settled_rss_mib = mib(bench_memory_field(pid, "VmRSS:"));
    figures.settled_hwm_mib = mib(bench_memory_field(pid, "VmHWM:"));
  }
  XSelectInput(display, root, NoEventMask);
  if (window) x_request_close(display, window);
  end_program(pid);
  XSync(display, True);
  return figures;
}

void report(benchmark::State &state, const std::vector<start_figures> &runs) {
  double rss = 0, hwm = 0, settled_rss = 0, settled_hwm = 0;
  for (const start_figures &f : runs) {
    rss += f.rss_mib;
    hwm += f.hwm_mib;
    settled_rss += f.settled_rss_mib;
    settled_hwm += f.settled_hwm_mib;
  }
  double n = runs.empty() ? 1 : static_cast<double>(runs.size());
  state.counters["rss_MiB"] = rss / n;
  state.counters["hwm_MiB"] = hwm / n;
  state.counters["settled_rss_MiB"] = settled_rss / n;
  state.counters["settled_hwm_MiB"] = settled_hwm / n;
}

void BM_client_first_frame(benchmark::State &state) {
  if (!screen().display) return state.SkipWithError("no virtual X server (Xvfb)");
  std::string keys = shared_key_set();
  if (keys.empty()) return state.SkipWithError("the key tool made no key set");
  peer_program server;
  if (!server.start({VELLMORA_TEST_SERVER, "--keys", keys, "0"})) return state.SkipWithError("no test server");
  bench_scratch_home home("/tmp/vellmora-boot-bench-XXXXXX");
  if (home.path.empty()) return state.SkipWithError("no scratch home directory");
  std::vector<std::string> environment = {"HOME=" + home.path, "VELLMORA_KEY_DIR=" + keys,
                                          "VELLMORA_GAME_HOST=localhost",
                                          "VELLMORA_GAME_PORT=" + std::to_string(server.port())};
  std::vector<start_figures> runs;
  for (auto _ : state) {
    start_figures figures = start_once({VELLMORA_CLIENT}, environment, client_title);
    if (!figures.shown) {
      state.SkipWithError("the client's window did not show");
      break;
    }
    state.SetIterationTime(figures.seconds);
    runs.push_back(figures);
  }
  report(state, runs);
}
BENCHMARK(BM_client_first_frame)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);

void BM_xterm_first_frame(benchmark::State &state) {
  if (!screen().display) return state.SkipWithError("no virtual X server (Xvfb)");
  const char title[] = "first frame baseline";
  std::vector<start_figures> runs;
  for (auto _ : state) {
    start_figures figures = start_once({"xterm", "-T", title}, {}, title);
    if (!figures.shown) return state.SkipWithError("xterm's window did not show");
    state.SetIterationTime(figures.seconds);
    runs.push_back(figures);
  }
  report(state, runs);
}
BENCHMARK(BM_xterm_first_frame)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
