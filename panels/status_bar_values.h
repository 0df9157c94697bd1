#pragma once
// What the status bar shows and where: the five status icons, the round-trip time, the
// game's time of day and the scroll-lock mark, with the layout that places them, the
// picture drawn on plain pixels, and what a pointer position over the bar means. The
// sky bar between the icons and the time is a window of its own (sky_bar.h); the layout
// only says where it goes. Main thread only.

#include <cstdint>

#include "runtime/string_buffer.h"
#include "widgets/krel_rgb.h"
#include "widgets/pixel_surface.h"

struct krel_status_bar_geometry {
  int32_t text_y = 0;
  int32_t latency_x = 0;
  int32_t latency_right = 0;
  int32_t time_x = 0;
  int32_t time_right = 0;
  int32_t scroll_mark_x = 0;
  int32_t scroll_mark_right = 0;
  // The sky bar stands at (sky_x, sky_y), sky_width wide and the bar's height less 2.
  int32_t sky_width = 0;
};

struct krel_status_bar_values {
  static constexpr int icon_count = 5;
  static constexpr int sky_x = 100;
  static constexpr int sky_y = 1;

  krel_status_bar_values();
  krel_status_bar_values(const krel_status_bar_values &) = delete;
  krel_status_bar_values &operator=(const krel_status_bar_values &) = delete;

  // No latency, no time, grey time colour, no icons.
  void reset();
  // The server's printed time; null leaves it empty. Cut at the buffer's capacity.
  void set_time_text(const char *text);

  // Milliseconds; 0 shows nothing.
  int32_t latency = 0;
  krel_string_buffer time_text;
  krel_rgb time_color = {192, 192, 192};
  // 0 hidden, anything else shown.
  int32_t icon_states[icon_count] = {};
  krel_status_bar_geometry geometry;
};

// Places the texts and the mark from the right end of a bar of width x height;
// scroll_mark_width is the width of the scroll-lock image. A bar so narrow that the time
// would start at x 130 or less keeps a 21-pixel sky bar and pushes the rest to the right.
void krel_status_bar_layout(const krel_glyph_set &font, int width, int height, int scroll_mark_width,
                            krel_status_bar_geometry *geometry);

// The images the bar draws: the five icons and the scroll-lock mark; a null entry is
// skipped.
struct krel_status_bar_images {
  const krel_pixel_surface *icons[krel_status_bar_values::icon_count] = {};
  const krel_pixel_surface *scroll_mark = nullptr;
};

// The left x of icon index 0..4.
inline int krel_status_icon_x(int index) {
  return 2 + 18 * index;
}

void krel_draw_status_bar_panel(const krel_pixel_surface &surface, const krel_glyph_set &font,
                                const krel_status_bar_values &values, const krel_status_bar_images &images,
                                int scroll_locked, int edge_flags, int32_t flash_state);

// What a mouse event at x px does: scroll the main display to its end (a left button
// held on the mark while scroll-back is locked), or set the tool tip (null: none).
struct krel_status_bar_mouse_action {
  bool scroll_to_bottom = false;
  const char *tooltip = nullptr;
};
krel_status_bar_mouse_action krel_status_bar_mouse(const krel_status_bar_values &values, int px, int scroll_locked,
                                                   int left_down);
