// Memory of a long session: how much resident memory the main display holds per byte
// of game text it received, and how much of it clearing gives back. The text is the
// ingest benchmark's coloured game text (80-column lines of five 16-column pieces, each
// after an SGR code, CR LF line ends), fed in 4 KiB blocks through the real ANSI display
// (parser, colour state, render list, line hook, scroll-back store laid out on a
// 984 x 600 view), as the server's text blocks arrive. Resident memory (VmRSS and the
// anonymous memory of /proc/self/smaps_rollup) is read before the text, at its peak,
// and after the display is cleared; the C library's own count of heap bytes in use and
// held beside it says whether freed memory stays in its arenas.
//
// Usage: xvfb-run -a long_session_memory_bench [MiB] [rounds]; 64 MiB and two rounds
// by default (the second round shows what a display that was cleared once costs). It is
// the one benchmark "long_session_memory_bench" to --benchmark_filter, and its other
// options are passed over, so scripts/bench runs it like the others (harness_arguments.h).
// One process per measurement: memory figures of a process that ran anything before
// are not those of a fresh one.

#include <malloc.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/game_text.h"
#include "bench/harness_arguments.h"
#include "widgets/krel_ansi_display.h"

namespace {

struct memory_sample {
  long rss_kib = 0;
  long anonymous_kib = 0;
  long huge_kib = 0;
  size_t heap_in_use = 0;
  size_t heap_free = 0;
};

long field_kib(const char *path, const char *name) {
  FILE *f = fopen(path, "r");
  if (f == nullptr) return -1;
  char line[256];
  long value = -1;
  size_t n = strlen(name);
  while (fgets(line, sizeof line, f) != nullptr)
    if (strncmp(line, name, n) == 0 && line[n] == ':') {
      value = strtol(line + n + 1, nullptr, 10);
      break;
    }
  fclose(f);
  return value;
}

memory_sample sample() {
  memory_sample s;
  s.rss_kib = field_kib("/proc/self/status", "VmRSS");
  s.anonymous_kib = field_kib("/proc/self/smaps_rollup", "Anonymous");
  s.huge_kib = field_kib("/proc/self/smaps_rollup", "AnonHugePages");
  struct mallinfo2 info = mallinfo2();
  s.heap_in_use = info.uordblks + info.hblkhd;
  s.heap_free = info.fordblks;
  return s;
}

void print(const char *label, const memory_sample &s, const memory_sample &base, size_t text_bytes) {
  double grown = (double)(s.rss_kib - base.rss_kib) * 1024.0;
  printf(
      "%-26s VmRSS %8.1f MiB (%+8.1f MiB, %5.2f bytes per byte of text)  anonymous %8.1f MiB (huge %6.1f)  "
      "heap in use %7.1f MiB, free in arenas %7.1f MiB\n",
      label, s.rss_kib / 1024.0, grown / 1048576.0, text_bytes ? grown / (double)text_bytes : 0.0,
      s.anonymous_kib / 1024.0, s.huge_kib / 1024.0, s.heap_in_use / 1048576.0, s.heap_free / 1048576.0);
}

krel_ansi_display *open_display(char *argv0) {
  const char *x_display = getenv("DISPLAY");
  if (!x_display || !*x_display) return nullptr;
  setenv("GDK_BACKEND", "x11", 0);
  wxApp::SetInstance(new wxApp);
  int toolkit_argc = 1;
  char *toolkit_argv[] = {argv0, nullptr};
  if (!wxEntryStart(toolkit_argc, toolkit_argv)) return nullptr;
  auto *frame = new wxFrame(nullptr, wxID_ANY, "memory", wxPoint(0, 0), wxSize(1024, 700));
  auto *panel = new wxPanel(frame);
  auto *display = new krel_ansi_display(panel, wxID_ANY, "mainDisplay");
  display->set_size(0, 0, 984, 600);
  return display;
}

}  // namespace

int main(int argc, char **argv) {
  harness_arguments arguments = read_harness_arguments(argc, argv, "long_session_memory_bench");
  if (!arguments.selected) return 0;
  const std::vector<std::string> &own = arguments.own;
  size_t mib = own.size() > 0 ? strtoul(own[0].c_str(), nullptr, 10) : 64;
  int rounds = own.size() > 1 ? atoi(own[1].c_str()) : 2;
  if (mib == 0 || mib > 4096 || rounds < 1) {
    fprintf(stderr, "usage: %s [MiB 1..4096] [rounds]\n", argv[0]);
    return 2;
  }
  krel_ansi_display *display = open_display(argv[0]);
  if (display == nullptr) {
    fprintf(stderr, "no X display (run under xvfb-run -a)\n");
    return 1;
  }
  constexpr size_t block = 4096;
  const size_t bytes = mib << 20;
  // The text lives in its own mapping, made and touched before the first sample.
  const std::string text = bench_game_text(bytes);
  // A little text first, so that the display's first blocks and tables exist.
  display->display_ansi_text("\x1b[0mready\r\n");
  display->clear();
  for (int round = 1; round <= rounds; round++) {
    memory_sample before = sample();
    printf("round %d: %zu MiB of game text in %zu-byte blocks\n", round, mib, block);
    print("  before", before, before, bytes);
    for (size_t at = 0; at < text.size(); at += block)
      display->display_ansi_text(text.data() + at, (int)std::min(block, text.size() - at));
    memory_sample peak = sample();
    print("  at the peak", peak, before, bytes);
    const krel_text_store &store = display->store;
    printf(
        "  display lines %d; the store's own count: journal %.1f MiB mapped, %.1f MiB written "
        "(%.2f bytes per byte of text), line records %.1f MiB\n",
        store.last_line, store.block_memory() / 1048576.0, store.journal.written_bytes() / 1048576.0,
        (double)store.journal.written_bytes() / (double)bytes,
        (double)(store.last_line + 1) * sizeof(krel_textctrl_render_line) / 1048576.0);
    display->clear();
    memory_sample after = sample();
    print("  after clear", after, before, bytes);
    printf("  after clear: journal %.1f MiB mapped, line arrays %.1f MiB mapped\n", store.block_memory() / 1048576.0,
           store.line_memory() / 1048576.0);
    printf("  after clear: %.1f %% of the growth stays\n",
           peak.rss_kib > before.rss_kib
               ? 100.0 * (double)(after.rss_kib - before.rss_kib) / (double)(peak.rss_kib - before.rss_kib)
               : 0.0);
  }
  return 0;
}
