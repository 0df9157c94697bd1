/*
 * Stores a layout group's rectangle and visibility before calling the subclass's hooks, so that
 * the getters already give the new values there.
 */
#include "transparent_window.h"

krel_transparent_window::krel_transparent_window(wxWindow *parent_window)
    : x(0), y(0), w(10), h(10), visible(1), parent(parent_window) {}

void krel_transparent_window::set_geometry(int new_x, int new_y, int new_w, int new_h) {
  x = new_x;
  y = new_y;
  w = new_w;
  h = new_h;
  move_resize(x, y, w, h);
}

void krel_transparent_window::set_visible(int flag) {
  visible = flag;
  show(flag != 0);
}
