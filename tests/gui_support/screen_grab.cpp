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
