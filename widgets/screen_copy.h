#pragma once
// Copies a finished bitmap to a window.
//
// The fast way (krel_screen_copy, one per window): on an X server that shares memory
// with the program (MIT-SHM, shared_image.h), the bitmap's pixels are converted once
// into a shared segment and the server copies them from there into whatever the
// toolkit's paint is drawing on (GTK 3 paints a frame into a back buffer of its own
// and copies that to the window afterwards, so a put straight to the window would be
// painted over). Only the part of the bitmap inside the paint's clip is converted and
// sent, so a small exposure costs little. The segment is kept for the window's size and
// freed when the size changes, when the client rests (release) or when the window goes.
// A window may also paint straight onto the segment in the server's byte order
// (begin_server_order_paint); its bitmap then lags behind until read_back.
//
// The present way (krel_copy_to_window), taken whenever the fast one cannot serve: a
// display without the extension or on another machine, a visual that is not 24/32-bit
// TrueColor, a paint that does not draw on an X drawable (Wayland, printing), a scaled
// or rotated device context. It hands the pixels to the toolkit's graphics context as a
// plain image; the toolkit's own bitmap drawing would convert them through fresh shared
// memory at every change, which costs tens of milliseconds at the main frame's size.
//
// The client's surfaces are opaque, so the alpha channel is not copied. Main thread only.

#include <wx/dc.h>
#include <wx/dcclient.h>

#include "krel_bitmap.h"

struct krel_shared_image;
struct krel_pixel_surface;
class wxWindow;

// Draws the whole bitmap with its top-left corner at (x, y) of the window's DC (a
// paint or client DC), through the toolkit. A bitmap whose pixels cannot be read is
// drawn by the toolkit's bitmap drawing.
void krel_copy_to_window(wxWindowDC &dc, const krel_bitmap &bitmap, int x, int y);

// How paints of one window reach the X server.
class krel_screen_copy {
 public:
  krel_screen_copy() = default;
  ~krel_screen_copy() { release(); }
  krel_screen_copy(const krel_screen_copy &) = delete;
  krel_screen_copy &operator=(const krel_screen_copy &) = delete;

  // Draws the bitmap at (x, y) of the window's DC: through shared memory when it can,
  // else as krel_copy_to_window does. When the caller knows that the bitmap differs from
  // what the last copy drew only inside the changed_count rectangles of changed (bitmap
  // coordinates), only those are converted anew; null stands for "anywhere".
  void copy(wxWindowDC &dc, const krel_bitmap &bitmap, int x, int y, const wxRect *changed = nullptr,
            int changed_count = 0);
  // Puts the bitmap straight onto the window's own X window, outside the toolkit's paint
  // (for windows given one by paint_directly), leaving out the window's shown children;
  // changed as for copy. False, having drawn nothing, when that cannot be done now: not
  // on X11 or not through shared memory, no X window of its own, not viewable, or a size
  // change the toolkit has not carried out yet. The caller then asks for a normal paint.
  bool copy_to_own_window(wxWindow *window, const krel_bitmap &bitmap, const wxRect *changed = nullptr,
                          int changed_count = 0);
  // Painting straight onto the shared segment in the server's byte order, for windows
  // given their own X window by paint_directly: nothing is converted, and the bitmap is
  // left behind until read_back. begin checks what copy_to_own_window checks, brings the
  // segment up to the bitmap when it does not hold it, waits until the server has read
  // the last put, and lends out the segment as a surface whose pixels are the bitmap's
  // with red and blue swapped (each a 0xffRRGGBB word on a little-endian host). False,
  // with nothing done, when that cannot be done now, also when a segment of another
  // display, depth or size would have to replace the one kept: the caller then paints the
  // bitmap, brought up to date, and copies it.
  bool begin_server_order_paint(wxWindow *window, const krel_bitmap &bitmap, krel_pixel_surface *segment);
  // Puts what changed (as for copy) of the painted segment onto the window that begin
  // was given, leaving out its shown children; stores the paint streamed past the cache
  // are fenced first.
  void end_server_order_paint(const wxRect *changed, int changed_count);
  // Makes the bitmap what the segment holds, after paints onto the segment.
  void read_back(const krel_bitmap &bitmap) const;
  // Frees the shared segment; the next copy makes a new one when it needs it.
  void release();
  // Whether the last copy went through shared memory.
  bool last_copy_shared() const { return shared_last; }

  // Switches the shared-memory way on or off for every window (on at start); the tests
  // use it to see the other way work on the same server.
  static void allow_shared_memory(bool on);

  // Gives the window an X window of its own that the toolkit paints without a back
  // buffer, as its GL canvas does, once the window is realised: its paints then land
  // straight on the screen, and a repaint no longer has the toolkit paint the parents'
  // backgrounds into a fresh frame-sized buffer and copy that again. For windows that
  // repaint whole screenfuls often (the text views) and that nothing overlaps. Does
  // nothing off X11, nor where the shared segment cannot serve the window's visual (a
  // 16-bit screen, a server without the extension): there the window keeps the
  // toolkit's back buffer, through which the present way draws right.
  static void paint_directly(wxWindow *window);

  // A rectangle in pixels.
  struct area {
    int x, y, w, h;
  };

 private:
  // The most pieces a copy is split into; a clip of more goes the toolkit's way.
  static constexpr int max_parts = 16;

  bool copy_shared(wxWindowDC &dc, const krel_bitmap &bitmap, int x, int y, const wxRect *changed, int changed_count);

  // Keeps image for this display, depth and size (X types, as void pointers so that
  // this header stays free of Xlib's macros), making a new one when needed.
  bool shared_image_for(void *display, void *visual, int depth, int width, int height);
  // Converts what the segment lacks of parts (bitmap coordinates) and queues their puts
  // onto the drawable with the bitmap's corner at (to_x, to_y); with only_changed (the
  // drawable shows the rest already) only the changed parts are put.
  void put_parts(const krel_pixel_surface &s, const area *parts, int part_count, const wxRect *changed,
                 int changed_count, bool only_changed, unsigned long drawable, int to_x, int to_y);

  krel_shared_image *image = nullptr;
  bool shared_last = false;
  // The segment holds the whole bitmap as the last copy drew it.
  bool segment_current = false;
  // The window shows the bitmap as the last copy drew it (where it is not covered: the
  // X server asks for a paint of what gets uncovered), so a direct copy need put only
  // what changed.
  bool window_current = false;
  // Where the paint onto the segment begun last goes: the X window, less its children.
  area direct_parts[max_parts] = {};
  int direct_part_count = 0;
  unsigned long direct_drawable = 0;
};
