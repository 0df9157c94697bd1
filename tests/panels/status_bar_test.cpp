// The status bar's layout from the right end, its shift rule when narrow, what a
// pointer position means, and its picture on plain pixels; no display needed.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixed_font.h"
#include "panels/status_bar_values.h"
#include "panels/status_drawing.h"

namespace {

struct bar_case {
  int width;
  int mark_x, mark_right, latency_x, latency_right, time_x, time_right, sky_width;
};

// "00000 ms" and "00:00 pm" are 56 pixels in the fixed font; the mark is 21 wide.
const bar_case bar_cases[] = {
    {883, 862, 883, 796, 852, 730, 786, 620},
    {300, 279, 300, 213, 269, 147, 203, 37},
    // The time would start at 131 exactly: nothing moves.
    {284, 263, 284, 197, 253, 131, 187, 21},
    // One pixel narrower: everything moves right by one, the sky bar stays 21 wide.
    {283, 263, 284, 197, 253, 131, 187, 21},
    {250, 263, 284, 197, 253, 131, 187, 21},
    {1, 263, 284, 197, 253, 131, 187, 21},
};

TEST(StatusBarLayout, PositionsAndShiftRule) {
  fixed_font font;
  for (const bar_case &c : bar_cases) {
    SCOPED_TRACE("width " + std::to_string(c.width));
    krel_status_bar_geometry g;
    krel_status_bar_layout(font.glyph_set(), c.width, 21, 21, &g);
    EXPECT_EQ(g.scroll_mark_x, c.mark_x);
    EXPECT_EQ(g.scroll_mark_right, c.mark_right);
    EXPECT_EQ(g.latency_x, c.latency_x);
    EXPECT_EQ(g.latency_right, c.latency_right);
    EXPECT_EQ(g.time_x, c.time_x);
    EXPECT_EQ(g.time_right, c.time_right);
    EXPECT_EQ(g.sky_width, c.sky_width);
    EXPECT_EQ(g.text_y, (21 - fixed_font::char_height) / 2);
  }
}

const char *const latency_tip = "This is the round trip server ping time.\nValues above 500 ms indicate network lag.";
const char *const time_tip = "This is the in-game time of day.";
const char *const lock_tip = "Scrolling is locked (click to unlock).";

std::string tip_text(const char *tip) {
  return tip != nullptr ? tip : "(none)";
}

TEST(StatusBarMouse, ZonesInOrder) {
  fixed_font font;
  krel_status_bar_values values;
  krel_status_bar_layout(font.glyph_set(), 883, 21, 21, &values.geometry);
  values.icon_states[1] = 1;
  values.icon_states[4] = 7;
  struct {
    int px, locked, left;
    bool scroll;
    const char *tip;
  } cases[] = {
      // Icon zones 18 apart, 18 pixels each with both ends; a hidden icon clears the tip.
      {2, 0, 0, false, nullptr},
      {20, 0, 0, false, "You are asleep."},
      {37, 0, 0, false, "You are asleep."},
      {38, 0, 0, false, nullptr},
      {74, 0, 0, false, "Spell 'sickening touch'"},
      {91, 0, 0, false, "Spell 'sickening touch'"},
      {92, 0, 0, false, nullptr},
      // Latency zone answers even with no latency shown.
      {796, 0, 0, false, latency_tip},
      {852, 0, 0, false, latency_tip},
      {853, 0, 0, false, nullptr},
      {730, 0, 0, false, time_tip},
      {786, 0, 0, false, time_tip},
      {787, 0, 0, false, nullptr},
      // The mark says something only while scroll-back is locked.
      {870, 0, 0, false, nullptr},
      {870, 1, 0, false, lock_tip},
      {862, 1, 0, false, lock_tip},
      {883, 1, 0, false, lock_tip},
      // Clicking it returns to the newest text, and only while locked.
      {870, 1, 1, true, nullptr},
      {870, 0, 1, false, nullptr},
      {850, 1, 1, false, latency_tip},
  };
  for (const auto &c : cases) {
    krel_status_bar_mouse_action action = krel_status_bar_mouse(values, c.px, c.locked, c.left);
    EXPECT_EQ(action.scroll_to_bottom, c.scroll) << c.px << " locked " << c.locked << " left " << c.left;
    EXPECT_EQ(tip_text(action.tooltip), tip_text(c.tip)) << c.px << " locked " << c.locked << " left " << c.left;
  }
}

TEST(StatusBarValues, ResetAndTimeText) {
  krel_status_bar_values values;
  values.latency = 40;
  values.icon_states[2] = 1;
  values.time_color = {1, 2, 3};
  values.set_time_text("3:00 pm");
  values.reset();
  EXPECT_EQ(values.latency, 0);
  EXPECT_STREQ(values.time_text.text(), "");
  EXPECT_EQ(values.time_color, (krel_rgb{192, 192, 192}));
  for (int32_t state : values.icon_states) EXPECT_EQ(state, 0);

  std::string huge(9000, '9');
  values.set_time_text(huge.c_str());
  EXPECT_EQ((int)std::string(values.time_text.text()).size(), krel_string_buffer::stack_capacity);
  values.set_time_text(nullptr);
  EXPECT_STREQ(values.time_text.text(), "");
}

// An image of a solid colour with an alpha of 255 except a transparent first column.
class solid_image {
 public:
  solid_image(int size, krel_rgb color) : canvas(size, size) {
    canvas.surface().clear(color);
    for (int y = 0; y < size; ++y) canvas.surface().pixel(0, y)[3] = 0;
  }
  const krel_pixel_surface &surface() const { return canvas.surface(); }

 private:
  test_canvas canvas;
};

TEST(StatusBarPaint, TextsIconsMarkAndEdges) {
  fixed_font font;
  krel_status_bar_values values;
  krel_status_bar_layout(font.glyph_set(), 400, 21, 21, &values.geometry);
  const krel_status_bar_geometry &g = values.geometry;
  values.set_time_text("6am");
  values.time_color = {200, 100, 50};
  values.icon_states[0] = 1;
  solid_image icon(17, {0, 0, 250});
  solid_image hidden_icon(17, {250, 0, 0});
  solid_image mark(21, {0, 250, 0});
  krel_status_bar_images images;
  images.icons[0] = &icon.surface();
  images.icons[1] = &hidden_icon.surface();
  images.scroll_mark = &mark.surface();

  test_canvas canvas(400, 21);
  krel_draw_status_bar_panel(canvas.surface(), font.glyph_set(), values, images, 0, 15, krel_flash_off);
  // No latency: nothing where its text would go.
  EXPECT_EQ(canvas.at(g.latency_x + 3, g.text_y + 3), (krel_rgb{0, 0, 0}));
  // The time ends at the time's right end; a glyph of full coverage keeps 255/256 of
  // the text colour.
  const krel_rgb time_ink = {199, 99, 49};
  EXPECT_EQ(canvas.at(g.time_right - 1, g.text_y + 3), time_ink);
  EXPECT_EQ(canvas.at(g.time_right - 21, g.text_y + 3), time_ink);
  EXPECT_EQ(canvas.at(g.time_right - 22, g.text_y + 3), (krel_rgb{0, 0, 0}));
  // Icon 1 shown, blended by its alpha (255 keeps 255/256 of a channel); icon 2 hidden.
  EXPECT_EQ(canvas.at(5, 8), (krel_rgb{0, 0, 249}));
  EXPECT_EQ(canvas.at(2, 8), (krel_rgb{0, 0, 0}));
  EXPECT_EQ(canvas.at(23, 8), (krel_rgb{0, 0, 0}));
  // No mark unless scroll-back is locked.
  EXPECT_EQ(canvas.at(g.scroll_mark_x + 5, 10), (krel_rgb{0, 0, 0}));
  // The four edges.
  EXPECT_EQ(canvas.at(0, 10), (krel_rgb{255, 255, 255}));
  EXPECT_EQ(canvas.at(399, 10), (krel_rgb{255, 255, 255}));
  EXPECT_EQ(canvas.at(200, 0), (krel_rgb{255, 255, 255}));
  EXPECT_EQ(canvas.at(200, 20), (krel_rgb{255, 255, 255}));

  values.latency = 123;
  test_canvas locked(400, 21);
  krel_draw_status_bar_panel(locked.surface(), font.glyph_set(), values, images, 1, 0, krel_flash_off);
  EXPECT_EQ(locked.at(g.latency_x + 3, g.text_y + 3), (krel_rgb{0, 254, 0}));
  EXPECT_EQ(locked.at(g.scroll_mark_x + 5, 10), (krel_rgb{0, 249, 0}));
}

}  // namespace
