#pragma once
// A text row painted aside, in memory of the program's own, and then streamed onto a
// surface that another core reads (the shared segment the X server copies from).
//
// Erasing a row and then painting its glyphs in place writes the segment twice with
// ordinary stores, and the first store into each cache line the server has just read
// takes that line back from the server's core. Painted aside, the row stays in this
// core's cache, and each pixel reaches the segment once, by stores that go past the
// cache. GUI thread only, like the view that owns it.

#include <cstdint>
#include <vector>

#include "widgets/pixel_surface.h"

class krel_row_band {
 public:
  // A surface of width x height over the band's own memory; what it held is kept only
  // while the size stays. Empty (no data) for a size below 1.
  krel_pixel_surface surface(int width, int height);

 private:
  std::vector<uint32_t> pixels;
  int band_width = 0;
  int band_height = 0;
};

// Copies count pixels from `from` to `to`, the aligned groups of four with streaming
// stores; an sfence must order them before anything that tells the reader
// (krel_screen_copy::end_server_order_paint has one).
void krel_stream_pixels(uint32_t *to, const uint32_t *from, int64_t count);
