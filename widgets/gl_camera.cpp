/*
 * Builds the look-at and projection matrices, and the size and distance figures, from three small
 * vector helpers. Each matrix is filled in a local array and copied to out only once complete, so
 * a refused projection leaves the caller's array alone. Nothing is kept between calls.
 */
#include "gl_camera.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

gl_vector difference(const gl_vector &a, const gl_vector &b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}

gl_vector cross(const gl_vector &a, const gl_vector &b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double dot(const gl_vector &a, const gl_vector &b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

// A zero vector stays zero rather than becoming NaNs.
gl_vector normalized(const gl_vector &v) {
  double length = std::sqrt(dot(v, v));
  if (length == 0) return v;
  return {v.x / length, v.y / length, v.z / length};
}

}  // namespace

void gl_look_at_matrix(const gl_vector &eye, const gl_vector &target, const gl_vector &up, double out[16]) {
  gl_vector forward = normalized(difference(target, eye));
  gl_vector side = normalized(cross(forward, up));
  // No normalizing is needed: side and forward are perpendicular and of length 1, or one is zero
  // and so is the product.
  gl_vector upward = cross(side, forward);
  // The last column moves the eye to the origin: eye (0, 0, 2) looking at (0, 0, 0) with up (0, 1,
  // 0) gives 0, 0, -2, 1.
  const double m[16] = {side.x,          upward.x,          -forward.x,        0,  //
                        side.y,          upward.y,          -forward.y,        0,  //
                        side.z,          upward.z,          -forward.z,        0,  //
                        -dot(side, eye), -dot(upward, eye), dot(forward, eye), 1};
  std::copy(m, m + 16, out);
}

int gl_perspective_matrix(double field_of_view, double aspect, double near_plane, double far_plane, double out[16]) {
  double half_angle = field_of_view / 2 * std::numbers::pi / 180;
  double depth = far_plane - near_plane;
  double sine = std::sin(half_angle);
  // These three are the divisors below.
  if (depth == 0 || sine == 0 || aspect == 0) return 0;
  double cotangent = std::cos(half_angle) / sine;
  // Column-major, one column per line.
  // clang-format off
  const double m[16] = {cotangent / aspect, 0, 0, 0,
                        0, cotangent, 0, 0,
                        0, 0, -(far_plane + near_plane) / depth, -1,
                        0, 0, -2 * near_plane * far_plane / depth, 0};
  // clang-format on
  std::copy(m, m + 16, out);
  return 1;
}

double gl_pixels_for_size(double width, double field_of_view, double distance, double size) {
  // 57.3 is roughly 180 / pi, so size / distance becomes degrees: size 1 at distance 10 is 5.73
  // degrees, or 114.6 pixels of 900 at 45 degrees.
  return width * (size * 57.3 / std::max(1.0, distance)) / field_of_view;
}

double gl_distance(const gl_vector &a, const gl_vector &b) {
  gl_vector d = difference(a, b);
  return std::sqrt(dot(d, d));
}
