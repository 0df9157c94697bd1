#pragma once
// The group display's picture, drawn on plain pixels: one row per record of the list,
// member rows with hit-point, mana and move bars and the name, follower rows with hit
// points and moves beside their text, a separator before the first "-" follower row,
// and a frame in the button theme's first colour. Also which record a pointer height
// names, for the tool tip. The numbers are the server's: bar fills are computed in 64
// bits and clamped to the bar. Main thread only.

#include <cstdint>

#include "group_members.h"
#include "widgets/pixel_surface.h"

// How the display is drawn: where it stands (1 docked in the frame, anything else
// embedded in the main display), the player's arrangement (group_status_display: 1
// vertical bars, any other value horizontal ones) and inverted-bars setting, the frame
// colour and the two row heights.
struct krel_group_look {
  int32_t placement = 0;
  int32_t display_setting = 1;
  int32_t inverted_bars = 0;
  krel_rgb frame_color = {128, 128, 128};
  int32_t member_row_height = 24;
  int32_t text_row_height = 13;
};

enum krel_group_bar_style : int32_t {
  // A dark track on two sides of the bar.
  krel_group_bar_plain = 0,
  // A grey box end at both ends and a grey line through the middle of the track.
  krel_group_bar_boxed = 1,
};

// The bar length of a row of width w for the arrangement: at least 1.
int32_t krel_group_bar_length(int32_t w, int32_t display_setting);

// The filled length of a bar of length length for value of maximum (a maximum below 1
// counts as 1), within 0..length.
int32_t krel_group_bar_fill(int64_t value, int64_t maximum, int32_t length);

// One bar at (x, y) of length x h. Left-anchored bars grow from x, the others from the
// right end; inverted bars fill what is missing instead of what is left. Nothing when
// both value and maximum are 0 or less.
void krel_draw_group_bar(const krel_pixel_surface &surface, int32_t x, int32_t y, int32_t length, int32_t h,
                         int32_t value, int32_t maximum, const krel_rgb &fill, const krel_rgb &highlight,
                         bool left_anchored, bool inverted, int32_t style);

// Where a row's text of tw x th stands in a row at height y of width w and height h
// with bar length bar.
krel_point krel_group_text_position(const krel_group_look &look, int32_t kind, int32_t y, int32_t w, int32_t h,
                                    int32_t bar, int32_t tw, int32_t th);

// One record's row at (x, y), w x h.
void krel_draw_group_row(const krel_pixel_surface &surface, const krel_glyph_set &font, const krel_group_member &row,
                         int32_t x, int32_t y, int32_t w, int32_t h, const krel_group_look &look);

// The whole display: black, the rows of the list from first, the frame.
void krel_draw_group_display(const krel_pixel_surface &surface, const krel_glyph_set &font,
                             const krel_group_member *first, const krel_group_look &look);

// The record whose row holds the pointer height py, or null.
const krel_group_member *krel_group_member_at(const krel_group_member *first, int32_t py, const krel_group_look &look);
