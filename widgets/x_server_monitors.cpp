#include "widgets/x_server_monitors.h"

#include <gdk/gdk.h>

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

// The server pixels per toolkit unit on the monitor of that area (in server pixels):
// the scale of the toolkit's monitor that holds its middle, else the screen's own (a
// monitor without an output is not among the toolkit's).
int scale_of(GdkDisplay *display, const wxRect &pixels) {
  const wxPoint middle(pixels.x + pixels.width / 2, pixels.y + pixels.height / 2);
  const int monitors = gdk_display_get_n_monitors(display);
  for (int i = 0; i < monitors; i++) {
    GdkMonitor *monitor = gdk_display_get_monitor(display, i);
    if (monitor == nullptr) continue;
    const int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle units;
    gdk_monitor_get_geometry(monitor, &units);
    const wxRect in_pixels(units.x * scale, units.y * scale, units.width * scale, units.height * scale);
    if (in_pixels.Contains(middle)) return scale;
  }
  GdkWindow *root = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
  return root != nullptr ? gdk_window_get_scale_factor(root) : 1;
}

// An area of the server's pixels in the toolkit's units, reckoned as the toolkit
// reckons its own monitors: the origin and the size each divided, truncating.
wxRect in_units(const wxRect &pixels, int scale) {
  if (scale < 1) scale = 1;
  return wxRect(pixels.x / scale, pixels.y / scale, pixels.width / scale, pixels.height / scale);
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
    const wxRect pixels(monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height);
    const wxRect area = in_units(pixels, scale_of(toolkit_display, pixels));
    found.insert(monitors[i].primary ? found.begin() : found.end(), area);
  }
  XRRFreeMonitors(monitors);
  if (found.empty()) return false;
  *areas = found;
  return true;
}
