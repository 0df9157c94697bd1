#include "runtime/heading.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

struct heading_case {
  int dx;
  int dy;
  int degrees;
};

TEST(heading, whole_degrees_counter_clockwise_from_east) {
  // The axes and diagonals, then angles off the diagonals (where an integer quotient
  // would have given 0 or 90), then nearly flat and nearly steep vectors.
  const heading_case cases[] = {
      {5, 0, 0},    {3, 3, 45},    {0, 7, 90},      {-2, 2, 135},  {-4, 0, 180},    {-1, -1, 225}, {0, -1, 270},
      {1, -1, 315}, {0, 0, 90},    {3, 1, 18},      {1, 3, 72},    {-3, 1, 162},    {-3, -1, 198}, {3, -1, 342},
      {1000, 1, 0}, {1000, -1, 0}, {-1000, 1, 180}, {1, 1000, 90}, {1, -1000, 270},
  };
  for (const heading_case &c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.dx << ", " << c.dy << ")");
    EXPECT_EQ(krel_heading_degrees(c.dx, c.dy), c.degrees);
  }
}

TEST(heading, rounds_half_degrees_up) {
  // atan(2 / 7) is 15.945 degrees and atan(1 / 2) is 26.565: both round up.
  EXPECT_EQ(krel_heading_degrees(7, 2), 16);
  EXPECT_EQ(krel_heading_degrees(2, 1), 27);
  // atan(1 / 4) is 14.036 degrees: rounds down; mirrored into the fourth quadrant.
  EXPECT_EQ(krel_heading_degrees(4, 1), 14);
  EXPECT_EQ(krel_heading_degrees(4, -1), 346);
}

TEST(heading, extreme_arguments_stay_in_range) {
  const int values[] = {INT_MIN, INT_MIN + 1, -1, 0, 1, INT_MAX};
  for (int dx : values) {
    for (int dy : values) {
      int degrees = krel_heading_degrees(dx, dy);
      EXPECT_GE(degrees, 0);
      EXPECT_LT(degrees, 360);
    }
  }
  EXPECT_EQ(krel_heading_degrees(INT_MIN, INT_MIN), 225);
  EXPECT_EQ(krel_heading_degrees(INT_MAX, INT_MIN), 315);
}

TEST(heading, real_heading_is_the_unrounded_angle) {
  EXPECT_NEAR(krel_heading_degrees_real(3, 1), 18.4349488, 1e-6);
  EXPECT_NEAR(krel_heading_degrees_real(3, -1), 341.5650512, 1e-6);
  EXPECT_NEAR(krel_heading_degrees_real(-1, -1), 225.0, 1e-6);
  EXPECT_EQ(krel_heading_degrees_real(0, 0), 90.0);
  EXPECT_EQ(krel_heading_degrees_real(0, -2), 270.0);
  for (int dx = -20; dx <= 20; dx++) {
    for (int dy = -20; dy <= 20; dy++) {
      double real = krel_heading_degrees_real(dx, dy);
      EXPECT_GE(real, 0.0);
      EXPECT_LT(real, 360.0);
      int rounded = static_cast<int>(std::floor(real + 0.5)) % 360;
      EXPECT_EQ(krel_heading_degrees(dx, dy), rounded) << dx << ", " << dy;
    }
  }
}
