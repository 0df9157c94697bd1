#include "screen_grab.h"

#include <wx/utils.h>

// Last: the X11 headers define macros that clash with names in the toolkit's headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

wxImage grab_screen(const wxRect &rect) {
  wxImage image(rect.width, rect.height);
  Display *display = static_cast<Display *>(wxGetDisplayInfo().dpy);
  if (!display || rect.width < 1 || rect.height < 1) return image;
  XSync(display, False);
  XImage *shot =
      XGetImage(display, DefaultRootWindow(display), rect.x, rect.y, rect.width, rect.height, AllPlanes, ZPixmap);
  if (!shot) return image;
  for (int y = 0; y < rect.height; ++y)
    for (int x = 0; x < rect.width; ++x) {
      unsigned long pixel = XGetPixel(shot, x, y);
      image.SetRGB(x, y, (pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
    }
  XDestroyImage(shot);
  return image;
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
    if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
        attributes.override_redirect)
      found.emplace_back(attributes.x, attributes.y, attributes.width, attributes.height);
  }
  if (children) XFree(children);
  return found;
}
