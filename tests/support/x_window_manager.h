#pragma once
// Acting on another program's windows as a window manager would: asking a window to
// close, as the player's close button does. Include it last: the X headers define
// names (None, Bool) that other headers use.

#include <X11/Xlib.h>

// Sends WM_DELETE_WINDOW to window and flushes it to the server.
inline void x_request_close(Display *display, Window window) {
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}
