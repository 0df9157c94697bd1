// Frame costs of the owner-drawn windows on a real X server (run it under xvfb-run -a,
// as scripts/bench does when there is no display): a full 984 x 700 repaint through the
// backing bitmap (clear, fills, then the copy to the shown window both through the
// toolkit's bitmap drawing on a client DC and through krel_copy_to_window, as the
// embedded window's paint copies it), 8,000 glyphs per frame from a pre-rendered font
// beside the toolkit's own text drawing of the same text, and a plain memcpy of a
// frame's bytes. Every copy to the window ends with a round trip to the X server, so a
// frame is counted once the server has taken it.

#include <X11/Xlib.h>
#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/utils.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/x_display.h"
#include "widgets/krel_bitmap.h"
#include "widgets/krel_font.h"
#include "widgets/screen_copy.h"

namespace {

constexpr int frame_width = 984;
constexpr int frame_height = 700;
constexpr int text_lines = 100;
constexpr int line_length = 80;

wxFrame *shown_frame = nullptr;
wxWindow *client_window = nullptr;

// Waits until the X server has handled everything sent so far.
void sync_with_server() {
  wxDisplayInfo info = wxGetDisplayInfo();
  if (info.type == wxDisplayX11 && info.dpy) XSync(static_cast<Display *>(info.dpy), False);
}

const krel_font &teletype_font() {
  static krel_font *font = new krel_font(8, wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false,
                                         wxEmptyString, wxFONTENCODING_DEFAULT);
  return *font;
}

// 100 lines of 80 printable characters, different on every line.
const std::vector<std::string> &sample_lines() {
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> out;
    for (int i = 0; i < text_lines; ++i) {
      std::string line;
      for (int k = 0; k < line_length; ++k) line += (char)(33 + (i * 7 + k * 13) % 94);
      out.push_back(line);
    }
    return out;
  }();
  return lines;
}

// Two columns of 50 lines, so that all 8,000 glyphs land on the bitmap.
wxPoint line_position(int i, int cell_height) {
  return wxPoint(i < text_lines / 2 ? 2 : frame_width / 2 + 2, 2 + (i % (text_lines / 2)) * cell_height);
}

// What a panel's redraw does: a clear, a gradient bar, filled boxes with frames and a
// border.
void draw_content(krel_bitmap &bitmap) {
  bitmap.Clear({0, 0, 0});
  bitmap.DrawYGradientRectangle(0, 0, frame_width - 1, 40, {30, 30, 90}, {0, 0, 0});
  for (int i = 0; i < 24; ++i) {
    int x = 10 + (i % 6) * 160, y = 60 + (i / 6) * 150;
    bitmap.DrawFilledRectangle(x, y, x + 140, y + 130, {(i * 40) % 256, 90, 160});
    const krel_rgb frame = {200, 200, 200};
    bitmap.DrawLine(x, y, x + 140, y, frame);
    bitmap.DrawLine(x, y + 130, x + 140, y + 130, frame);
    bitmap.DrawLine(x, y, x, y + 130, frame);
    bitmap.DrawLine(x + 140, y, x + 140, y + 130, frame);
  }
  bitmap.DrawBorder({200, 200, 200});
}

void copy_to_window(const krel_bitmap &bitmap) {
  wxClientDC dc(client_window);
  dc.DrawBitmap(bitmap, 0, 0, false);
}

// The same copy through krel_copy_to_window: the pixels go to the toolkit's graphics
// context as a plain image.
void copy_through_image(const krel_bitmap &bitmap) {
  wxClientDC dc(client_window);
  krel_copy_to_window(dc, bitmap, 0, 0);
}

void full_repaint_through_image(benchmark::State &state) {
  krel_bitmap backing(frame_width, frame_height);
  for (auto _ : state) {
    draw_content(backing);
    copy_through_image(backing);
    sync_with_server();
  }
  state.SetItemsProcessed(state.iterations());
}

void copy_only_through_image(benchmark::State &state) {
  krel_bitmap backing(frame_width, frame_height);
  draw_content(backing);
  for (auto _ : state) {
    backing.SetPixel(0, 0, {1, 2, 3});
    copy_through_image(backing);
    sync_with_server();
  }
  state.SetItemsProcessed(state.iterations());
}

void full_repaint(benchmark::State &state) {
  krel_bitmap backing(frame_width, frame_height);
  for (auto _ : state) {
    draw_content(backing);
    copy_to_window(backing);
    sync_with_server();
  }
  state.SetItemsProcessed(state.iterations());
}

void content_only(benchmark::State &state) {
  krel_bitmap backing(frame_width, frame_height);
  for (auto _ : state) draw_content(backing);
  state.SetItemsProcessed(state.iterations());
}

// The copy alone of a bitmap that was drawn on once: the toolkit converts the pixels
// for the screen again whenever they were touched, so this touches one pixel per frame.
void copy_only(benchmark::State &state) {
  krel_bitmap backing(frame_width, frame_height);
  draw_content(backing);
  for (auto _ : state) {
    backing.SetPixel(0, 0, {1, 2, 3});
    copy_to_window(backing);
    sync_with_server();
  }
  state.SetItemsProcessed(state.iterations());
}

// The copy of a bitmap whose pixels did not change since its last copy: the toolkit
// keeps the converted pixels on the X server and only copies them there.
void copy_unchanged(benchmark::State &state) {
  krel_bitmap backing(frame_width, frame_height);
  draw_content(backing);
  for (auto _ : state) {
    copy_to_window(backing);
    sync_with_server();
  }
  state.SetItemsProcessed(state.iterations());
}

void glyphs_transparent(benchmark::State &state) {
  const krel_font &font = teletype_font();
  int cell = 0;
  font.get_glyph_size('M', nullptr, &cell);
  krel_bitmap bitmap(frame_width, frame_height);
  bitmap.Clear({0, 0, 0});
  for (auto _ : state) {
    for (int i = 0; i < text_lines; ++i) {
      wxPoint at = line_position(i, cell);
      bitmap.DrawText(font, sample_lines()[(size_t)i].c_str(), at.x, at.y, {200, 200, 200});
    }
  }
  state.SetItemsProcessed(state.iterations() * text_lines * line_length);
}

void glyphs_opaque(benchmark::State &state) {
  const krel_font &font = teletype_font();
  int cell = 0;
  font.get_glyph_size('M', nullptr, &cell);
  krel_bitmap bitmap(frame_width, frame_height);
  for (auto _ : state) {
    for (int i = 0; i < text_lines; ++i) {
      wxPoint at = line_position(i, cell);
      bitmap.DrawTextOpaque(font, sample_lines()[(size_t)i].c_str(), at.x, at.y, {200, 200, 200}, {0, 0, 60});
    }
  }
  state.SetItemsProcessed(state.iterations() * text_lines * line_length);
}

// The same lines through the toolkit's text drawing on a memory DC, what the client
// avoids by pre-rendering its glyphs.
void toolkit_text(benchmark::State &state) {
  const krel_font &font = teletype_font();
  int cell = 0;
  font.get_glyph_size('M', nullptr, &cell);
  krel_bitmap bitmap(frame_width, frame_height);
  std::vector<wxString> lines;
  for (const std::string &line : sample_lines()) lines.emplace_back(line.c_str(), wxConvLibc);
  for (auto _ : state) {
    wxMemoryDC dc(bitmap);
    dc.SetFont(font);
    dc.SetTextForeground(wxColour(200, 200, 200));
    for (int i = 0; i < text_lines; ++i) {
      wxPoint at = line_position(i, cell);
      dc.DrawText(lines[(size_t)i], at.x, at.y);
    }
  }
  state.SetItemsProcessed(state.iterations() * text_lines * line_length);
}

void frame_memcpy(benchmark::State &state) {
  const size_t bytes = (size_t)frame_width * frame_height * 4;
  std::vector<uint8_t> from(bytes, 7), to(bytes);
  for (auto _ : state) {
    memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed((int64_t)(state.iterations() * bytes));
}

BENCHMARK(full_repaint)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(full_repaint_through_image)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(copy_only_through_image)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(content_only)->Unit(benchmark::kMicrosecond);
BENCHMARK(copy_only)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(copy_unchanged)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(glyphs_transparent)->Unit(benchmark::kMicrosecond);
BENCHMARK(glyphs_opaque)->Unit(benchmark::kMicrosecond);
BENCHMARK(toolkit_text)->Unit(benchmark::kMicrosecond);
BENCHMARK(frame_memcpy)->Unit(benchmark::kMicrosecond);

// Shows a frame whose client area is one frame of the main window's size and waits
// until the X server has mapped it.
bool show_window() {
  shown_frame = new wxFrame(nullptr, wxID_ANY, "widget_draw_bench");
  shown_frame->SetClientSize(frame_width, frame_height);
  client_window = new wxWindow(shown_frame, wxID_ANY, wxPoint(0, 0), wxSize(frame_width, frame_height));
  return bench_show_and_wait(shown_frame, client_window);
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!bench_start_toolkit("widget_draw_bench", argv[0])) return 0;
  int status = 0;
  if (show_window()) {
    benchmark::RunSpecifiedBenchmarks();
  } else {
    fprintf(stderr, "widget_draw_bench: the window was never shown on the X server.\n");
    status = 1;
  }
  benchmark::Shutdown();
  shown_frame->Destroy();
  wxEntryCleanup();
  return status;
}
