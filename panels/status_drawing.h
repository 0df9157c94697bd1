#pragma once
// The status display's picture, drawn on plain pixels: the vitals, enemy and
// experience bars with their texts, the hundred-marks, and the bevel edges with their
// flash. Also which bar a pointer position names, for the tool tips. Every number is
// the server's and may be anything an int32 holds: products are taken in 64 bits and
// clamped, and marks that would crowd closer than two pixels are left out, so no value
// makes a paint slower than the bars are wide. Main thread only.

#include <cstdint>

#include "status_values.h"
#include "widgets/pixel_surface.h"

// Edge flash states (krel_status_display_base).
enum { krel_flash_off = 0, krel_flash_light = 1, krel_flash_dark = 2 };

// The fill length of a bar of width w showing value of maximum (a maximum below 1
// counts as 1), within 0..w.
int32_t krel_bar_fill(int64_t value, int64_t maximum, int32_t w);

// A bar at (x, y) of w x h filled to fill: a white track between two end marks, the
// filled part in fill_color with its top and bottom rows in highlight.
void krel_draw_status_bar(const krel_pixel_surface &surface, int x, int y, int w, int h, int32_t fill,
                          const krel_rgb &fill_color, const krel_rgb &highlight);

// One mark per hundred below the maximum, placed by value along the bar: white
// notches where the value falls short, highlight and fill dots above and below the bar
// where it is reached. Answers the number of marks drawn.
int krel_draw_hundred_marks(const krel_pixel_surface &surface, int x, int y, int w, int h, int32_t value,
                            int32_t maximum, const krel_rgb &fill_color, const krel_rgb &highlight);

// Bevel edges by flags (krel_bitmap's edge bits) with the flash colouring; nothing when
// flags is 0.
void krel_draw_flash_edges(const krel_pixel_surface &surface, int flags, int32_t flash_state);

// One text of the display and where it stands.
struct krel_status_text {
  char text[100];
  int x;
  int y;
};
// The texts the display shows for its values and text mode (at most five), in
// drawing order; answers how many.
int krel_status_display_texts(const krel_status_values &values, krel_status_text texts[5]);

// The whole display from its values (the layout must have run).
void krel_draw_status_display(const krel_pixel_surface &surface, const krel_glyph_set &font,
                              const krel_status_values &values, int edge_flags, int32_t flash_state);

// The tool-tip text for a pointer at (px, py), or null where no bar is.
const char *krel_status_display_tooltip(const krel_status_values &values, int px, int py);
