/*
 * Maps a pointer position to one of ten walking directions, testing the two right-hand corners
 * first, then the dead zone round the centre, then eight 45-degree sectors, and finds a
 * direction's word.
 */
#include "panels/automap_pointer.h"

#include "runtime/heading.h"

int32_t krel_automap_pointer_direction(int32_t x, int32_t y, int32_t v, int32_t c) {
  int64_t far_edge = (int64_t)v * 84 / 100;
  if (x >= far_edge) {
    if (y >= far_edge) return 9;
    if (y <= (int64_t)v * 16 / 100) return 10;
  }
  int64_t dx = (int64_t)x - v / 2, dy = (int64_t)y - v / 2;
  int64_t near = (int64_t)c + 1;
  if (dx >= -near && dx <= near && dy >= -near && dy <= near) return 0;
  // Screen y grows downward, so the heading grows clockwise on the screen.
  int a = (krel_heading_degrees((int32_t)dx, (int32_t)dy) + 22) / 45;
  // A heading of 338 gives (338 + 22) / 45 = 8, which wraps round to east.
  return a >= 8 ? 1 : a + 1;
}

const char *krel_automap_direction_word(int32_t direction) {
  static const char *const words[] = {"east",      "southeast", "south",     "southwest", "west",
                                      "northwest", "north",     "northeast", "down",      "up"};
  if (direction < 1 || direction > 10) return nullptr;
  return words[direction - 1];
}
