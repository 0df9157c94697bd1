/*
 * Places, draws and hit-tests the bar from one shared geometry, so a tool tip answers where its
 * text was painted. krel_status_bar_layout fills the geometry from the right end inwards; the
 * panel drawing and the mouse function then read it along with the values. The layout has to run
 * before either, and again when the size or font changes.
 */
#include "status_bar_values.h"

#include <cstdio>
#include <initializer_list>

#include "status_drawing.h"

namespace {

const char *const icon_tooltips[krel_status_bar_values::icon_count] = {
    "You are not wielding anything.", "You are asleep.",         "Spell 'burning hands'",
    "Spell 'shocking grasp'",         "Spell 'sickening touch'",
};

const char latency_tooltip[] = "This is the round trip server ping time.\nValues above 500 ms indicate network lag.";
const char time_tooltip[] = "This is the in-game time of day.";
const char scroll_tooltip[] = "Scrolling is locked (click to unlock).";

// Left of the sky bar's fixed x, plus its smallest width and gap.
constexpr int min_time_x = 131;
constexpr int min_sky_width = 21;

}  // namespace

krel_status_bar_values::krel_status_bar_values() {
  // A time longer than the buffer is cut to fit; that is expected, not worth a report.
  time_text.set_quiet(1);
}

void krel_status_bar_values::reset() {
  // geometry is left alone, as it depends on the bar's size and font rather than on the values
  // shown.
  latency = 0;
  time_text.clear();
  time_color = {192, 192, 192};
  for (int32_t &state : icon_states) state = 0;
}

void krel_status_bar_values::set_time_text(const char *text) {
  time_text.clear();
  if (text != nullptr) time_text.append(text);
}

void krel_status_bar_layout(const krel_glyph_set &font, int width, int height, int scroll_mark_width,
                            krel_status_bar_geometry *g) {
  g->scroll_mark_right = width;
  g->scroll_mark_x = width - scroll_mark_width;
  int w1 = 0;
  int h1 = 0;
  font.text_extent("00000 ms", &w1, &h1);
  g->text_y = (height - h1) / 2;
  g->latency_right = g->scroll_mark_x - 10;
  g->latency_x = g->latency_right - w1;
  int w2 = 0;
  font.text_extent("00:00 pm", &w2, nullptr);
  g->time_right = g->latency_x - 10;
  g->time_x = g->time_right - w2;
  // 110 is sky_x plus a gap of 10. With width 800, a 21-pixel mark and both texts 60 wide, latency
  // starts at 709 and time at 639, so the sky bar is 529 wide and ends 10 pixels before the time.
  g->sky_width = g->time_x - 110;
  if (g->time_x < min_time_x) {
    // A time_x of 100 shifts everything by 31 to 131, where the formula above would give the same
    // 21 pixels. The scroll mark's right end then lies beyond the bar's width.
    int shift = min_time_x - g->time_x;
    for (int32_t *x :
         {&g->scroll_mark_x, &g->scroll_mark_right, &g->latency_x, &g->latency_right, &g->time_x, &g->time_right})
      *x += shift;
    g->sky_width = min_sky_width;
  }
}

void krel_draw_status_bar_panel(const krel_pixel_surface &surface, const krel_glyph_set &font,
                                const krel_status_bar_values &values, const krel_status_bar_images &images,
                                int scroll_locked, int edge_flags, int32_t flash_state) {
  const krel_status_bar_geometry &g = values.geometry;
  surface.clear({0, 0, 0});
  if (values.latency != 0) {
    char text[32];
    snprintf(text, sizeof text, "%5d ms", values.latency);
    surface.text_transparent(font, text, g.latency_x, g.text_y, {0, 255, 0});
  }
  int time_width = 0;
  font.text_extent(values.time_text.text(), &time_width, nullptr);
  // Right-aligned by the measured width, so a shorter time still ends at the same x.
  surface.text_transparent(font, values.time_text.text(), g.time_right - time_width, g.text_y, values.time_color);
  if (scroll_locked && images.scroll_mark != nullptr)
    surface.blit_scaled_by_alpha(*images.scroll_mark, g.scroll_mark_x, 0);
  for (int i = 0; i < krel_status_bar_values::icon_count; ++i) {
    if (values.icon_states[i] != 0 && images.icons[i] != nullptr)
      surface.blit_scaled_by_alpha(*images.icons[i], krel_status_icon_x(i), 2);
  }
  // Drawn last so that icons and mark cannot cover the edges.
  krel_draw_flash_edges(surface, edge_flags, flash_state);
}

krel_status_bar_mouse_action krel_status_bar_mouse(const krel_status_bar_values &values, int px, int scroll_locked,
                                                   int left_down) {
  const krel_status_bar_geometry &g = values.geometry;
  krel_status_bar_mouse_action action;
  bool on_mark = px >= g.scroll_mark_x && px <= g.scroll_mark_right;
  if (scroll_locked && left_down && on_mark) {
    action.scroll_to_bottom = true;
    return action;
  }
  for (int i = 0; i < krel_status_bar_values::icon_count; ++i) {
    int x = krel_status_icon_x(i);
    // Each icon owns 18 pixels, both ends included: 2 to 19, then 20 to 37, with no gap. A hidden
    // icon also returns here, with a null tool tip.
    if (px >= x && px <= x + 17) {
      action.tooltip = values.icon_states[i] != 0 ? icon_tooltips[i] : nullptr;
      return action;
    }
  }
  if (px >= g.latency_x && px <= g.latency_right)
    action.tooltip = latency_tooltip;
  else if (px >= g.time_x && px <= g.time_right)
    action.tooltip = time_tooltip;
  else if (scroll_locked && on_mark)
    action.tooltip = scroll_tooltip;
  return action;
}
