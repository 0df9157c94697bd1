// A full repaint of the status display, the status bar and the sky, as each frame of
// a busy fight asks for, with ordinary server numbers and with the largest ones; drawn
// on plain pixels, as the panels draw into their backing bitmaps. The baseline is a
// plain clear of the same pixels.

#include <benchmark/benchmark.h>

#include <climits>
#include <vector>

#include "panels/sky_drawing.h"
#include "panels/status_bar_values.h"
#include "panels/status_drawing.h"
#include "panels/status_layout.h"
#include "runtime/random.h"

namespace {

// Glyphs the size of the 8-point teletype font: 6 x 13.
class block_font {
 public:
  // Sets byte 1 of every second 4-byte pixel. A row is 24 bytes, a multiple of the step of 8, so
  // columns 0, 2 and 4 are marked in every row.
  block_font() : pixels(6 * 13 * 4, 0) {
    for (size_t i = 1; i < pixels.size(); i += 8) pixels[i] = 255;
    cell = {pixels.data(), 6, 13, 6 * 4};
    // Codes 32 to 126 share one cell. The glyph set points at this object's own member, so a
    // copied font would still refer to the original.
    for (int code = 32; code < 127; ++code) glyphs.cells[code] = &cell;
  }
  std::vector<uint8_t> pixels;
  krel_pixel_surface cell;
  krel_glyph_set glyphs;
};

struct canvas {
  // The surface points into the vector's storage, so bytes must not be resized afterwards, and a
  // copied canvas would draw into the source's pixels.
  canvas(int w, int h) : bytes((size_t)w * h * 4) { surface = {bytes.data(), w, h, w * 4}; }
  std::vector<uint8_t> bytes;
  krel_pixel_surface surface;
};

struct panels {
  block_font font;
  krel_status_values display;
  krel_status_bar_values bar;
  krel_sky_state sky;
  krel_sky_stars stars;
  canvas display_pixels{883, 42};
  canvas bar_pixels{883, 21};
  // Placeholder size; the constructor replaces it once the bar layout has set the sky's width.
  canvas sky_pixels{1, 1};

  explicit panels(bool largest) {
    display.show_vitals = display.show_exp = display.show_enemy = 1;
    krel_status_layout(font.glyphs, 883, 42, &display);
    int32_t ordinary[6] = {1450, 2500, 800, 1000, 300, 310};
    int32_t hostile[6] = {INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX};
    display.set_vitals(largest ? hostile : ordinary);
    display.set_enemy("a cave troll", largest ? INT_MAX : 60);
    uint32_t exp[8] = {455, 1200, 90, 30, 700, 10, 999, 5};
    // UINT32_MAX / 2 is 2147483647, the same value as INT_MAX.
    if (largest)
      for (uint32_t &v : exp) v = UINT32_MAX / 2;
    display.set_exp(exp, 8);
    krel_status_bar_layout(font.glyphs, 883, 21, 21, &bar.geometry);
    bar.set_time_text("12:00 pm");
    bar.latency = 87;
    sky = {1, 1, 0, 0, largest ? INT_MAX : 100};
    // Resetting the generator just before the stars are made starts them from the same random
    // state in every benchmark.
    krel_random_reset();
    krel_sky_make_stars(&stars);
    // Must follow the bar layout, which supplies sky_width. Assigning from a temporary moves the
    // vector, so its buffer changes owner without changing address and the surface pointer stays
    // valid.
    sky_pixels = canvas(bar.geometry.sky_width, 19);
  }

  // Draws one frame of all three panels over the previous frame's pixels, with the same values
  // each time.
  void repaint() {
    krel_draw_status_display(display_pixels.surface, font.glyphs, display, 15, krel_flash_off);
    krel_draw_status_bar_panel(bar_pixels.surface, font.glyphs, bar, krel_status_bar_images(), 1, 15, 0);
    krel_draw_sky(sky_pixels.surface, sky, stars);
  }
};

void all_panels_ordinary(benchmark::State &state) {
  panels p(false);
  for (auto _ : state) {
    p.repaint();
    benchmark::DoNotOptimize(p.display_pixels.bytes.data());
  }
}
BENCHMARK(all_panels_ordinary);

void all_panels_largest_numbers(benchmark::State &state) {
  panels p(true);
  for (auto _ : state) {
    p.repaint();
    benchmark::DoNotOptimize(p.display_pixels.bytes.data());
  }
}
BENCHMARK(all_panels_largest_numbers);

void status_display_only(benchmark::State &state) {
  // Argument 0 selects the ordinary numbers and 1 the largest. Setup stays outside the timed loop.
  panels p(state.range(0) != 0);
  for (auto _ : state) {
    krel_draw_status_display(p.display_pixels.surface, p.font.glyphs, p.display, 15, krel_flash_off);
    benchmark::DoNotOptimize(p.display_pixels.bytes.data());
  }
}
BENCHMARK(status_display_only)->Arg(0)->Arg(1);

void sky_only(benchmark::State &state) {
  panels p(false);
  for (auto _ : state) {
    krel_draw_sky(p.sky_pixels.surface, p.sky, p.stars);
    benchmark::DoNotOptimize(p.sky_pixels.bytes.data());
  }
}
BENCHMARK(sky_only);

// Clears the three surfaces that repaint draws on, 883 x 42, 883 x 21 and sky_width x 19 pixels,
// giving a floor to compare the drawing times with.
void baseline_clear_same_pixels(benchmark::State &state) {
  panels p(false);
  for (auto _ : state) {
    p.display_pixels.surface.clear({0, 0, 0});
    p.bar_pixels.surface.clear({0, 0, 0});
    p.sky_pixels.surface.clear({0, 0, 0});
    benchmark::DoNotOptimize(p.display_pixels.bytes.data());
  }
}
BENCHMARK(baseline_clear_same_pixels);

}  // namespace

BENCHMARK_MAIN();
