// The arithmetic of the main frame's background and logo, without a display: the
// bitmap's growth in whole steps, where the logo goes in each layout, and which points
// count as a press on it.

#include "app/main_background.h"

#include <gtest/gtest.h>

namespace {

TEST(background_plan, grows_in_whole_steps_from_the_larger_side_and_never_shrinks) {
  const struct {
    int32_t bitmap_width, bitmap_height, width, height, changed;
    krel_background_action action;
    int32_t new_width, new_height;
  } cases[] = {
      {-1, -1, 984, 700, 0, background_grow, 1024, 768},
      // Both sides are rounded again: the height that fitted grows as well.
      {1024, 768, 1030, 700, 0, background_grow, 1280, 1024},
      {1024, 768, 1024, 769, 0, background_grow, 1280, 1024},
      {1280, 1024, 984, 700, 0, background_keep, 1280, 1024},
      {1280, 1024, 984, 700, 1, background_repaint, 1280, 1024},
      {1024, 768, 1024, 768, 0, background_keep, 1024, 768},
      // A window that has no size yet still gets a bitmap to paint on.
      {-1, -1, 0, 0, 0, background_grow, 256, 256},
      {-1, -1, -1, -1, 1, background_grow, 256, 256},
      {-1, -1, 255, 256, 0, background_grow, 256, 512},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.bitmap_width << "x" << c.bitmap_height << " for " << c.width << "x" << c.height
                                    << " changed " << c.changed);
    const krel_background_plan plan =
        krel_plan_background(c.bitmap_width, c.bitmap_height, c.width, c.height, c.changed);
    EXPECT_EQ(plan.action, c.action);
    EXPECT_EQ(plan.width, c.new_width);
    EXPECT_EQ(plan.height, c.new_height);
  }
}

TEST(logo_placement, each_layout_puts_logo_and_caption_in_its_corner) {
  const struct {
    int32_t layout, width, height, caption_width, caption_height;
    int32_t logo_x, logo_y, caption_x, caption_y;
    krel_logo_rect rect;
  } cases[] = {
      // The 172 by 43 logo over a narrower caption.
      {2, 984, 728, 112, 14, 0, 0, 30, 38, {0, 0, 172, 52}},
      {1, 984, 728, 112, 14, 0, 681, 30, 714, {0, 676, 172, 52}},
      {0, 984, 728, 112, 14, 812, 681, 842, 714, {812, 676, 172, 52}},
      {5, 984, 728, 112, 14, 812, 681, 842, 714, {812, 676, 172, 52}},
      // A wider caption of odd width: the rectangle takes its width, and on the right the
      // centres are taken from the window's edge.
      {2, 1000, 600, 181, 15, 4, 0, 0, 38, {0, 0, 181, 53}},
      {0, 1000, 600, 181, 15, 824, 552, 820, 585, {819, 547, 181, 53}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "layout " << c.layout << " caption " << c.caption_width);
    const krel_logo_placement at =
        krel_place_logo(c.layout, c.width, c.height, 172, 43, c.caption_width, c.caption_height);
    EXPECT_EQ(at.logo_x, c.logo_x);
    EXPECT_EQ(at.logo_y, c.logo_y);
    EXPECT_EQ(at.caption_x, c.caption_x);
    EXPECT_EQ(at.caption_y, c.caption_y);
    EXPECT_EQ(at.rect.x, c.rect.x);
    EXPECT_EQ(at.rect.y, c.rect.y);
    EXPECT_EQ(at.rect.width, c.rect.width);
    EXPECT_EQ(at.rect.height, c.rect.height);
  }
}

TEST(logo_hit, only_points_strictly_inside_count) {
  const krel_logo_rect rect = {812, 676, 172, 52};
  const struct {
    int32_t x, y;
    int inside;
  } cases[] = {
      {813, 677, 1}, {983, 727, 1}, {900, 700, 1},  // corners just inside, middle
      {812, 700, 0}, {984, 700, 0},                 // left and right border
      {900, 676, 0}, {900, 728, 0},                 // top and bottom border
      {100, 100, 0},
  };
  for (const auto &c : cases) EXPECT_EQ(krel_logo_hit(rect, c.x, c.y), c.inside) << c.x << "," << c.y;
}

}  // namespace
