// Painting coloured game text as it arrives, through the ANSI display, against xterm
// showing the same bytes on the same X server (run it under xvfb-run -a, as
// scripts/bench does when there is no display).
//
// The text has the shape of coloured game text: 80-column lines with a colour change
// (an SGR escape sequence) about every 20 bytes. The very bytes are cut into 4 KiB
// blocks, as the server's text blocks arrive, and each block goes through the main
// display's path: krel_ansi_display parses the escapes, keeps the render list and lays
// the text out into the scroll-back store of a 984 x 600 view (the main window's output
// area); after each block the view is repainted at once (paint_now, or Update where that
// cannot paint), copied to the screen, and the X server is waited for (XSync), so every
// block is really painted.
// Baseline in the same rounds: xterm with its default font (140 x 40 cells) running
// "cat" of a file that holds the same bytes, timed from starting xterm until it exits,
// so its figure includes its start-up (a few tens of ms).
//
// Rounds alternate which of the pair runs first. The display's first pass in this
// process (its store's memory not yet taken from the system) is round 0 and is reported
// apart from the warm rounds, which clear the display first as "//clear" does.
//
// Usage: widget_text_paint_bench [rounds]; it is the one benchmark
// "widget_text_paint_bench" to --benchmark_filter, and its other options (--...) are
// passed over, so scripts/bench runs it like the other benchmarks (harness_arguments.h). VELLMORA_PAINT_MIB sets the
// amount of text (default 64 MiB); both sides get the same bytes.

#include <X11/Xlib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/game_text.h"
#include "bench/harness_arguments.h"
#include "bench/x_display.h"
#include "widgets/krel_ansi_display.h"

extern char **environ;

namespace {

constexpr int view_width = 984;
constexpr int view_height = 600;
constexpr size_t block_size = 4096;

size_t text_bytes() {
  const char *mib = getenv("VELLMORA_PAINT_MIB");
  long n = mib ? atol(mib) : 64;
  return static_cast<size_t>(n < 1 ? 1 : n) << 20;
}

struct game_text {
  std::string bytes;
  long lines = 0;
};

// 80-column lines of four 20-byte runs, each after the escape of its colour (31 to 36 in
// turn), the last run ending the line.
game_text make_text() {
  game_text g;
  const size_t wanted = text_bytes();
  g.bytes.reserve(wanted + 256);
  std::string run;
  while (g.bytes.size() < wanted) {
    for (int part = 0; part < 4; ++part) {
      bench_word_run(g.lines, part, &run);
      g.bytes += "\x1b[";
      g.bytes += std::to_string(31 + (g.lines + part) % 6);
      g.bytes += 'm';
      g.bytes += run;
    }
    ++g.lines;
  }
  g.bytes += "\x1b[0m";
  return g;
}

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double load_average() {
  double load = 0;
  if (FILE *file = fopen("/proc/loadavg", "r")) {
    if (fscanf(file, "%lf", &load) != 1) load = 0;
    fclose(file);
  }
  return load;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void sync_with_server() {
  wxDisplayInfo info = wxGetDisplayInfo();
  if (info.type == wxDisplayX11 && info.dpy) XSync(static_cast<Display *>(info.dpy), False);
}

wxFrame *shown_frame = nullptr;
krel_ansi_display *display = nullptr;

bool show_display() {
  shown_frame = new wxFrame(nullptr, wxID_ANY, "widget_text_paint_bench");
  shown_frame->SetClientSize(view_width, view_height);
  auto *panel = new wxPanel(shown_frame);
  panel->SetSize(0, 0, view_width, view_height);
  display = new krel_ansi_display(panel, wxID_ANY, "mainDisplay", wxPoint(0, 0), wxSize(view_width, view_height));
  display->set_size(0, 0, view_width, view_height);
  return bench_show_and_wait(shown_frame, display);
}

struct pass {
  double seconds = 0;
  long painted_at_once = 0;
  // Of seconds, the time spent waiting for the X server after each block (its copy of
  // the put pixels and the round trip).
  double server_seconds = 0;
};

// Every block through the display, each followed by a repaint that reaches the server.
pass display_pass(const game_text &g) {
  pass p;
  const double start = now_seconds();
  for (size_t at = 0; at < g.bytes.size(); at += block_size) {
    display->display_ansi_text(g.bytes.data() + at, static_cast<int>(std::min(block_size, g.bytes.size() - at)));
    // As the client repaints when text arrived; where the view cannot paint at once it
    // asks for a repaint, which Update carries out.
    if (display->paint_now())
      ++p.painted_at_once;
    else
      display->Update();
    const double painted = now_seconds();
    sync_with_server();
    p.server_seconds += now_seconds() - painted;
  }
  p.seconds = now_seconds() - start;
  if (display->store.last_line < g.lines) {
    fprintf(stderr, "widget_text_paint_bench: the display holds %d lines of %ld.\n", display->store.last_line, g.lines);
    exit(1);
  }
  return p;
}

// The same bytes through xterm with its default font; its seconds from start to exit.
double xterm_pass(const std::string &path) {
  std::vector<std::string> argv = {"xterm", "-geometry", "140x40", "-e", "cat", path};
  std::vector<char *> args;
  for (std::string &a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  const double start = now_seconds();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xterm", nullptr, nullptr, args.data(), environ) != 0) {
    fprintf(stderr, "widget_text_paint_bench: xterm could not be started.\n");
    exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "widget_text_paint_bench: xterm failed.\n");
    exit(1);
  }
  return now_seconds() - start;
}

std::string write_text_file(const game_text &g) {
  char path[] = "/tmp/vellmora-paint-XXXXXX";
  int fd = mkstemp(path);
  FILE *file = fd < 0 ? nullptr : fdopen(fd, "wb");
  if (!file || fwrite(g.bytes.data(), 1, g.bytes.size(), file) != g.bytes.size() || fclose(file) != 0) {
    fprintf(stderr, "widget_text_paint_bench: the text file could not be written.\n");
    exit(1);
  }
  return path;
}

void run_rounds(int rounds) {
  const game_text g = make_text();
  const std::string path = write_text_file(g);
  const double mib = static_cast<double>(g.bytes.size()) / (1 << 20);
  printf("load average at start %.2f; %.1f MiB, %ld lines, %zu blocks of 4 KiB; %d rounds\n", load_average(), mib,
         g.lines, (g.bytes.size() + block_size - 1) / block_size, rounds);
  std::vector<double> ours, theirs, ratios;
  for (int round = 0; round < rounds; ++round) {
    const bool display_first = round % 2 == 0;
    if (round > 0) display->clear();
    pass p;
    double xterm_seconds = 0;
    if (display_first) {
      p = display_pass(g);
      xterm_seconds = xterm_pass(path);
    } else {
      xterm_seconds = xterm_pass(path);
      p = display_pass(g);
    }
    const double ratio = xterm_seconds / p.seconds;
    printf(
        "round %d (%s first%s): display %.2f s (waiting for the X server %.2f s), %.0f lines/s (%ld of %zu blocks "
        "painted at once); xterm %.2f s, %.0f lines/s; ratio %.2f; load %.2f\n",
        round, display_first ? "display" : "xterm", round == 0 ? ", the display's first pass" : "", p.seconds,
        p.server_seconds, static_cast<double>(g.lines) / p.seconds, p.painted_at_once,
        (g.bytes.size() + block_size - 1) / block_size, xterm_seconds, static_cast<double>(g.lines) / xterm_seconds,
        ratio, load_average());
    if (round == 0) continue;
    ours.push_back(p.seconds);
    theirs.push_back(xterm_seconds);
    ratios.push_back(ratio);
  }
  if (!ratios.empty())
    printf(
        "warm rounds: display median %.2f s (%.0f lines/s), xterm median %.2f s (%.0f lines/s); ratio median %.2f "
        "(min %.2f, max %.2f); load average %.2f\n",
        median(ours), static_cast<double>(g.lines) / median(ours), median(theirs),
        static_cast<double>(g.lines) / median(theirs), median(ratios), *std::min_element(ratios.begin(), ratios.end()),
        *std::max_element(ratios.begin(), ratios.end()), load_average());
  unlink(path.c_str());
}

}  // namespace

int main(int argc, char **argv) {
  harness_arguments arguments = read_harness_arguments(argc, argv, "widget_text_paint_bench");
  if (!arguments.selected) return 0;
  int rounds = 3;
  for (const std::string &own : arguments.own) rounds = std::max(1, atoi(own.c_str()));
  if (!bench_start_toolkit("widget_text_paint_bench", argv[0])) return 0;
  int status = 0;
  if (show_display()) {
    run_rounds(rounds);
  } else {
    fprintf(stderr, "widget_text_paint_bench: the view was never shown on the X server.\n");
    status = 1;
  }
  shown_frame->Destroy();
  wxEntryCleanup();
  return status;
}
