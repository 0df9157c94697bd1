#pragma once
// Direction angle of a vector, measured counter-clockwise from the positive x axis with
// y pointing up (the automap's directions).

#include <cstdint>

// Whole degrees 0 to 359, rounded half up; (0, dy) gives 90 for dy >= 0, else 270.
int krel_heading_degrees(int32_t dx, int32_t dy);
// The same angle unrounded, in [0, 360).
double krel_heading_degrees_real(double dx, double dy);
