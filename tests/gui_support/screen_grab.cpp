/*
 * Reads the X server's screen back into images and works out how a wanted image looks there, so
 * that the two can be compared. The masks of the default visual give one channel object per
 * colour: grab_screen decodes each pixel with read, and as_the_screen_shows passes each colour
 * through kept, which drops the low bits and widens the rest with the same read. Each public
 * function fetches the display itself and returns early, without an X request, when there is none.
 */
#include "screen_grab.h"

#include <wx/utils.h>

#include <bit>
#include <cstdint>

// Last: the X11 headers define macros that clash with names in the toolkit's headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

namespace {

// One channel of a screen pixel: the bits under mask, widened to 8 bits by repeating
// them from the top, as the toolkit's drawing library widens them when it reads a
// screen of fewer bits.
struct channel {
  int shift = 0;
  int bits = 0;

  explicit channel(unsigned long mask) {
    // Leaves bits at 0, which read answers with 0 for every pixel.
    if (mask == 0) return;
    shift = std::countr_zero(mask);
    bits = std::popcount(mask);
  }
  int read(unsigned long pixel) const {
    if (bits == 0) return 0;
    const unsigned value = static_cast<unsigned>(pixel >> shift) & ((1u << bits) - 1);
    if (bits >= 8) return static_cast<int>(value >> (bits - 8));
    unsigned wide = 0;
    // With 5 bits holding 22, two rounds give 22 << 5 | 22 = 726 in 10 bits; the shift below by 10
    // - 8 = 2 leaves 181. The largest value, 31, becomes 255.
    for (int filled = 0; filled < 8; filled += bits) wide = wide << bits | value;
    return static_cast<int>(wide >> ((8 + bits - 1) / bits * bits - 8));
  }
  int kept(int value) const {
    // With 5 bits, 200 is cut to 200 >> 3 = 25, which read widens to 206.
    return bits >= 8 || bits == 0 ? value : read(static_cast<unsigned>(value) >> (8 - bits) << shift);
  }
};

struct screen_channels {
  channel red, green, blue;
};

screen_channels channels_of(Display *display) {
  const Visual *visual = DefaultVisual(display, DefaultScreen(display));
  return {channel(visual->red_mask), channel(visual->green_mask), channel(visual->blue_mask)};
}

}  // namespace

wxImage grab_screen(const wxRect &rect) {
  wxImage image(rect.width, rect.height);
  Display *display = static_cast<Display *>(wxGetDisplayInfo().dpy);
  if (!display || rect.width < 1 || rect.height < 1) return image;
  // Waits until the server has carried out the requests already sent on this connection, so
  // earlier drawing is in the picture.
  XSync(display, False);
  XImage *shot =
      XGetImage(display, DefaultRootWindow(display), rect.x, rect.y, rect.width, rect.height, AllPlanes, ZPixmap);
  if (!shot) return image;
  const screen_channels c = channels_of(display);
  for (int y = 0; y < rect.height; ++y)
    for (int x = 0; x < rect.width; ++x) {
      unsigned long pixel = XGetPixel(shot, x, y);
      image.SetRGB(x, y, c.red.read(pixel), c.green.read(pixel), c.blue.read(pixel));
    }
  // Frees the pixel data together with the XImage.
  XDestroyImage(shot);
  return image;
}

wxImage as_the_screen_shows(const wxImage &wanted) {
  // wxImage objects share their pixels when assigned, so writing through GetData without a deep
  // copy would change wanted too.
  wxImage image = wanted.Copy();
  Display *display = static_cast<Display *>(wxGetDisplayInfo().dpy);
  if (!display) return image;
  const screen_channels c = channels_of(display);
  unsigned char *p = image.GetData();
  for (int i = 0; i < image.GetWidth() * image.GetHeight(); ++i, p += 3) {
    p[0] = static_cast<unsigned char>(c.red.kept(p[0]));
    p[1] = static_cast<unsigned char>(c.green.kept(p[1]));
    p[2] = static_cast<unsigned char>(c.blue.kept(p[2]));
  }
  return image;
}

int screen_depth() {
  Display *display = static_cast<Display *>(wxGetDisplayInfo().dpy);
  return display ? DefaultDepth(display, DefaultScreen(display)) : 0;
}

bool server_offers_shared_copies() {
  Display *display = static_cast<Display *>(wxGetDisplayInfo().dpy);
  if (!display || !XShmQueryExtension(display)) return false;
  const Visual *visual = DefaultVisual(display, DefaultScreen(display));
  return DefaultDepth(display, DefaultScreen(display)) == 24 && visual->c_class == TrueColor &&
         visual->red_mask == 0xff0000 && visual->green_mask == 0xff00 && visual->blue_mask == 0xff;
}

std::vector<wxRect> override_redirect_windows() {
  std::vector<wxRect> found;
  Display *display = static_cast<Display *>(wxGetDisplayInfo().dpy);
  if (!display) return found;
  XSync(display, False);
  Window root = 0;
  Window parent = 0;
  Window *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return found;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    // The attributes are filled in only on success, so the call's result is tested first. The
    // position is relative to the parent, here the root window, and so already in screen
    // coordinates.
    if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
        attributes.override_redirect)
      found.emplace_back(attributes.x, attributes.y, attributes.width, attributes.height);
  }
  if (children) XFree(children);
  return found;
}
