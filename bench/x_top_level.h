#pragma once
// The top-level windows of an X server found by their titles, for the benchmarks that
// watch the client program's window. Include it after the other headers: the X headers
// define names (None, Bool) that other headers use.

#include <X11/Xlib.h>

#include <chrono>
#include <cstring>
#include <thread>

// The top-level window with the title, or 0.
inline Window bench_top_level_window(Display *display, const char *title) {
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned int count = 0;
  Window found = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
  for (unsigned int i = 0; i < count && !found; i++) {
    char *name = nullptr;
    if (XFetchName(display, children[i], &name) && name && strcmp(name, title) == 0) found = children[i];
    if (name) XFree(name);
  }
  if (children) XFree(children);
  return found;
}

// Looks for the window every poll until the limit -> the window, or 0.
inline Window bench_wait_for_window(Display *display, const char *title, std::chrono::seconds limit,
                                    std::chrono::milliseconds poll) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (Window w = bench_top_level_window(display, title)) return w;
    std::this_thread::sleep_for(poll);
  }
  return 0;
}
