// The client's start: the time from exec to its main window's first frame on the
// screen, and the resident memory of the booted program. The program runs as a player
// starts it (Release build, scratch HOME, the test server's demonstration world on an
// ephemeral port) on a virtual X server of this benchmark's own. The frame counts as
// shown when the window with the main frame's title is mapped and its contents are no
// longer one flat colour: a freshly mapped window shows only its background until the
// program draws into it, whatever its layout. Baseline in the same run: xterm,
// measured the same way. The memory of the idle connected client is read from its
// smaps, grouped by what the mappings hold, some seconds after its first frame.
//
// VELLMORA_BOOT_BENCH_BEFORE may name another build of the client (the program before a
// change): its cases then run beside the current program's, in the same random order
// of repetitions. The first start of each program in the run (a fresh process on a
// machine that may not have the files in its caches yet) is printed apart.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/client_session.h"
#include "bench/process_memory.h"
#include "support/peer_program.h"
#include "support/run_program.h"
#include "support/shared_key_set.h"

// Last: the X headers define names (None, Bool) that other headers use.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include "support/x_window_manager.h"

namespace {

using clock_type = std::chrono::steady_clock;

const char client_title[] = "Localhost Test";
constexpr auto wait_limit = std::chrono::seconds(30);
// How long the booted client runs before its settled memory is read: its connection
// is authenticated by then.
constexpr auto settle_time = std::chrono::milliseconds(1500);
// How long the client rests after its first frame before its idle memory is read: it has
// connected, logged in to the demonstration world and gone quiet by then.
constexpr auto idle_time = std::chrono::seconds(8);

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
      number[strcspn(number, "\n")] = 0;
      name = std::string(":").append(number);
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
  double mapped_seconds = 0;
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

// The window's contents read through a shared-memory image, when the server offers
// one: a plain XGetImage of a 1024 x 768 window sends 3 MiB through the socket and
// takes the server 20 to 50 ms, so the watch would see a large window's first frame
// that much later than a small one's (xterm's), and hold up the server, and with it
// the program it watches, while it asks.
struct window_reader {
  window_reader(Display *display, Window window, const XWindowAttributes &attributes)
      : display(display), window(window), width(attributes.width), height(attributes.height) {
    if (!XShmQueryExtension(display)) return;
    image = XShmCreateImage(display, attributes.visual, (unsigned)attributes.depth, ZPixmap, nullptr, &segment,
                            (unsigned)width, (unsigned)height);
    if (!image) return;
    segment.shmid = shmget(IPC_PRIVATE, (size_t)image->bytes_per_line * (size_t)image->height, IPC_CREAT | 0600);
    void *address = segment.shmid >= 0 ? shmat(segment.shmid, nullptr, 0) : (void *)-1;
    if (address == (void *)-1) {
      // A segment made but not attached would outlive the benchmark.
      if (segment.shmid >= 0) shmctl(segment.shmid, IPC_RMID, nullptr);
      release();
      return;
    }
    segment.shmaddr = image->data = static_cast<char *>(address);
    segment.readOnly = False;
    attached = XShmAttach(display, &segment);
    XSync(display, False);
    shmctl(segment.shmid, IPC_RMID, nullptr);
    if (!attached) release();
  }
  ~window_reader() { release(); }
  window_reader(const window_reader &) = delete;
  window_reader &operator=(const window_reader &) = delete;

  void release() {
    if (attached) XShmDetach(display, &segment);
    attached = false;
    if (image && image->data) shmdt(image->data);
    if (image) {
      image->data = nullptr;
      XDestroyImage(image);
    }
    image = nullptr;
  }

  // Whether the window shows more than one colour now.
  bool drawn() {
    if (image) return XShmGetImage(display, window, image, 0, 0, AllPlanes) && has_drawing(image);
    XImage *copy = XGetImage(display, window, 0, 0, (unsigned)width, (unsigned)height, AllPlanes, ZPixmap);
    bool seen = copy && has_drawing(copy);
    if (copy) XDestroyImage(copy);
    return seen;
  }

  Display *display;
  Window window;
  int width;
  int height;
  XShmSegmentInfo segment{};
  XImage *image = nullptr;
  bool attached = false;
};

bool wait_for_paint(Display *display, Window window, clock_type::time_point deadline) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return false;
  window_reader reader(display, window, attributes);
  while (clock_type::now() < deadline) {
    if (reader.drawn()) return true;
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

// What the caller reads of the process once its first frame is up, before it ends.
using shown_step = void (*)(pid_t pid, start_figures *figures);

void read_settled_memory(pid_t pid, start_figures *figures) {
  std::this_thread::sleep_for(settle_time);
  figures->settled_rss_mib = mib(bench_memory_field(pid, "VmRSS:"));
  figures->settled_hwm_mib = mib(bench_memory_field(pid, "VmHWM:"));
}

// Starts argv with the extra environment and measures it up to its first frame.
start_figures start_once(const std::vector<std::string> &argv, const std::vector<std::string> &environment,
                         const char *title, shown_step then = read_settled_memory) {
  start_figures figures;
  Display *display = screen().display;
  Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, True);
  clock_type::time_point started = clock_type::now();
  std::vector<std::string> variables = environment;
  variables.push_back("DISPLAY=" + screen().name);
  pid_t pid = bench_start_client(argv, "/dev/null", variables);
  clock_type::time_point deadline = started + wait_limit;
  Window window = wait_for_map(display, title, deadline);
  if (window) figures.mapped_seconds = std::chrono::duration<double>(clock_type::now() - started).count();
  if (window && wait_for_paint(display, window, deadline)) {
    figures.shown = true;
    figures.seconds = std::chrono::duration<double>(clock_type::now() - started).count();
    figures.rss_mib = mib(bench_memory_field(pid, "VmRSS:"));
    figures.hwm_mib = mib(bench_memory_field(pid, "VmHWM:"));
    then(pid, &figures);
  }
  XSelectInput(display, root, NoEventMask);
  if (window) x_request_close(display, window);
  end_program(pid);
  XSync(display, True);
  return figures;
}

// The first start of each program in this run, printed once.
void print_first_start(const std::string &program, const start_figures &figures) {
  static std::vector<std::string> printed;
  if (std::find(printed.begin(), printed.end(), program) != printed.end()) return;
  printed.push_back(program);
  fprintf(stderr, "first start in this run of %s: mapped after %.0f ms, first frame after %.0f ms\n", program.c_str(),
          figures.mapped_seconds * 1000, figures.seconds * 1000);
}

void report(benchmark::State &state, const std::vector<start_figures> &runs) {
  double rss = 0, hwm = 0, settled_rss = 0, settled_hwm = 0, mapped = 0;
  for (const start_figures &f : runs) {
    mapped += f.mapped_seconds;
    rss += f.rss_mib;
    hwm += f.hwm_mib;
    settled_rss += f.settled_rss_mib;
    settled_hwm += f.settled_hwm_mib;
  }
  double n = runs.empty() ? 1 : static_cast<double>(runs.size());
  state.counters["mapped_ms"] = mapped / n * 1000;
  state.counters["rss_MiB"] = rss / n;
  state.counters["hwm_MiB"] = hwm / n;
  state.counters["settled_rss_MiB"] = settled_rss / n;
  state.counters["settled_hwm_MiB"] = settled_hwm / n;
}

// The test server and the environment that starts a client against it, as a player's
// start would.
struct client_setup {
  bool start(benchmark::State &state) {
    if (!screen().display) {
      state.SkipWithError("no virtual X server (Xvfb)");
      return false;
    }
    std::string keys = shared_key_set();
    if (keys.empty()) {
      state.SkipWithError("the key tool made no key set");
      return false;
    }
    if (!server.start({VELLMORA_TEST_SERVER, "--keys", keys, "0"})) {
      state.SkipWithError("no test server");
      return false;
    }
    if (home.path.empty()) {
      state.SkipWithError("no scratch home directory");
      return false;
    }
    environment = {"HOME=" + home.path, "VELLMORA_KEY_DIR=" + keys, "VELLMORA_GAME_HOST=localhost",
                   "VELLMORA_GAME_PORT=" + std::to_string(server.port())};
    return true;
  }

  peer_program server;
  bench_scratch_home home{"/tmp/vellmora-boot-bench-XXXXXX"};
  std::vector<std::string> environment;
};

void client_first_frame(benchmark::State &state, const std::string &program) {
  client_setup setup;
  if (!setup.start(state)) return;
  std::vector<start_figures> runs;
  for (auto _ : state) {
    start_figures figures = start_once({program}, setup.environment, client_title);
    if (!figures.shown) {
      state.SkipWithError("the client's window did not show");
      break;
    }
    print_first_start(program, figures);
    state.SetIterationTime(figures.seconds);
    runs.push_back(figures);
  }
  report(state, runs);
}

void BM_client_first_frame(benchmark::State &state) {
  client_first_frame(state, VELLMORA_CLIENT);
}
BENCHMARK(BM_client_first_frame)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);

void BM_xterm_first_frame(benchmark::State &state) {
  if (!screen().display) return state.SkipWithError("no virtual X server (Xvfb)");
  const char title[] = "first frame baseline";
  std::vector<start_figures> runs;
  for (auto _ : state) {
    start_figures figures = start_once({"xterm", "-T", title}, {}, title);
    if (!figures.shown) return state.SkipWithError("xterm's window did not show");
    print_first_start("xterm", figures);
    state.SetIterationTime(figures.seconds);
    runs.push_back(figures);
  }
  report(state, runs);
}
BENCHMARK(BM_xterm_first_frame)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);

// The idle connected client's memory, read while its process still runs.
process_memory idle_memory;

void read_idle_memory(pid_t pid, start_figures *) {
  std::this_thread::sleep_for(idle_time);
  idle_memory = read_process_memory(pid);
}

// The largest mappings of the first reading of each program, printed once.
void print_largest_mappings(const std::string &program, const process_memory &memory) {
  static std::vector<std::string> printed;
  if (std::find(printed.begin(), printed.end(), program) != printed.end()) return;
  printed.push_back(program);
  fprintf(stderr, "idle memory of %s: %.1f MiB resident; largest mappings:\n", program.c_str(), memory.rss_kib / 1024);
  for (size_t i = 0; i < memory.by_name.size() && i < 30; i++)
    fprintf(stderr, "  %7.2f MiB  %s\n", memory.by_name[i].second / 1024, memory.by_name[i].first.c_str());
}

void client_idle_memory(benchmark::State &state, const std::string &program) {
  client_setup setup;
  if (!setup.start(state)) return;
  const std::vector<std::string> &names = process_memory_group_names();
  std::vector<double> groups(names.size(), 0);
  double rss = 0;
  double file_clean = 0;
  double file_code = 0;
  int readings = 0;
  for (auto _ : state) {
    idle_memory = process_memory();
    start_figures figures = start_once({program}, setup.environment, client_title, read_idle_memory);
    if (!figures.shown || idle_memory.rss_kib == 0) {
      state.SkipWithError("the client's window did not show, or its memory could not be read");
      break;
    }
    print_largest_mappings(program, idle_memory);
    rss += idle_memory.rss_kib;
    file_clean += idle_memory.file_clean_kib;
    file_code += idle_memory.file_code_kib;
    for (size_t i = 0; i < names.size(); i++) groups[i] += idle_memory.group_kib[i];
    readings++;
  }
  if (readings == 0) return;
  state.counters["idle_rss_MiB"] = rss / readings / 1024;
  state.counters["of_it_file_clean_MiB"] = file_clean / readings / 1024;
  state.counters["of_it_file_code_MiB"] = file_code / readings / 1024;
  for (size_t i = 0; i < names.size(); i++) state.counters[names[i] + "_MiB"] = groups[i] / readings / 1024;
}

void BM_client_idle_memory(benchmark::State &state) {
  client_idle_memory(state, VELLMORA_CLIENT);
}
BENCHMARK(BM_client_idle_memory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  // The program before a change, beside the current one.
  if (const char *before = getenv("VELLMORA_BOOT_BENCH_BEFORE"); before && *before) {
    const std::string program = before;
    benchmark::RegisterBenchmark("BM_before_client_first_frame",
                                 [program](benchmark::State &state) { client_first_frame(state, program); })
        ->UseManualTime()
        ->Iterations(4)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_before_client_idle_memory",
                                 [program](benchmark::State &state) { client_idle_memory(state, program); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
