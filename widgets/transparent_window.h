#pragma once
// A layout group without a window of its own: a rectangle and a visibility inside a
// parent window, for groups of windows that are placed and shown together (button
// rows, the tabbed window, the pop-up manager). The subclass places and shows the
// windows it manages when told to. Main thread only.

#include <cstdint>

class wxWindow;

class krel_transparent_window {
 public:
  explicit krel_transparent_window(wxWindow *parent);
  virtual ~krel_transparent_window() {}

  // Shows or hides the managed windows.
  virtual void show(bool visible) = 0;
  // Places the managed windows inside the rectangle (usually through their set_size).
  virtual void move_resize(int x, int y, int w, int h) = 0;

  void set_geometry(int x, int y, int w, int h);
  void set_visible(int visible);

  int get_x() const { return x; }
  int get_y() const { return y; }
  int get_w() const { return w; }
  int get_h() const { return h; }
  int get_visible() const { return visible; }
  wxWindow *get_parent() const { return parent; }

 protected:
  int32_t x;
  int32_t y;
  int32_t w;
  int32_t h;
  int32_t visible;
  // The window that holds the managed windows.
  wxWindow *parent;
};
