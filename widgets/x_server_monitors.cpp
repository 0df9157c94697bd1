#include "widgets/x_server_monitors.h"

// Last: the X headers define names (None, Bool) that other headers use.
#include <X11/extensions/Xrandr.h>
#include <gdk/gdkx.h>

namespace {

// Monitors as a list of their own came with RandR 1.5.
bool lists_monitors(Display *display) {
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 0;
  if (!XRRQueryExtension(display, &event_base, &error_base)) return false;
  if (!XRRQueryVersion(display, &major, &minor)) return false;
  return major > 1 || (major == 1 && minor >= 5);
}

}  // namespace

bool krel_x_server_monitors(std::vector<wxRect> *areas) {
  GdkDisplay *toolkit_display = gdk_display_get_default();
  if (toolkit_display == nullptr || !GDK_IS_X11_DISPLAY(toolkit_display)) return false;
  Display *display = GDK_DISPLAY_XDISPLAY(toolkit_display);
  if (!lists_monitors(display)) return false;
  int count = 0;
  XRRMonitorInfo *monitors = XRRGetMonitors(display, gdk_x11_get_default_root_xwindow(), True, &count);
  if (monitors == nullptr) return false;
  std::vector<wxRect> found;
  for (int i = 0; i < count; i++) {
    const wxRect area(monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height);
    found.insert(monitors[i].primary ? found.begin() : found.end(), area);
  }
  XRRFreeMonitors(monitors);
  if (found.empty()) return false;
  *areas = found;
  return true;
}
