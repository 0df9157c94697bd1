#include "runtime/heading.h"

#include <cmath>

namespace {

constexpr double pi = 3.141592654;

// Angle of |dy / dx| in degrees, 0 to 90. The quotient is taken in floating point:
// an integer quotient would flatten every angle below 45 degrees to 0.
double first_quadrant_degrees(double dx, double dy) {
  return 180.0 * std::atan(std::fabs(dy / dx)) / pi;
}

template <typename T>
T place_in_quadrant(T angle, bool dx_positive, bool dy_negative) {
  if (dx_positive) return dy_negative ? -angle : angle;
  return dy_negative ? angle - 180 : 180 - angle;
}

}  // namespace

int krel_heading_degrees(int32_t dx, int32_t dy) {
  if (dx == 0) return dy >= 0 ? 90 : 270;
  int n = static_cast<int>(std::floor(first_quadrant_degrees(dx, dy) + 0.5));
  int result = place_in_quadrant(n, dx > 0, dy < 0);
  while (result < 0) result += 360;
  while (result >= 360) result -= 360;
  return result;
}

double krel_heading_degrees_real(double dx, double dy) {
  if (dx == 0) return dy >= 0 ? 90.0 : 270.0;
  double result = place_in_quadrant(first_quadrant_degrees(dx, dy), dx > 0, dy < 0);
  while (result < 0) result += 360.0;
  while (result >= 360.0) result -= 360.0;
  return result;
}
