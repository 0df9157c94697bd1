// The camera arithmetic of the GL windows: the look-at and perspective matrices in
// OpenGL's column-major order, and the on-screen size of an object.

#include <gtest/gtest.h>

#include <cmath>

#include "widgets/gl_camera.h"

namespace {

// Applies a column-major matrix to a point, with the translation in elements 12 to 14, so that a
// view can be checked by where it sends the eye, the target and the up vector. The bottom row is
// ignored and w is taken as 1, which suits look-at matrices but not perspective ones. Those are
// compared element by element instead.
gl_vector transform(const double m[16], const gl_vector &v) {
  return {m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12], m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13],
          m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14]};
}

void expect_near(const gl_vector &a, const gl_vector &b) {
  EXPECT_NEAR(a.x, b.x, 1e-9);
  EXPECT_NEAR(a.y, b.y, 1e-9);
  EXPECT_NEAR(a.z, b.z, 1e-9);
}

TEST(GlCamera, TheDefaultViewLooksDownTheZAxisFromTwoUnitsAway) {
  double m[16];
  gl_look_at_matrix({0, 0, 2}, {0, 0, 0}, {0, 1, 0}, m);
  // The -2 is element 14, the z translation: it carries an eye at z = 2 to the origin.
  const double expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -2, 1};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], expected[i], 1e-12) << i;
}

TEST(GlCamera, LookAtPutsTheEyeAtTheOriginAndTheTargetStraightAhead) {
  struct row {
    gl_vector eye, target, up;
  };
  const row rows[] = {
      {{3, 4, 5}, {-1, 2, 0}, {0, 1, 0}},
      {{0, 10, 0}, {0, 0, 0}, {0, 0, -1}},
      {{-2, 0.5, 7}, {4, -3, 1}, {0.2, 1, 0.1}},  // an up vector not square to the view
  };
  for (const row &r : rows) {
    double m[16];
    gl_look_at_matrix(r.eye, r.target, r.up, m);
    expect_near(transform(m, r.eye), {0, 0, 0});
    // The view looks along negative z, so the target lands at minus its distance from the eye.
    expect_near(transform(m, r.target), {0, 0, -gl_distance(r.eye, r.target)});
    // Up on screen: a step along up from the eye goes up, not sideways.
    gl_vector above = transform(m, {r.eye.x + r.up.x, r.eye.y + r.up.y, r.eye.z + r.up.z});
    EXPECT_NEAR(above.x, 0, 1e-9);
    EXPECT_GT(above.y, 0);
    // The rotation keeps lengths.
    for (int column = 0; column < 3; ++column) {
      double length = std::sqrt(m[column * 4] * m[column * 4] + m[column * 4 + 1] * m[column * 4 + 1] +
                                m[column * 4 + 2] * m[column * 4 + 2]);
      EXPECT_NEAR(length, 1, 1e-9);
    }
  }
}

TEST(GlCamera, ADegenerateViewGivesZerosNotNans) {
  double m[16];
  // Eye and target coincide, so the view direction has length zero and dividing by that length
  // would give NaN.
  gl_look_at_matrix({1, 1, 1}, {1, 1, 1}, {0, 1, 0}, m);
  for (double v : m) EXPECT_FALSE(std::isnan(v));
}

TEST(GlCamera, PerspectiveMatchesTheUsualProjection) {
  double m[16];
  ASSERT_EQ(gl_perspective_matrix(90, 2, 1, 100, m), 1);
  // Half of 90 degrees has cotangent 1, which is element 5, and divided by the aspect of 2 it
  // gives 0.5. The depth terms are (100 + 1) / (1 - 100) and 2 * 100 * 1 / (1 - 100).
  const double expected[16] = {0.5, 0, 0, 0, 0, 1, 0, 0, 0, 0, -101.0 / 99, -1, 0, 0, -200.0 / 99, 0};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], expected[i], 1e-12) << i;
}

TEST(GlCamera, PerspectiveRefusesDegenerateInputAndLeavesTheMatrixAlone) {
  struct row {
    double field_of_view, aspect, near_plane, far_plane;
  };
  const row rows[] = {{45, 1, 5, 5}, {0, 1, 1, 100}, {45, 0, 1, 100}};
  for (const row &r : rows) {
    double m[16];
    // Filled with 7 so that even a partial write before the refusal shows.
    for (double &v : m) v = 7;
    EXPECT_EQ(gl_perspective_matrix(r.field_of_view, r.aspect, r.near_plane, r.far_plane, m), 0);
    for (double v : m) EXPECT_EQ(v, 7);
  }
}

TEST(GlCamera, PixelsForSizeCountsDistancesBelowOneAsOne) {
  // One unit at distance 10 spans about 57.3 / 10 = 5.73 degrees, a share of the 45 degrees across
  // 800 pixels. The next line is at distance 0.25 but counts as 1, giving 57.3 degrees.
  EXPECT_NEAR(gl_pixels_for_size(800, 45, 10, 1), 800 * 5.73 / 45, 1e-9);
  EXPECT_NEAR(gl_pixels_for_size(800, 45, 0.25, 1), 800 * 57.3 / 45, 1e-9);
  EXPECT_NEAR(gl_pixels_for_size(640, 60, 2, 3), 640 * (3 * 57.3 / 2) / 60, 1e-9);
}

}  // namespace
