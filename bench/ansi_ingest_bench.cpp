// Game text through the ANSI display: 64 MiB of generated coloured text (80-column
// lines, a colour change every 21 bytes) fed in 4 KiB blocks, as the server's text
// blocks arrive. The measured case runs the display's core (both parse steps, colour
// state, render list, line hook) into a view that keeps nothing; the baselines beside
// it are the bare parser into a sink that does nothing, and a scan that only counts
// the lines. Lines per second is the figure. With an X display (xvfb-run) one more case
// runs the real window: the ANSI display on a 984 x 600 view, the text going through
// the core into the scroll-back store, laid out as it would be shown. That case's first
// pass in this fresh process (the store's memory not yet taken from the system) is
// timed and printed before the repetitions, whose medians say nothing of it.

#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/game_text.h"
#include "widgets/ansi_display_core.h"
#include "widgets/ansi_escape_parser.h"
#include "widgets/krel_ansi_display.h"

namespace {

constexpr size_t text_bytes = 64u << 20;
constexpr size_t block_bytes = 4096;

const uint32_t palette[24] = {
    0x606060, 0xa0a0a0, 0xffffff, 0x550000, 0xaa0000, 0xff5555, 0x774000, 0xaa8800,
    0xffff55, 0x005500, 0x00aa00, 0x55ff55, 0x008060, 0x0080aa, 0x40ffff, 0x000088,
    0x0000cc, 0x5050ff, 0x550088, 0xaa00cc, 0xff40ff, 0x606060, 0xa0a0a0, 0xffffff,
};

const std::string &game_text() {
  static const std::string text = bench_game_text(text_bytes);
  return text;
}

size_t count_lines(const std::string &text) {
  size_t lines = 0;
  for (const char *p = text.data(), *end = p + text.size(); (p = (const char *)memchr(p, '\n', (size_t)(end - p))); p++)
    lines++;
  return lines;
}

class discarding_view : public ansi_display_host {
 public:
  void set_text_colors(const krel_rgb &, const krel_rgb &) override {}
  void add_text(const char *text) override { benchmark::DoNotOptimize(text); }
  void clear_text() override {}
  void scroll_to_end() override {}
  int visible_rows() override { return 30; }
  const uint32_t *color_table() override { return palette; }
  void line_hook(krel_string_buffer *line) override { benchmark::DoNotOptimize(line); }
};

class null_sink : public text_code_sink {
 public:
  void display_text(const char *text) override { benchmark::DoNotOptimize(text); }
  void process_ansi_m_code(int32_t value) override { benchmark::DoNotOptimize(value); }
  void process_nonbracket_ansi_code(int) override {}
  int process_tilde_code(int) override { return 0; }
  void apply_color_state() override {}
};

void report(benchmark::State &state, size_t lines) {
  state.SetBytesProcessed((int64_t)(state.iterations() * text_bytes));
  state.counters["lines/s"] =
      benchmark::Counter((double)lines * (double)state.iterations(), benchmark::Counter::kIsRate);
}

void BM_ansi_display_core_ingest(benchmark::State &state) {
  const std::string &text = game_text();
  size_t lines = count_lines(text);
  discarding_view view;
  krel_ansi_display_core core(view);
  core.reset_colors();
  for (auto _ : state) {
    for (size_t at = 0; at < text.size(); at += block_bytes)
      core.display_ansi_text(text.data() + at, (int)std::min(block_bytes, text.size() - at));
    state.PauseTiming();
    core.clear();
    state.ResumeTiming();
  }
  report(state, lines);
}
BENCHMARK(BM_ansi_display_core_ingest)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ansi_parser_only(benchmark::State &state) {
  const std::string &text = game_text();
  size_t lines = count_lines(text);
  text_code_parse_state parse;
  null_sink sink;
  for (auto _ : state)
    for (size_t at = 0; at < text.size(); at += block_bytes)
      krel_parse_ansi_text(parse, sink, text.data() + at, (int)std::min(block_bytes, text.size() - at));
  report(state, lines);
}
BENCHMARK(BM_ansi_parser_only)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_line_count_baseline(benchmark::State &state) {
  const std::string &text = game_text();
  size_t lines = 0;
  for (auto _ : state) benchmark::DoNotOptimize(lines = count_lines(text));
  report(state, lines);
}
BENCHMARK(BM_line_count_baseline)->Unit(benchmark::kMillisecond)->UseRealTime();

krel_ansi_display *window_display = nullptr;

void BM_ansi_display_into_store(benchmark::State &state) {
  const std::string &text = game_text();
  size_t lines = count_lines(text);
  krel_ansi_display &display = *window_display;
  display.clear();
  for (auto _ : state) {
    for (size_t at = 0; at < text.size(); at += block_bytes)
      display.display_ansi_text(text.data() + at, (int)std::min(block_bytes, text.size() - at));
    state.PauseTiming();
    if (display.store.last_line < (int32_t)lines) state.SkipWithError("lines were lost on the way into the store");
    display.clear();
    state.ResumeTiming();
  }
  report(state, lines);
}

// One pass of the text into the window's store, before anything else has warmed it.
void time_first_pass(krel_ansi_display &display) {
  const std::string &text = game_text();
  size_t lines = count_lines(text);
  auto start = std::chrono::steady_clock::now();
  for (size_t at = 0; at < text.size(); at += block_bytes)
    display.display_ansi_text(text.data() + at, (int)std::min(block_bytes, text.size() - at));
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  fprintf(stderr, "ansi_ingest_bench: first pass into the store of this process: %.0f ms, %.2f M lines/s\n",
          seconds * 1e3, (double)lines / seconds / 1e6);
  display.clear();
}

// The display in a frame of its own, sized as the main window's output area; null
// when the toolkit cannot start.
krel_ansi_display *open_display(int argc0, char *argv0, wxFrame **frame) {
  const char *x_display = getenv("DISPLAY");
  if (!x_display || !*x_display) return nullptr;
  setenv("GDK_BACKEND", "x11", 0);
  wxApp::SetInstance(new wxApp);
  int toolkit_argc = argc0;
  char *toolkit_argv[] = {argv0, nullptr};
  if (!wxEntryStart(toolkit_argc, toolkit_argv)) return nullptr;
  *frame = new wxFrame(nullptr, wxID_ANY, "ingest", wxPoint(0, 0), wxSize(1024, 700));
  auto *panel = new wxPanel(*frame);
  auto *display = new krel_ansi_display(panel, wxID_ANY, "mainDisplay");
  display->set_size(0, 0, 984, 600);
  return display;
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  wxFrame *frame = nullptr;
  window_display = open_display(1, argv[0], &frame);
  if (window_display) {
    time_first_pass(*window_display);
    benchmark::RegisterBenchmark("BM_ansi_display_into_store", BM_ansi_display_into_store)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  } else {
    fprintf(stderr,
            "ansi_ingest_bench: no X display, the case through the window is skipped (run under xvfb-run -a).\n");
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (frame) {
    frame->Destroy();
    wxEntryCleanup();
  }
  return 0;
}
