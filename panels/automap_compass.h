#pragma once
// The compass drawn over the automap while the pointer is over it: ten arrows with
// their labels, lit by the room's exits and by the direction the pointer points to.
// Geometry and colours only; the renderer draws them with the button font.

#include <cstdint>

#include "widgets/krel_rgb.h"
#include "widgets/pixel_surface.h"

struct krel_automap_compass_arrow {
  const char *label;
  // Position in the view, angle in degrees (0 points up, clockwise) and size.
  int32_t x, y, angle, size;
  // The pointer direction that highlights it and the exit bit that lights it.
  int32_t direction;
  int32_t exit_bit;
};

// The ten arrows for view size v: N, S, E, W, D, U, NW, NE, SW, SE.
constexpr int krel_automap_compass_arrows = 10;
void krel_automap_compass_layout(int32_t v, krel_automap_compass_arrow out[krel_automap_compass_arrows]);

// The seven corners of an arrow of the size and angle about (0, 0).
void krel_automap_arrow_points(int32_t size, int32_t angle, krel_point out[7]);

struct krel_automap_arrow_colours {
  krel_rgb outline, fill, label;
};
krel_automap_arrow_colours krel_automap_arrow_style(bool exit, bool highlighted);
