// Painting game text as it arrives, against xterm on the same X server (run it under
// xvfb-run -a, as scripts/bench does when there is no display).
//
// The text has the shape of coloured game text: 80-column lines with a colour change
// about every 20 bytes. It arrives in 4 KiB blocks; after each block the text view
// (984 x 600, the main window's output area) is repainted at once (paint_now, or Update
// where that cannot paint), copied to the screen and the X server is waited for, so
// every block is really painted.
// Baseline in the same run: xterm (140 x 40 cells) showing the same text, written to a
// file with the colour changes as ANSI escape sequences, through "cat"; timed from
// starting xterm until it exits, so the figure includes its start-up (a few tens of ms).
//
// VELLMORA_PAINT_MIB sets the amount of text (default 64 MiB); both sides get the same.

#include <X11/Xlib.h>
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/panel.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/x_display.h"
#include "widgets/krel_textctrl.h"

extern char **environ;

namespace {

constexpr int view_width = 984;
constexpr int view_height = 600;
constexpr size_t block_size = 4096;

struct coloured_run {
  krel_rgb colour;
  int ansi;
  std::string text;
};

constexpr krel_rgb palette[] = {{170, 0, 0}, {0, 170, 0}, {170, 136, 0}, {0, 0, 204}, {170, 0, 170}, {0, 170, 170}};

// A 4 KiB block of text as the runs the view is given (colour, text).
using block = std::vector<coloured_run>;

int64_t text_bytes() {
  const char *mib = getenv("VELLMORA_PAINT_MIB");
  int64_t n = mib ? atoll(mib) : 64;
  return (n < 1 ? 1 : n) << 20;
}

// The generated text, 80-column lines of four 20-byte runs in turn, cut into 4 KiB
// blocks (a run that crosses a block end is split there).
struct game_text {
  std::vector<block> blocks;
  int64_t lines = 0;
  int64_t bytes = 0;
};

const game_text &text() {
  static const game_text made = [] {
    static const char *words[] = {"dragon", "the", "breathes", "fire", "at", "you", "dodge", "rock", "heat", "fades"};
    game_text g;
    const int64_t wanted = text_bytes();
    block current;
    size_t in_block = 0;
    std::string run;
    for (int64_t line = 0; g.bytes < wanted; ++line) {
      for (int part = 0; part < 4; ++part) {
        run.clear();
        int w = static_cast<int>((line * 4 + part) % 10);
        while (run.size() < 20) {
          run += words[w];
          run += ' ';
          w = (w + 3) % 10;
        }
        run.resize(part == 3 ? 19 : 20);
        if (part == 3) run += '\n';
        int colour = static_cast<int>((line + part) % 6);
        size_t at = 0;
        while (at < run.size()) {
          size_t take = std::min(run.size() - at, block_size - in_block);
          current.push_back({palette[colour], 31 + colour, run.substr(at, take)});
          in_block += take;
          at += take;
          if (in_block == block_size) {
            g.blocks.push_back(std::move(current));
            current.clear();
            in_block = 0;
          }
        }
        g.bytes += static_cast<int64_t>(run.size());
      }
      ++g.lines;
    }
    if (!current.empty()) g.blocks.push_back(std::move(current));
    return g;
  }();
  return made;
}

void sync_with_server() {
  wxDisplayInfo info = wxGetDisplayInfo();
  if (info.type == wxDisplayX11 && info.dpy) XSync(static_cast<Display *>(info.dpy), False);
}

wxFrame *shown_frame = nullptr;
krel_textctrl *view = nullptr;

bool show_view() {
  shown_frame = new wxFrame(nullptr, wxID_ANY, "widget_text_paint_bench");
  shown_frame->SetClientSize(view_width, view_height);
  auto *panel = new wxPanel(shown_frame);
  panel->SetSize(0, 0, view_width, view_height);
  view = new krel_textctrl(panel, wxID_ANY, "textView", wxPoint(0, 0), wxSize(view_width, view_height));
  view->set_size(0, 0, view_width, view_height);
  return bench_show_and_wait(shown_frame, view);
}

// Every block into the view, each followed by a repaint that reaches the server.
void text_view_repaint_per_block(benchmark::State &state) {
  const game_text &g = text();
  int64_t painted_at_once = 0;
  for (auto _ : state) {
    view->clear_text();
    for (const block &b : g.blocks) {
      for (const coloured_run &r : b) {
        view->store.text_colour = r.colour;
        view->add_text(r.text.c_str());
      }
      // As the client repaints when text arrived; where the view cannot paint at once it
      // asks for a repaint, which Update carries out.
      if (view->paint_now())
        ++painted_at_once;
      else
        view->Update();
      sync_with_server();
    }
  }
  state.counters["lines_per_s"] =
      benchmark::Counter(static_cast<double>(g.lines * state.iterations()), benchmark::Counter::kIsRate);
  state.counters["MiB"] = static_cast<double>(g.bytes) / (1 << 20);
  state.counters["display_lines"] = view->store.last_line;
  state.counters["painted_at_once"] = static_cast<double>(painted_at_once);
}

// The same text through xterm.
void xterm_cat(benchmark::State &state) {
  const game_text &g = text();
  char path[] = "/tmp/vellmora-paint-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) {
    state.SkipWithError("no temporary file");
    return;
  }
  FILE *file = fdopen(fd, "wb");
  for (const block &b : g.blocks)
    for (const coloured_run &r : b) fprintf(file, "\x1b[%dm%s", r.ansi, r.text.c_str());
  fprintf(file, "\x1b[0m");
  fclose(file);
  std::string geometry = "140x40";
  std::vector<std::string> argv = {"xterm", "-geometry", geometry, "-e", "cat", path};
  for (auto _ : state) {
    std::vector<char *> args;
    for (std::string &a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xterm", nullptr, nullptr, args.data(), environ) != 0) {
      state.SkipWithError("xterm could not be started");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("xterm failed");
  }
  unlink(path);
  state.counters["lines_per_s"] =
      benchmark::Counter(static_cast<double>(g.lines * state.iterations()), benchmark::Counter::kIsRate);
  state.counters["MiB"] = static_cast<double>(g.bytes) / (1 << 20);
}

BENCHMARK(xterm_cat)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(text_view_repaint_per_block)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!bench_start_toolkit("widget_text_paint_bench", argv[0])) return 0;
  int status = 0;
  text();
  if (show_view()) {
    benchmark::RunSpecifiedBenchmarks();
  } else {
    fprintf(stderr, "widget_text_paint_bench: the view was never shown on the X server.\n");
    status = 1;
  }
  benchmark::Shutdown();
  shown_frame->Destroy();
  wxEntryCleanup();
  return status;
}
