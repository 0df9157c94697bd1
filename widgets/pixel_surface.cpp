#include "pixel_surface.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/logfile.h"
#include "runtime/report.h"

namespace {

// Products of a step count and a length can exceed 64 bits when both come from
// coordinates near the ends of the int range.
using wide = __int128;

// Floor division for a positive divisor.
wide floor_div(wide a, wide b) {
  wide q = a / b;
  if (a % b != 0 && a < 0) --q;
  return q;
}

int64_t channel(const krel_rgb &c, int i) {
  return i == 0 ? c.r : i == 1 ? c.g : c.b;
}

uint8_t low_byte(int64_t v) {
  return (uint8_t)(v & 0xFF);
}

// Bits 8..15 of a colour accumulator that carries 8 fraction bits.
uint8_t accumulator_byte(int64_t acc) {
  return (uint8_t)((acc >> 8) & 0xFF);
}

// The start and the per-step change of a gradient from `from` to `to` over divisor
// steps, per colour channel, in accumulators with 8 fraction bits.
void gradient_start(const krel_rgb &from, const krel_rgb &to, int64_t divisor, int64_t acc[3], int64_t step[3]) {
  for (int c = 0; c < 3; ++c) {
    int64_t f = channel(from, c), t = channel(to, c);
    acc[c] = f * 256;
    step[c] = (t - f) * 256 / divisor;
  }
}

void store_rgb(uint8_t *p, const krel_rgb &c) {
  p[0] = low_byte(c.r);
  p[1] = low_byte(c.g);
  p[2] = low_byte(c.b);
}

// The placement of a source of length source_len at pos on a destination of length
// dest_len, as column or row ranges.
struct clipped_range {
  int64_t source_begin;
  int64_t dest_begin;
  int64_t count;
};

bool clip_range(int64_t pos, int64_t source_len, int64_t dest_len, clipped_range *out) {
  int64_t source_begin = pos < 0 ? -pos : 0;
  int64_t dest_begin = pos < 0 ? 0 : pos;
  int64_t source_end = pos + source_len > dest_len ? source_len - (pos + source_len - dest_len) : source_len;
  int64_t dest_end = std::min(pos + source_len, dest_len);
  if (dest_begin >= dest_end || source_begin >= source_end) return false;
  out->source_begin = source_begin;
  out->dest_begin = dest_begin;
  out->count = source_end - source_begin;
  return true;
}

// Runs fn(source_pixel, dest_pixel) over the part of source that lands on dest when
// placed at (x, y).
template <typename Fn>
void for_covered_pixels(const krel_pixel_surface &dest, const krel_pixel_surface &source, int x, int y, Fn fn) {
  if (!dest.data || !source.data) return;
  clipped_range cols, rows;
  if (!clip_range(x, source.width, dest.width, &cols) || !clip_range(y, source.height, dest.height, &rows)) return;
  for (int64_t r = 0; r < rows.count; ++r) {
    const uint8_t *s = source.pixel((int)cols.source_begin, (int)(rows.source_begin + r));
    uint8_t *d = dest.pixel((int)cols.dest_begin, (int)(rows.dest_begin + r));
    for (int64_t c = 0; c < cols.count; ++c, s += 4, d += 4) fn(s, d);
  }
}

// Corner coordinates in any order become x1 <= x2 and y1 <= y2; false when the
// rectangle lies wholly outside the surface. The visible part is [xs, xe] x [ys, ye].
struct rectangle_span {
  int64_t x1, y1, x2, y2;
  int64_t xs, xe, ys, ye;
};

bool visible_rectangle(const krel_pixel_surface &s, int x1, int y1, int x2, int y2, rectangle_span *out) {
  if (!s.data) return false;
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  if (x2 < 0 || y2 < 0 || x1 >= s.width || y1 >= s.height) return false;
  *out = {x1, y1, x2, y2, std::max(x1, 0), std::min(x2, s.width - 1), std::max(y1, 0), std::min(y2, s.height - 1)};
  return true;
}

uint32_t opaque_word(const krel_rgb &c) {
  uint8_t bytes[4] = {low_byte(c.r), low_byte(c.g), low_byte(c.b), 255};
  uint32_t word;
  memcpy(&word, bytes, 4);
  return word;
}

void fill_words(uint8_t *p, int64_t count, uint32_t word) {
  for (int64_t i = 0; i < count; ++i, p += 4) memcpy(p, &word, 4);
}

// The radius and squared reach of the integer-centre circles; false when nothing is
// drawn.
bool integer_circle_reach(float radius, int64_t *reach, int64_t *square) {
  if (radius < 0) {
    *reach = 1;
    *square = 0;
    return true;
  }
  if (!(radius <= 44000.0f)) return false;
  *reach = (int64_t)std::floor(radius) + 1;
  *square = (int64_t)std::floor(radius * (radius + 0.5f));
  return true;
}

// Half the chord at offset d from the centre of an integer-centre circle, or -1 when
// the offset lies outside it.
int64_t integer_half_chord(int64_t square, int64_t d) {
  int64_t rest = square - d * d;
  if (rest < 0) return -1;
  return (int64_t)std::sqrt((float)rest);
}

bool integer_circle_visible(const krel_pixel_surface &s, int64_t cx, int64_t cy, int64_t reach) {
  return s.data && cy - reach < s.height && cy + reach >= 0 && cx - reach < s.width && cx + reach >= 0;
}

// The radius of the float-centre circles (negative counts as 0); false when nothing is
// drawn.
bool float_circle_radius(const krel_pixel_surface &s, float cx, float cy, float *radius) {
  if (!s.data || !std::isfinite(cx) || !std::isfinite(cy) || std::isnan(*radius)) return false;
  if (*radius < 0) *radius = 0;
  float r = *radius;
  if (r > 1e12f) return false;
  return !(cy - r >= s.height || cy + r < 0 || cx - r >= s.width || cx + r < 0);
}

int64_t floor_to_int(float v) {
  return (int64_t)std::floor(v);
}

// Half the chord at offset d from the centre of a float-centre circle; false when the
// offset lies outside it.
bool float_half_chord(float radius, float d, float *half) {
  float rest = radius * radius - d * d;
  if (rest < 0) return false;
  *half = std::sqrt(rest);
  return true;
}

// Walks a Bresenham line along its major axis from `start` (the smaller end) for
// length + 1 pixels, visiting only the pixels whose major coordinate lies in
// [0, limit). The error term after k steps has a closed form, so a line that starts far
// outside the surface begins where it enters.
template <typename Plot>
void walk_line(int64_t start, int64_t length, int64_t minor_start, int64_t minor_length, int minor_step, int limit,
               Plot plot) {
  int64_t first = std::max<int64_t>(0, -start);
  int64_t last = std::min<int64_t>(length, (int64_t)limit - 1 - start);
  if (first > last) return;
  int64_t half = length / 2;
  // Minor steps taken before pixel k: the error stays in [0, length).
  wide steps = -floor_div((wide)half - (wide)first * minor_length, length);
  int64_t error = (int64_t)((wide)half - (wide)first * minor_length + steps * length);
  int64_t minor = minor_start + (int64_t)steps * minor_step;
  for (int64_t k = first; k <= last; ++k) {
    plot(start + k, minor);
    error -= minor_length;
    if (error < 0) {
      error += length;
      minor += minor_step;
    }
  }
}

struct polygon_edge {
  int64_t ymin;
  int64_t ymax;
  int32_t active;
  double slope;
  double x;
};

// Stable by x: equal values keep their order, as a bubble sort would leave them.
void sort_edges(std::vector<polygon_edge> &edges) {
  for (size_t i = 1; i < edges.size(); ++i) {
    polygon_edge e = edges[i];
    size_t j = i;
    for (; j > 0 && edges[j - 1].x > e.x; --j) edges[j] = edges[j - 1];
    edges[j] = e;
  }
}

int64_t truncated(double x) {
  return (int64_t)std::trunc(x);
}

// Scan lines far above the surface only move the edges on; beyond this many they are
// passed in one step instead of one by one.
constexpr int64_t scan_lines_walked_above = 16384;

}  // namespace

void krel_glyph_set::set_cell(int index, const krel_pixel_surface *cell) {
  if (index < 0 || index > 127) return;
  static std::atomic<uint64_t> cells_set{0};
  cells[index] = cell;
  cell_version[index] = ++cells_set;
  ink_known[index] = cell != nullptr && cell->data != nullptr;
  if (!ink_known[index]) return;
  krel_glyph_ink box = {cell->width, cell->height, 0, 0};
  for (int y = 0; y < cell->height; ++y)
    for (int x = 0; x < cell->width; ++x) {
      if (cell->pixel(x, y)[1] == 0) continue;
      box.left = std::min(box.left, x);
      box.top = std::min(box.top, y);
      box.right = std::max(box.right, x + 1);
      box.bottom = std::max(box.bottom, y + 1);
    }
  if (box.left >= box.right) box = {0, 0, 0, 0};
  ink[index] = box;
}

void krel_glyph_set::text_extent(const char *text, int *width, int *height) const {
  if (!text) return;
  int64_t w = 0;
  int h = 0;
  for (const unsigned char *p = (const unsigned char *)text; *p; ++p) {
    const krel_pixel_surface *glyph = lookup(*p);
    if (!glyph) continue;
    w += glyph->width;
    h = glyph->height;
  }
  if (width) *width = (int)std::min<int64_t>(w, INT_MAX);
  if (height) *height = h;
}

void krel_pixel_surface::set_pixel(int64_t x, int64_t y, const krel_rgb &color) const {
  if (!contains(x, y)) return;
  store_rgb(pixel((int)x, (int)y), color);
}

void krel_pixel_surface::set_pixel_max(int64_t x, int64_t y, const krel_rgb &color) const {
  if (!contains(x, y)) return;
  uint8_t *p = pixel((int)x, (int)y);
  p[0] = low_byte(std::max<int64_t>(p[0], color.r));
  p[1] = low_byte(std::max<int64_t>(p[1], color.g));
  p[2] = low_byte(std::max<int64_t>(p[2], color.b));
}

void krel_pixel_surface::clear_alpha() const {
  if (!data) return;
  for (int y = 0; y < height; ++y) {
    uint8_t *p = pixel(0, y);
    for (int x = 0; x < width; ++x, p += 4) p[3] = 255;
  }
}

void krel_pixel_surface::clear(const krel_rgb &color) const {
  if (!data) return;
  uint32_t word = opaque_word(color);
  for (int y = 0; y < height; ++y) fill_words(pixel(0, y), width, word);
}

void krel_pixel_surface::draw_border(const krel_rgb &color) const {
  int64_t w = (int64_t)width - 1;
  int64_t h = (int64_t)height - 1;
  line(0, 1, 0, h, color);
  line(1, 0, w, 0, color);
  line(w, 1, w, h, color);
  line(1, h, w, h, color);
  const krel_rgb black = {0, 0, 0};
  set_pixel(0, 0, black);
  set_pixel(w, 0, black);
  set_pixel(0, h, black);
  set_pixel(w, h, black);
}

void krel_pixel_surface::draw_edges(int flags, const krel_rgb *outer, const krel_rgb *inner) const {
  static const krel_rgb white = {255, 255, 255};
  static const krel_rgb grey = {128, 128, 128};
  if (!outer && !inner) {
    outer = &white;
    inner = &grey;
  } else if (!outer) {
    outer = inner;
  } else if (!inner) {
    inner = outer;
  }
  int64_t w = width;
  int64_t h = height;
  if (flags & 8) {
    line(0, 0, 0, h, *outer);
    line(1, 0, 1, h, *inner);
  }
  if (flags & 2) {
    line(w - 1, 0, w - 1, h, *outer);
    line(w - 2, 0, w - 2, h, *inner);
  }
  if (flags & 1) line(0, 0, w, 0, *outer);
  if (flags & 4) line(0, h - 1, w, h - 1, *outer);
}

namespace {

int32_t bevel_light(int32_t channel) {
  int64_t lifted = 3 * (int64_t)channel + 96;
  return lifted > 511 ? 255 : (int32_t)(lifted / 2);
}

krel_rgb bevel_light(const krel_rgb &c) {
  return krel_rgb{bevel_light(c.r), bevel_light(c.g), bevel_light(c.b)};
}

krel_rgb bevel_dark(const krel_rgb &c) {
  return krel_rgb{c.r / 2, c.g / 2, c.b / 2};
}

}  // namespace

void krel_pixel_surface::bevel(const krel_rgb &color, int style) const {
  const krel_rgb light = bevel_light(color);
  const krel_rgb dark = bevel_dark(color);
  const krel_rgb &top_left = style == 1 ? light : dark;
  const krel_rgb &bottom_right = style == 1 ? dark : light;
  int64_t w = width;
  int64_t h = height;
  line(0, 1, 0, h - 1, top_left);
  line(1, 1, 1, h - 2, top_left);
  line(1, 0, w - 1, 0, top_left);
  line(1, 1, w - 2, 1, top_left);
  line(w - 1, 1, w - 1, h - 1, bottom_right);
  line(w - 2, 2, w - 2, h - 2, bottom_right);
  line(1, h - 1, w - 1, h - 1, bottom_right);
  line(2, h - 2, w - 2, h - 2, bottom_right);
}

void krel_pixel_surface::fill_rectangle(int x1, int y1, int x2, int y2, const krel_rgb &color) const {
  rectangle_span r;
  if (!visible_rectangle(*this, x1, y1, x2, y2, &r)) return;
  uint32_t word = opaque_word(color);
  for (int64_t y = r.ys; y <= r.ye; ++y) fill_words(pixel((int)r.xs, (int)y), r.xe - r.xs + 1, word);
}

void krel_pixel_surface::x_gradient_rectangle(int x1, int y1, int x2, int y2, const krel_rgb &from,
                                              const krel_rgb &to) const {
  rectangle_span r;
  if (!visible_rectangle(*this, x1, y1, x2, y2, &r)) return;
  int64_t acc[3], step[3];
  gradient_start(from, to, r.x2 - r.x1 + 2, acc, step);
  // The colour of each visible column, worked out once, then written row by row.
  std::vector<uint8_t> columns((size_t)(r.xe - r.xs + 1) * 3);
  for (size_t i = 0; i < columns.size(); i += 3) {
    for (int c = 0; c < 3; ++c) {
      acc[c] += step[c];
      columns[i + c] = accumulator_byte(acc[c]);
    }
  }
  for (int64_t y = r.ys; y <= r.ye; ++y) {
    uint8_t *p = pixel((int)r.xs, (int)y);
    for (size_t i = 0; i < columns.size(); i += 3, p += 4) memcpy(p, &columns[i], 3);
  }
}

void krel_pixel_surface::y_gradient_rectangle(int x1, int y1, int x2, int y2, const krel_rgb &from,
                                              const krel_rgb &to) const {
  rectangle_span r;
  if (!visible_rectangle(*this, x1, y1, x2, y2, &r)) return;
  int64_t acc[3], step[3];
  gradient_start(from, to, r.y2 - r.y1 + 2, acc, step);
  for (int64_t y = r.ys; y <= r.ye; ++y) {
    uint8_t rgb[3];
    for (int c = 0; c < 3; ++c) {
      acc[c] += step[c];
      rgb[c] = accumulator_byte(acc[c]);
    }
    uint8_t *p = pixel((int)r.xs, (int)y);
    for (int64_t x = r.xs; x <= r.xe; ++x, p += 4) memcpy(p, rgb, 3);
  }
}

void krel_pixel_surface::gradient_rectangle(int x1, int y1, int x2, int y2, const krel_rgb &top_left,
                                            const krel_rgb &top_right, const krel_rgb &bottom_left,
                                            const krel_rgb &bottom_right) const {
  rectangle_span r;
  if (!visible_rectangle(*this, x1, y1, x2, y2, &r)) return;
  int64_t divisor = r.y2 - r.y1 + 2;
  int64_t left[3], right[3], left_step[3], right_step[3];
  gradient_start(top_left, bottom_left, divisor, left, left_step);
  gradient_start(top_right, bottom_right, divisor, right, right_step);
  int64_t row_divisor = (r.xe - r.xs) + 2;
  for (int64_t y = r.ys; y <= r.ye; ++y) {
    int64_t acc[3], step[3];
    for (int c = 0; c < 3; ++c) {
      left[c] += left_step[c];
      right[c] += right_step[c];
      acc[c] = left[c];
      step[c] = (right[c] - left[c]) / row_divisor;
    }
    uint8_t *p = pixel((int)r.xs, (int)y);
    for (int64_t x = r.xs; x <= r.xe; ++x, p += 4) {
      for (int c = 0; c < 3; ++c) {
        p[c] = accumulator_byte(acc[c]);
        acc[c] += step[c];
      }
    }
  }
}

void krel_pixel_surface::filled_circle(int cx, int cy, const krel_rgb &color, float radius) const {
  int64_t reach, square;
  if (!integer_circle_reach(radius, &reach, &square)) return;
  if (!integer_circle_visible(*this, cx, cy, reach)) return;
  uint32_t word = opaque_word(color);
  int64_t last = std::min<int64_t>((int64_t)cy + reach, height - 1) - cy;
  for (int64_t dy = std::max<int64_t>(-reach, -(int64_t)cy); dy <= last; ++dy) {
    int64_t h = integer_half_chord(square, dy);
    if (h < 0) continue;
    int64_t a = cx - h, b = cx + h;
    if (b < 0 || a > width - 1) continue;
    a = std::max<int64_t>(a, 0);
    b = std::min<int64_t>(b, width - 1);
    fill_words(pixel((int)a, (int)(cy + dy)), b - a + 1, word);
  }
}

void krel_pixel_surface::filled_circle(const krel_rgb &color, float cx, float cy, float radius) const {
  if (!float_circle_radius(*this, cx, cy, &radius)) return;
  uint32_t word = opaque_word(color);
  int64_t first = std::max<int64_t>(floor_to_int(cy - radius + 0.5f), 0);
  int64_t last = std::min<int64_t>(floor_to_int(cy + radius + 0.5f), height - 1);
  for (int64_t i = first; i <= last; ++i) {
    float s;
    if (!float_half_chord(radius, cy - (float)i, &s)) continue;
    int64_t a = floor_to_int(cx - s) + 1, b = floor_to_int(cx + s);
    a = std::max<int64_t>(a, 0);
    b = std::min<int64_t>(b, width - 1);
    if (a > b) continue;
    fill_words(pixel((int)a, (int)i), b - a + 1, word);
  }
}

void krel_pixel_surface::circle(int cx, int cy, const krel_rgb &color, float radius) const {
  int64_t reach, square;
  if (!integer_circle_reach(radius, &reach, &square)) return;
  if (!integer_circle_visible(*this, cx, cy, reach)) return;
  int64_t last_row = std::min<int64_t>((int64_t)cy + reach, height - 1) - cy;
  for (int64_t dy = std::max<int64_t>(-reach, -(int64_t)cy); dy <= last_row; ++dy) {
    int64_t h = integer_half_chord(square, dy);
    if (h < 0) continue;
    set_pixel((int64_t)cx - h, (int64_t)cy + dy, color);
    set_pixel((int64_t)cx + h, (int64_t)cy + dy, color);
  }
  int64_t last_column = std::min<int64_t>((int64_t)cx + reach, width - 1) - cx;
  for (int64_t dx = std::max<int64_t>(-reach, -(int64_t)cx); dx <= last_column; ++dx) {
    int64_t v = integer_half_chord(square, dx);
    if (v < 0) continue;
    set_pixel((int64_t)cx + dx, (int64_t)cy - v, color);
    set_pixel((int64_t)cx + dx, (int64_t)cy + v, color);
  }
}

void krel_pixel_surface::circle(const krel_rgb &color, float cx, float cy, float radius) const {
  if (!float_circle_radius(*this, cx, cy, &radius)) return;
  int64_t first_row = std::max<int64_t>(floor_to_int(cy - radius + 0.5f), 0);
  int64_t last_row = std::min<int64_t>(floor_to_int(cy + radius + 0.5f), height - 1);
  for (int64_t i = first_row; i <= last_row; ++i) {
    float s;
    if (!float_half_chord(radius, cy - (float)i, &s)) continue;
    set_pixel(floor_to_int(cx - s) + 1, i, color);
    set_pixel(floor_to_int(cx + s), i, color);
  }
  int64_t first_column = std::max<int64_t>(floor_to_int(cx - radius + 0.5f), 0);
  int64_t last_column = std::min<int64_t>(floor_to_int(cx + radius + 0.5f), width - 1);
  for (int64_t j = first_column; j <= last_column; ++j) {
    float s;
    if (!float_half_chord(radius, cx - (float)j, &s)) continue;
    set_pixel(j, floor_to_int(cy - s + 0.5f), color);
    set_pixel(j, floor_to_int(cy + s + 0.5f), color);
  }
}

void krel_pixel_surface::line(int64_t x1, int64_t y1, int64_t x2, int64_t y2, const krel_rgb &color) const {
  if (!data) return;
  if (x1 == x2 && y1 == y2) {
    set_pixel(x1, y1, color);
    return;
  }
  int64_t dx = x1 > x2 ? x1 - x2 : x2 - x1;
  int64_t dy = y1 > y2 ? y1 - y2 : y2 - y1;
  if (dx > dy) {
    if (x1 > x2) {
      std::swap(x1, x2);
      std::swap(y1, y2);
    }
    walk_line(x1, dx, y1, dy, y2 > y1 ? 1 : -1, width, [&](int64_t x, int64_t y) { set_pixel(x, y, color); });
  } else {
    if (y1 > y2) {
      std::swap(x1, x2);
      std::swap(y1, y2);
    }
    walk_line(y1, dy, x1, dx, x2 > x1 ? 1 : -1, height, [&](int64_t y, int64_t x) { set_pixel(x, y, color); });
  }
}

void krel_pixel_surface::gradient_line(int x1, int y1, int x2, int y2, const krel_rgb &from, const krel_rgb &to) const {
  if (!data) return;
  int64_t dx = std::abs((int64_t)x2 - x1);
  int64_t dy = std::abs((int64_t)y2 - y1);
  bool x_major = dy < dx;
  int64_t major = x_major ? dx : dy;
  int64_t minor_length = x_major ? dy : dx;
  int64_t major_start = x_major ? x1 : y1;
  int major_step = (x_major ? x2 >= x1 : y2 >= y1) ? 1 : -1;
  int64_t minor_start = x_major ? y1 : x1;
  int minor_step = (x_major ? y2 > y1 : x2 > x1) ? 1 : -1;
  int limit = x_major ? width : height;

  int64_t base[3], step[3];
  gradient_start(from, to, major + 1, base, step);

  // The pixels k whose major coordinate lies on the surface.
  int64_t first, last;
  if (major_step > 0) {
    first = -major_start;
    last = (int64_t)limit - 1 - major_start;
  } else {
    first = major_start - ((int64_t)limit - 1);
    last = major_start;
  }
  first = std::max<int64_t>(first, 0);
  last = std::min(last, major);
  if (first > last) return;

  // The error before pixel k: it starts at -(major / 2) and gains the minor length per
  // pixel, less major for each minor step. From a major length of 2 on it stays in
  // [-major, 0), which gives the state at `first` directly.
  int64_t error = -(major / 2);
  int64_t minor = minor_start;
  if (first > 0) {
    if (major >= 2) {
      wide gained = (wide)error + (wide)first * minor_length;
      wide steps = floor_div(gained, major) + 1;
      error = (int64_t)(gained - steps * major);
      minor += (int64_t)steps * minor_step;
    } else {
      for (int64_t k = 0; k < first; ++k) {
        error += minor_length;
        if (error >= 0 && minor_length > 0) {
          minor += minor_step;
          error -= major;
        }
      }
    }
  }
  for (int64_t k = first; k <= last; ++k) {
    krel_rgb c = {accumulator_byte(base[0] + k * step[0]), accumulator_byte(base[1] + k * step[1]),
                  accumulator_byte(base[2] + k * step[2])};
    int64_t a = major_start + k * major_step;
    if (x_major)
      set_pixel(a, minor, c);
    else
      set_pixel(minor, a, c);
    error += minor_length;
    // A line without minor extent never steps sideways (a two-pixel line would
    // otherwise, as its error starts at zero).
    if (error >= 0 && minor_length > 0) {
      minor += minor_step;
      error -= major;
    }
  }
}

void krel_pixel_surface::polygon(int count, const krel_point *points, int dx, int dy, const krel_rgb &outline,
                                 const krel_rgb &fill) const {
  if (count < 3) {
    if (krel_debug_level > 0)
      krel_log_printf("Error in krel_bitmap::DrawPolygon(), only got %d points, need a minimum of 3.\n", count);
    return;
  }
  if (count > max_polygon_points) {
    if (krel_debug_level > 0)
      krel_log_printf("Error in krel_bitmap::DrawPolygon(), got %d points, max is %d.\n", count, max_polygon_points);
    return;
  }
  if (!data || !points) return;

  auto px = [&](int i) { return (int64_t)points[i].x + dx; };
  auto py = [&](int i) { return (int64_t)points[i].y + dy; };

  std::vector<polygon_edge> edges;
  edges.reserve((size_t)count);
  int64_t top = py(0), bottom = py(0);
  for (int i = 0; i < count; ++i) {
    int from = i == 0 ? count - 1 : i - 1;
    int64_t ax = px(from), ay = py(from), bx = px(i), by = py(i);
    top = std::min({top, ay, by});
    bottom = std::max({bottom, ay, by});
    if (ay == by) continue;
    if (ay > by) {
      std::swap(ax, bx);
      std::swap(ay, by);
    }
    edges.push_back({ay, by, 0, (double)(bx - ax) / (double)(by - ay), (double)ax});
  }
  sort_edges(edges);

  // Scan lines below the surface change nothing that shows.
  int64_t last = std::min<int64_t>(bottom, height - 1);
  int64_t y = top;
  if (y < -scan_lines_walked_above) {
    // Every scan line up to `skipped` would only have switched edges on, moved them on
    // by one line and dropped the finished ones.
    int64_t skipped = -scan_lines_walked_above - 1;
    std::vector<polygon_edge> kept;
    for (polygon_edge e : edges) {
      if (e.ymax <= skipped) continue;
      if (e.ymin <= skipped) {
        e.active = 1;
        e.x += e.slope * (double)(skipped + 1 - e.ymin);
        e.ymin = skipped + 1;
      }
      kept.push_back(e);
    }
    edges.swap(kept);
    sort_edges(edges);
    y = skipped + 1;
  }
  for (; y <= last; ++y) {
    const polygon_edge *left = nullptr;
    for (polygon_edge &e : edges) {
      if (e.ymin > y) continue;
      if (!e.active) {
        e.active = 1;
        continue;
      }
      if (!left) {
        left = &e;
        continue;
      }
      if (y >= 0) line(truncated(left->x), y, truncated(e.x), y, fill);
      left = nullptr;
    }
    edges.erase(std::remove_if(edges.begin(), edges.end(), [&](const polygon_edge &e) { return e.ymax <= y; }),
                edges.end());
    for (polygon_edge &e : edges) {
      if (e.ymin <= y) {
        e.ymin = y + 1;
        e.x += e.slope;
      }
    }
    sort_edges(edges);
  }

  for (int i = 0; i < count; ++i) {
    int before = i == 0 ? count - 1 : i - 1;
    line(px(i), py(i), px(before), py(before), outline);
  }
}

void krel_pixel_surface::glyph_opaque(const krel_pixel_surface &glyph, int x, int y, const krel_rgb &fg,
                                      const krel_rgb &bg) const {
  for_covered_pixels(*this, glyph, x, y, [&](const uint8_t *s, uint8_t *d) {
    int64_t a = s[1];
    if (a == 0) {
      store_rgb(d, bg);
      return;
    }
    d[0] = low_byte(((int64_t)fg.r * a + (int64_t)bg.r * (255 - a)) / 256);
    d[1] = low_byte(((int64_t)fg.g * a + (int64_t)bg.g * (255 - a)) / 256);
    d[2] = low_byte(((int64_t)fg.b * a + (int64_t)bg.b * (255 - a)) / 256);
  });
}

void krel_pixel_surface::glyph_transparent(const krel_pixel_surface &glyph, int x, int y, const krel_rgb &fg) const {
  for_covered_pixels(*this, glyph, x, y, [&](const uint8_t *s, uint8_t *d) {
    int64_t a = s[1];
    if (a == 0) return;
    d[0] = low_byte(((int64_t)fg.r * a + (int64_t)d[0] * (255 - a)) / 256);
    d[1] = low_byte(((int64_t)fg.g * a + (int64_t)d[1] * (255 - a)) / 256);
    d[2] = low_byte(((int64_t)fg.b * a + (int64_t)d[2] * (255 - a)) / 256);
  });
}

namespace {

// Walks the bytes of a text, drawing each glyph and advancing by its width; stops once
// the pen has left the right edge, after which nothing more could show.
template <typename Draw>
void walk_text(const krel_pixel_surface &s, const krel_glyph_set &glyphs, const char *text, int64_t length, int x,
               int y, Draw draw) {
  if (!text || y > s.height || x > s.width) return;
  int64_t pen = x;
  const unsigned char *p = (const unsigned char *)text;
  // A negative length stands for a NUL-terminated text.
  for (int64_t i = 0; (length < 0 ? p[i] != 0 : i < length) && pen < s.width; ++i) {
    const krel_pixel_surface *glyph = glyphs.lookup(p[i]);
    if (!glyph) continue;
    draw(*glyph, (int)pen);
    pen += glyph->width;
  }
}

}  // namespace

void krel_pixel_surface::text_opaque(const krel_glyph_set &glyphs, const char *text, int x, int y, const krel_rgb &fg,
                                     const krel_rgb &bg) const {
  walk_text(*this, glyphs, text, -1, x, y,
            [&](const krel_pixel_surface &glyph, int at) { glyph_opaque(glyph, at, y, fg, bg); });
}

void krel_pixel_surface::text_transparent(const krel_glyph_set &glyphs, const char *text, int x, int y,
                                          const krel_rgb &fg) const {
  if (text) text_transparent(glyphs, text, (int64_t)strlen(text), x, y, fg);
}

void krel_pixel_surface::text_opaque(const krel_glyph_set &glyphs, const char *text, int64_t length, int x, int y,
                                     const krel_rgb &fg, const krel_rgb &bg) const {
  walk_text(*this, glyphs, text, length < 0 ? 0 : length, x, y,
            [&](const krel_pixel_surface &glyph, int at) { glyph_opaque(glyph, at, y, fg, bg); });
}

void krel_widen_to_groups_of_four(int64_t *x1, int64_t *x2, int64_t lowest, int64_t highest) {
  const int64_t width = *x2 - *x1;
  if (width <= 0) return;
  const int64_t wanted = (width + 3) / 4 * 4;
  if (*x1 + wanted <= highest)
    *x2 = *x1 + wanted;
  else if (*x2 - wanted >= lowest)
    *x1 = *x2 - wanted;
}

void krel_pixel_surface::text_transparent(const krel_glyph_set &glyphs, const char *text, int64_t length, int x, int y,
                                          const krel_rgb &fg) const {
  // The usual case, a colour in range, mixes in 32-bit arithmetic, where the division by
  // 256 of a product that cannot be negative is a shift, and only over each glyph's ink.
  const bool in_range = fg.r >= 0 && fg.r <= 255 && fg.g >= 0 && fg.g <= 255 && fg.b >= 0 && fg.b <= 255;
  if (!in_range || !data) {
    walk_text(*this, glyphs, text, length < 0 ? 0 : length, x, y,
              [&](const krel_pixel_surface &glyph, int at) { glyph_transparent(glyph, at, y, fg); });
    return;
  }
  if (!text || y > height || x > width) return;
  const uint32_t r = (uint32_t)fg.r, g = (uint32_t)fg.g, b = (uint32_t)fg.b;
  const uint32_t fg_rb = r | b << 16;
#if defined(__SSE2__)
  // The colour in the 16-bit lanes of two pixels (alpha's lane is replaced afterwards).
  const __m128i fg16 = _mm_set_epi16(0, (short)b, (short)g, (short)r, 0, (short)b, (short)g, (short)r);
#endif
  const int64_t count = length < 0 ? 0 : length;
  const unsigned char *p = (const unsigned char *)text;
  int64_t pen = x;
  for (int64_t i = 0; i < count && pen < width; ++i) {
    const int index = p[i] & 0x7F;
    const krel_pixel_surface *glyph = glyphs.cells[index];
    if (!glyph) continue;
    if (!glyphs.ink_known[index] || !glyph->data) {
      glyph_transparent(*glyph, (int)pen, y, fg);
      pen += glyph->width;
      continue;
    }
    const krel_glyph_ink &ink = glyphs.ink[index];
    // The ink's rows and columns that land on the surface, widened to whole groups of
    // four pixels where the cell and the surface have room: pixels beside the ink have
    // no coverage and keep their value, and the four-pixel path is cheaper than the
    // one-pixel path for the odd pixels left over.
    int64_t x1 = std::max<int64_t>(pen + ink.left, 0), x2 = std::min<int64_t>(pen + ink.right, width);
    krel_widen_to_groups_of_four(&x1, &x2, std::max<int64_t>(pen, 0), std::min<int64_t>(pen + glyph->width, width));
    const int64_t y1 = std::max<int64_t>((int64_t)y + ink.top, 0),
                  y2 = std::min<int64_t>((int64_t)y + ink.bottom, height);
    for (int64_t row = y1; row < y2; ++row) {
      const uint8_t *s = glyph->pixel((int)(x1 - pen), (int)(row - y));
      uint8_t *d = pixel((int)x1, (int)row);
      int64_t column = x1;
#if defined(__SSE2__)
      if constexpr (std::endian::native == std::endian::little) {
        // Four pixels at a time, each channel in a 16-bit lane: the same products and
        // shifts as one pixel below (a product sum never exceeds 255 * 255).
        for (; column + 4 <= x2; column += 4, s += 16, d += 16) {
          const __m128i zero = _mm_setzero_si128();
          const __m128i glyph_pixels = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
          const __m128i dest = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d));
          const __m128i a32 = _mm_and_si128(_mm_srli_epi32(glyph_pixels, 8), _mm_set1_epi32(0xff));
          const __m128i a_pairs = _mm_or_si128(a32, _mm_slli_epi32(a32, 16));
          const __m128i a_lo = _mm_unpacklo_epi32(a_pairs, a_pairs), a_hi = _mm_unpackhi_epi32(a_pairs, a_pairs);
          const __m128i full = _mm_set1_epi16(255);
          const __m128i d_lo = _mm_unpacklo_epi8(dest, zero), d_hi = _mm_unpackhi_epi8(dest, zero);
          const __m128i mixed_lo = _mm_srli_epi16(
              _mm_add_epi16(_mm_mullo_epi16(fg16, a_lo), _mm_mullo_epi16(d_lo, _mm_sub_epi16(full, a_lo))), 8);
          const __m128i mixed_hi = _mm_srli_epi16(
              _mm_add_epi16(_mm_mullo_epi16(fg16, a_hi), _mm_mullo_epi16(d_hi, _mm_sub_epi16(full, a_hi))), 8);
          const __m128i alpha_mask = _mm_set1_epi32(-0x1000000);
          __m128i mixed = _mm_packus_epi16(mixed_lo, mixed_hi);
          mixed = _mm_or_si128(_mm_andnot_si128(alpha_mask, mixed), _mm_and_si128(alpha_mask, dest));
          // Uninked pixels keep their value.
          const __m128i keep = _mm_cmpeq_epi32(a32, zero);
          const __m128i out = _mm_or_si128(_mm_and_si128(keep, dest), _mm_andnot_si128(keep, mixed));
          _mm_storeu_si128(reinterpret_cast<__m128i *>(d), out);
        }
      }
#endif
      for (; column < x2; ++column, s += 4, d += 4) {
        const uint32_t a = s[1];
        if constexpr (std::endian::native == std::endian::little) {
          // Red and blue side by side in 16-bit lanes of one word (each sum stays below
          // 65536), green alone: three products a pixel instead of six. Uninked pixels
          // keep their value by a select rather than a branch, which anti-aliased edges
          // would keep mispredicting.
          const uint32_t rest = 255 - a;
          uint32_t pixel_word;
          memcpy(&pixel_word, d, 4);
          const uint32_t rb = ((fg_rb * a + (pixel_word & 0x00ff00ffu) * rest) >> 8) & 0x00ff00ffu;
          const uint32_t gg = ((g * a + (pixel_word >> 8 & 0xffu) * rest) >> 8) << 8;
          const uint32_t mixed = (pixel_word & 0xff000000u) | rb | gg;
          pixel_word = a != 0 ? mixed : pixel_word;
          memcpy(d, &pixel_word, 4);
        } else {
          if (a == 0) continue;
          const uint32_t rest = 255 - a;
          d[0] = (uint8_t)((r * a + d[0] * rest) >> 8);
          d[1] = (uint8_t)((g * a + d[1] * rest) >> 8);
          d[2] = (uint8_t)((b * a + d[2] * rest) >> 8);
        }
      }
    }
    pen += glyph->width;
  }
}

void krel_pixel_surface::blit(const krel_pixel_surface &source, int x, int y) const {
  if (!data || !source.data) return;
  clipped_range cols, rows;
  if (!clip_range(x, source.width, width, &cols) || !clip_range(y, source.height, height, &rows)) return;
  for (int64_t r = 0; r < rows.count; ++r)
    memmove(pixel((int)cols.dest_begin, (int)(rows.dest_begin + r)),
            source.pixel((int)cols.source_begin, (int)(rows.source_begin + r)), (size_t)cols.count * 4);
}

void krel_pixel_surface::blit_scaled_by_alpha(const krel_pixel_surface &source, int x, int y) const {
  for_covered_pixels(*this, source, x, y, [](const uint8_t *s, uint8_t *d) {
    unsigned a = s[3];
    d[0] = (uint8_t)((s[0] * a) >> 8);
    d[1] = (uint8_t)((s[1] * a) >> 8);
    d[2] = (uint8_t)((s[2] * a) >> 8);
  });
}
