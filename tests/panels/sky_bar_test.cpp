// The sky's colour by the minute, the glow, the stars turning with the time, the sun
// and the moon, and hostile minutes; drawn on plain pixels, no display needed.

#include <gtest/gtest.h>

#include <climits>

#include "fixed_font.h"
#include "panels/sky_drawing.h"
#include "runtime/random.h"

namespace {

const krel_rgb black = {0, 0, 0};
const krel_rgb white = {255, 255, 255};

TEST(SkyLight, ColourAndStarStrengthByMinute) {
  struct {
    int32_t minute, base;
    krel_rgb sky;
    int32_t stars;
  } cases[] = {
      {0, 255, {0, 0, 0}, 255},       {359, 255, {0, 0, 0}, 255},    {360, 255, {0, 0, 0}, 255},
      {397, 255, {41, 83, 125}, 130}, {434, 255, {83, 167, 251}, 4}, {435, 255, {85, 170, 255}, 0},
      {435, 208, {69, 138, 208}, 0},  {720, 255, {85, 170, 255}, 0}, {1124, 255, {85, 170, 255}, 0},
      {1125, 255, {85, 170, 255}, 0}, {1199, 255, {1, 2, 3}, 252},   {1200, 255, {0, 0, 0}, 255},
      {1439, 208, {0, 0, 0}, 208},
  };
  for (const auto &c : cases) {
    krel_sky_light light = krel_sky_light_at(c.minute, c.base);
    EXPECT_EQ(light.sky, c.sky) << c.minute << " base " << c.base;
    EXPECT_EQ(light.stars, c.stars) << c.minute << " base " << c.base;
  }
}

TEST(SkyMinute, AnyServerValueFallsWithinOneDay) {
  struct {
    int32_t in, out;
  } cases[] = {
      {0, 0}, {1439, 1439}, {1440, 0}, {-5, 1435}, {100000, 640}, {-1440, 0}, {INT_MAX, 127}, {INT_MIN, 1312},
  };
  for (const auto &c : cases) EXPECT_EQ(krel_sky_minute(c.in), c.out) << c.in;
}

krel_sky_state clear_outdoors(int32_t minute) {
  krel_sky_state state;
  state.outdoors = 1;
  state.sky_visible = 1;
  state.minute = minute;
  return state;
}

TEST(SkyDraw, HostileMinutesDrawAsTheirMinuteOfTheDay) {
  krel_sky_stars stars;
  krel_random_reset();
  krel_sky_make_stars(&stars);
  struct {
    int32_t hostile, same;
  } cases[] = {{-5, 1435}, {100000, 640}, {INT_MIN, 1312}, {INT_MAX, 127}};
  for (const auto &c : cases) {
    test_canvas hostile(200, 19);
    test_canvas same(200, 19);
    krel_draw_sky(hostile.surface(), clear_outdoors(c.hostile), stars);
    krel_draw_sky(same.surface(), clear_outdoors(c.same), stars);
    EXPECT_EQ(hostile.data(), same.data()) << c.hostile;
  }
}

TEST(SkyDraw, NoonSunAndMidnightMoon) {
  krel_sky_stars stars;  // all at (0, 0), so out of the way of the bodies
  // Overcast, so that the two bodies differ in their inner colour too.
  krel_sky_state state = clear_outdoors(720);
  state.overcast = 1;
  test_canvas noon(200, 19);
  krel_draw_sky(noon.surface(), state, stars);
  // 0.425 of the width: the sun (dim: inner (224, 224, 224)); the moon is half a turn away.
  EXPECT_EQ(noon.at(85, 9), (krel_rgb{224, 224, 224}));
  EXPECT_EQ(noon.at(85, 9 - 4), (krel_rgb{208, 208, 208}));

  state.minute = 0;
  test_canvas midnight(200, 19);
  krel_draw_sky(midnight.surface(), state, stars);
  EXPECT_EQ(midnight.at(85, 9), (krel_rgb{192, 192, 192}));
  EXPECT_EQ(midnight.at(85, 9 - 4), (krel_rgb{128, 128, 128}));

  // Clear: the sun's rim is yellow.
  test_canvas clear(200, 19);
  krel_draw_sky(clear.surface(), clear_outdoors(720), stars);
  EXPECT_EQ(clear.at(85, 9), white);
  EXPECT_EQ(clear.at(85, 9 - 4), (krel_rgb{255, 255, 0}));
  // Day blue elsewhere, white edge lines.
  EXPECT_EQ(clear.at(150, 9), (krel_rgb{85, 170, 255}));
  EXPECT_EQ(clear.at(0, 9), white);
  EXPECT_EQ(clear.at(199, 9), white);
}

TEST(SkyDraw, HiddenSkyIgnoresTheTime) {
  krel_sky_stars stars;
  for (int32_t minute : {0, 720, 1000}) {
    krel_sky_state state = clear_outdoors(minute);
    state.sky_visible = 0;
    test_canvas canvas(100, 19);
    krel_draw_sky(canvas.surface(), state, stars);
    EXPECT_EQ(canvas.at(50, 9), black);
    EXPECT_EQ(canvas.at(0, 9), (krel_rgb{160, 160, 160}));
    EXPECT_EQ(canvas.at(99, 9), (krel_rgb{160, 160, 160}));
  }
}

TEST(SkyDraw, StarsTurnRightWithTheTime) {
  krel_sky_stars stars;
  // One star at a tenth of the turn, a quarter down; the rest off the bar (y beyond it).
  for (int i = 0; i < krel_sky_stars::count; ++i) stars.y[i] = 0.99;
  stars.x[0] = 0.1;
  stars.y[0] = 0.25;
  stars.red[0] = 200;
  stars.green[0] = 220;
  stars.blue[0] = 240;
  // 720 pixels wide: one pixel per minute. At 1:40 the moon is near x 406, clear of it.
  for (int32_t minute : {0, 100}) {
    test_canvas canvas(720, 40);
    krel_draw_sky(canvas.surface(), clear_outdoors(minute), stars);
    EXPECT_EQ(canvas.at(144 + minute, 20), (krel_rgb{200, 220, 240})) << minute;
  }
  // Indoors at night: star strength halved (208 base, 104 strength).
  krel_sky_state indoors = clear_outdoors(0);
  indoors.outdoors = 0;
  test_canvas dim(720, 40);
  krel_draw_sky(dim.surface(), indoors, stars);
  EXPECT_EQ(dim.at(144, 20), (krel_rgb{100, 110, 120}));
  // By day the stars vanish into the sky colour.
  test_canvas day(720, 40);
  krel_draw_sky(day.surface(), clear_outdoors(600), stars);
  EXPECT_EQ(day.at((144 + 600) - 720 * 0, 20), (krel_rgb{85, 170, 255}));
}

TEST(SkyDraw, SunriseGlowOnTheLeft) {
  krel_sky_stars stars;
  for (int i = 0; i < krel_sky_stars::count; ++i) stars.y[i] = 0.99;
  test_canvas canvas(800, 19);
  // 6:45: the glow's peak (v 255) over a sky of (38, 77, 115).
  krel_draw_sky(canvas.surface(), clear_outdoors(405), stars);
  krel_rgb left = canvas.at(1, 9);
  EXPECT_GE(left.r, 240);
  EXPECT_GE(left.g, 115);
  krel_rgb sky = krel_sky_light_at(405, 255).sky;
  EXPECT_EQ(canvas.at(400, 9), sky);
  EXPECT_EQ(canvas.at(798, 9), sky);
}

TEST(SkyStars, ColoursAndPositions) {
  krel_sky_stars stars;
  krel_random_reset();
  krel_sky_make_stars(&stars);
  int blue_white = 0;
  for (int i = 0; i < krel_sky_stars::count; ++i) {
    EXPECT_GE(stars.x[i], 0.0);
    EXPECT_LT(stars.x[i], 1.0);
    EXPECT_GE(stars.y[i], 0.0);
    EXPECT_LT(stars.y[i], 1.0);
    bool bluish = stars.blue[i] >= 192 && stars.green[i] <= stars.blue[i] && stars.red[i] <= stars.green[i];
    bool reddish = stars.red[i] >= 192 && stars.green[i] <= stars.red[i] && stars.blue[i] <= stars.green[i];
    EXPECT_TRUE(bluish || reddish) << i;
    EXPECT_LE(std::max({stars.red[i], stars.green[i], stars.blue[i]}), 255);
    if (bluish && !reddish) ++blue_white;
  }
  // About three in four.
  EXPECT_GT(blue_white, 120);
  EXPECT_LT(blue_white, 185);
}

TEST(SkyTooltip, ByVisibilityCloudAndPlace) {
  struct {
    int32_t visible, overcast, outdoors;
    const char *tip;
  } cases[] = {
      {0, 1, 1, "You can't see the sky from here."},        {1, 1, 1, "It is cloudy and overcast."},
      {1, 1, 0, "You can see the overcast sky from here."}, {1, 0, 1, "The sky is clear."},
      {1, 0, 0, "You can see the clear sky from here."},
  };
  for (const auto &c : cases) {
    krel_sky_state state;
    state.sky_visible = c.visible;
    state.overcast = c.overcast;
    state.outdoors = c.outdoors;
    EXPECT_STREQ(krel_sky_tooltip(state), c.tip);
  }
}

}  // namespace
