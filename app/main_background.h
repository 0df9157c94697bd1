#pragma once
// The main frame's own surface, which shows wherever no panel covers it: a cached
// background bitmap in the current background theme, and in the corner the window
// layout leaves free the game's logo with the web host beneath it, which opens the
// game's web site when pressed.
//
// The bitmap is painted only when the window outgrows it or the theme or its style
// changes; an ordinary paint just copies it. It grows in steps of 256 pixels and never
// shrinks, so resizing by a few pixels does not make a new one. While the client rests,
// the frame is hardly ever painted (the panels cover most of it and paint themselves),
// so the bitmap and the screen copy's segment, 3 MiB each at the usual size, go back to
// the system (rest); the next paint of the frame paints the theme again at the size kept. The logo (opaque) is
// put into the bitmap where it shows, the pixels it covers kept aside for when it
// moves, so that a paint is one copy of the bitmap through the window's screen copy
// (screen_copy.h): the toolkit's own bitmap drawing converts every bitmap through
// fresh shared memory, tens of milliseconds at the frame's first paint. Main thread
// only.

#include <cstdint>

#include "widgets/screen_copy.h"

class krel_bitmap;
class wxWindowDC;
class wxFont;

// The logo's caption is the game's web host (krel_web_host), and its main web page the
// host's root with this query.
inline constexpr char krel_main_web_page_query[] = "/?wendle";
inline constexpr char krel_main_web_page_notice[] = "Opening the main Vellmora web page in your browser...";

constexpr int krel_background_step = 256;

// One side of a new background bitmap for a needed side: rounded down to a multiple of
// the step, then one step more (984 gives 1024, 1024 gives 1280).
int32_t krel_background_side(int32_t needed);

// What bringing a bitmap of (bitmap_width, bitmap_height) ((-1, -1): none) up to a
// client area of (width, height) takes.
enum krel_background_action { background_keep = 0, background_repaint = 1, background_grow = 2 };
struct krel_background_plan {
  krel_background_action action;
  int32_t width;  // the bitmap's size after it
  int32_t height;
};
// changed: the theme or its style differ from those of the last paint.
krel_background_plan krel_plan_background(int32_t bitmap_width, int32_t bitmap_height, int32_t width, int32_t height,
                                          int changed);

struct krel_logo_rect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};
// Where the logo, its caption and the rectangle around both go.
struct krel_logo_placement {
  int32_t logo_x;
  int32_t logo_y;
  int32_t caption_x;
  int32_t caption_y;
  krel_logo_rect rect;
};
// For the window layout, the client area (width, height), the logo's size and the
// caption's extent: layout 2 puts the logo at the top left, layout 1 at the bottom
// left, layout 0 and any other at the bottom right.
krel_logo_placement krel_place_logo(int32_t layout, int32_t width, int32_t height, int32_t logo_width,
                                    int32_t logo_height, int32_t caption_width, int32_t caption_height);
// 1 when (x, y) lies strictly inside rect: a point on its border is outside.
int krel_logo_hit(const krel_logo_rect &rect, int32_t x, int32_t y);

class krel_main_background {
 public:
  krel_main_background() = default;
  ~krel_main_background();
  krel_main_background(const krel_main_background &) = delete;
  krel_main_background &operator=(const krel_main_background &) = delete;

  // Brings the bitmap up to the client area and the theme (style, theme: the settings'
  // values, which tell whether the current background theme changed since the last
  // paint); answers what it did.
  krel_background_action redraw(int32_t width, int32_t height, int32_t style, int32_t theme);
  // Copies the bitmap to dc and draws the logo and its caption where layout puts them
  // in the client area (width, height), first painting the theme again into a bitmap of
  // the size kept when rest gave it back; 0 without a bitmap ever made (nothing drawn).
  int paint(wxWindowDC &dc, int32_t width, int32_t height, int32_t layout);
  // Gives the bitmap, what the logo covers and the screen copy's segment back; the size,
  // the theme and the logo's place are kept.
  void rest();
  // 1 when (x, y) lies inside the logo as last painted.
  int logo_hit(int32_t x, int32_t y) const { return krel_logo_hit(logo, x, y); }

  // Null while at rest.
  const krel_bitmap *bitmap() const { return background; }
  // The bitmap's size, kept while at rest; -1 before the first.
  int32_t bitmap_width() const { return width_kept; }
  int32_t bitmap_height() const { return height_kept; }
  const krel_logo_rect &logo_rect() const { return logo; }
  // Bitmaps painted with the theme, and paints of the frame that drew something.
  int32_t theme_paints() const { return painted; }
  int32_t frame_paints() const { return frame_painted; }
  // Bitmaps painted again after a rest gave them back.
  int32_t restores() const { return restored; }

 private:
  // Puts the logo image into the bitmap at (x, y), first giving back the pixels it
  // covered at its last place.
  void place_logo(const krel_bitmap &image, int32_t x, int32_t y);

  // Paints the theme into background, which covers the logo.
  void paint_theme();

  krel_bitmap *background = nullptr;
  int32_t width_kept = -1;
  int32_t height_kept = -1;
  krel_screen_copy copier;
  // What the logo covers in the bitmap, and where; placed: the bitmap holds the logo.
  krel_bitmap *under_logo = nullptr;
  int32_t logo_x = 0;
  int32_t logo_y = 0;
  bool logo_placed = false;
  int32_t last_style = -1;
  int32_t last_theme = -1;
  int32_t painted = 0;
  int32_t frame_painted = 0;
  int32_t restored = 0;
  wxFont *font = nullptr;
  krel_logo_rect logo;
};
