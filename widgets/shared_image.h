#pragma once
// An image in System V shared memory that the X server reads straight from the
// segment (the MIT-SHM extension), so that putting a window's worth of pixels on a
// drawable costs the server one copy and the program no socket traffic. Made for one
// display, one pixel depth and one size; whoever draws at another size makes a new one.
//
// The segment is marked for removal as soon as the server has attached it, so that
// nothing is left behind when the program dies; it goes when both sides detach
// (krel_shared_image_free). The pixel layout is checked when the image is made: 32 bits
// per pixel with red, green and blue in bits 16..23, 8..15 and 0..7 of a pixel in the
// host's byte order, which is what a TrueColor visual of depth 24 or 32 on a local
// server gives. Anything else (another layout, no extension, a remote server whose
// attach fails) gives no image, and the caller copies another way.
//
// Main thread only (the thread that owns the display connection).

#include <X11/Xlib.h>

#include <cstdint>

struct krel_shared_image;

// A new image of width x height for drawables of the given depth on the display;
// visual may be null (pixmaps have none), the layout is then that of the screen's
// default visual. Null, after at most one round trip, when shared memory cannot serve
// this display; a display that refused once is not asked again.
krel_shared_image *krel_shared_image_create(Display *display, Visual *visual, int depth, int width, int height);
// Whether images for drawables of this visual and depth can be made on the display:
// the extension is there, the display has not refused it, and the pixel layout is the
// one above. Asks the server nothing beyond the extension's presence; an attach may
// still fail later (a remote server).
bool krel_shared_image_fits(Display *display, Visual *visual, int depth);
// Detaches and frees the segment (both sides) and the image. Null is ignored.
void krel_shared_image_free(krel_shared_image *image);

int krel_shared_image_width(const krel_shared_image *image);
int krel_shared_image_height(const krel_shared_image *image);
int krel_shared_image_depth(const krel_shared_image *image);
Display *krel_shared_image_display(const krel_shared_image *image);

// Row y of the pixels, one uint32 per pixel (0xffRRGGBB). Waits for the server first
// when a put from this image may still be reading it, so what the caller writes never
// shows up in an earlier put.
uint32_t *krel_shared_image_row(krel_shared_image *image, int y);
// Row y for reading only: the server only reads the segment too, so no wait is needed.
const uint32_t *krel_shared_image_row_to_read(const krel_shared_image *image, int y);
// Bytes from one row to the next.
int krel_shared_image_stride(const krel_shared_image *image);
// Queues the rectangle (x, y, w, h) of the image onto the drawable at (to_x, to_y). The
// drawable must have the image's depth.
void krel_shared_image_put(krel_shared_image *image, Drawable drawable, int x, int y, int w, int h, int to_x, int to_y);

// Shared images alive in this process (for the tests and the leak check at exit).
int krel_shared_image_count();
