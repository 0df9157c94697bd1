/*
 * Paints the status display from values and geometry computed beforehand, and tests pointer
 * positions against that same geometry, so the layout must run before either. Constant tables hold
 * member pointers instead of coordinates, so one table serves whatever arrangement the layout
 * chose. A paint clears the surface, then adds edges, texts and bars in that order, each step
 * drawing over the earlier ones. Nothing is kept between calls.
 */
#include "status_drawing.h"

#include <algorithm>
#include <cstdio>

namespace {

const krel_rgb black = {0, 0, 0};
const krel_rgb white = {255, 255, 255};
const krel_rgb edge_inner = {128, 128, 128};
const krel_rgb enemy_fill = {128, 64, 32};
const krel_rgb enemy_highlight = {255, 128, 64};

// value_index names the current value in vitals, and its maximum is read from the next slot, so
// the enum must keep each such pair adjacent.
struct vital_bar {
  int value_index;
  int32_t krel_status_geometry::*x;
  krel_rgb fill;
  krel_rgb highlight;
  // Text forms by text mode 0..2.
  const char *formats[3];
};

const vital_bar vital_bars[] = {
    {krel_status_values::hp,
     &krel_status_geometry::hp_bar_x,
     {128, 0, 0},
     {255, 32, 32},
     {" hp:%4d/%d", " hp:%4d/%d", " hp:%4d"}},
    {krel_status_values::mana,
     &krel_status_geometry::mana_bar_x,
     {0, 64, 160},
     {64, 96, 255},
     {" mana:%4d/%d", " mn:%4d/%d", " mn:%4d"}},
    {krel_status_values::move,
     &krel_status_geometry::move_bar_x,
     {160, 160, 0},
     {255, 255, 64},
     {" move:%4d/%d", " mv:%4d/%d", " mv:%4d"}},
};

struct bar_zone {
  int32_t krel_status_values::*shown;
  int32_t krel_status_geometry::*x;
  int32_t krel_status_geometry::*y;
  const char *tooltip;
};

// In the order they are tested; the first that holds the pointer wins.
const bar_zone bar_zones[] = {
    {&krel_status_values::show_vitals, &krel_status_geometry::hp_bar_x, &krel_status_geometry::bar_row1_y,
     "Your current health."},
    {&krel_status_values::show_vitals, &krel_status_geometry::mana_bar_x, &krel_status_geometry::bar_row1_y,
     "Your current mana."},
    {&krel_status_values::show_vitals, &krel_status_geometry::move_bar_x, &krel_status_geometry::bar_row1_y,
     "Your current movement."},
    {&krel_status_values::show_enemy, &krel_status_geometry::hp_bar_x, &krel_status_geometry::bar_row2_y,
     "Your current enemy's health."},
    {&krel_status_values::show_exp, &krel_status_geometry::exp_bar_x, &krel_status_geometry::bar_row2_y,
     "Your accumulated experience towards your next level."},
};

// The end marks stand just outside the bar, in columns x - 1 and x + w, so a full fill of w pixels
// leaves both visible. The middle track is covered wherever the caller fills afterwards.
void draw_bar_outline(const krel_pixel_surface &surface, int64_t x, int64_t y, int64_t w, int64_t h) {
  surface.line(x - 1, y - 1, x - 1, y + h, white);
  surface.line(x + w, y - 1, x + w, y + h, white);
  surface.line(x - 1, y + h / 2, x + w - 1, y + h / 2, white);
}

// Overlays one bar per stored value. This relies on the values being sorted largest first: each
// later, brighter bar is no longer than the one before and leaves the rest of it showing. The
// first zero ends the loop.
void draw_exp_bar(const krel_pixel_surface &surface, const krel_status_values &values) {
  const krel_status_geometry &g = values.geometry;
  int64_t x = g.exp_bar_x;
  int64_t y = g.bar_row2_y;
  int64_t w = g.bar_width;
  int64_t h = g.bar_height;
  draw_bar_outline(surface, x, y, w, h);
  for (int i = 0; i < krel_status_values::exp_count && values.exp[i] != 0; ++i) {
    // The shade climbs from 92 in steps of 20 and stays at 192 from the sixth value on.
    int32_t s = std::min(92 + 20 * i, 192);
    // Values are tenths of a percent: 500 on a bar of 120 pixels gives 60. Values above 1000 stop
    // at the full width, and negative ones fall to the length test below.
    int64_t length = std::min<int64_t>((int64_t)values.exp[i] * w / 1000, w);
    if (length < 1) continue;
    krel_rgb shade = {s, 0, s};
    int32_t t = std::min(s + 96, 255);
    krel_rgb edge = {t, 0, t};
    surface.fill_rectangle((int)x, (int)y, (int)(x + length - 1), (int)(y + h - 1), shade);
    surface.line(x, y, x + length - 1, y, edge);
    surface.line(x, y + h - 1, x + length - 1, y + h - 1, edge);
  }
}

}  // namespace

int krel_status_display_texts(const krel_status_values &values, krel_status_text texts[5]) {
  const krel_status_geometry &g = values.geometry;
  int mode = values.text_mode;
  int count = 0;
  // Mode 3 has no entry in formats, so this test also guards the index. The enemy text lies
  // outside it and appears in every mode.
  if (mode >= 0 && mode <= 2) {
    if (values.show_vitals) {
      for (const vital_bar &bar : vital_bars) {
        // The shortest format has a single conversion; snprintf evaluates the surplus maximum and
        // ignores it.
        krel_status_text &t = texts[count++];
        snprintf(t.text, sizeof t.text, bar.formats[mode], values.vitals[bar.value_index],
                 values.vitals[bar.value_index + 1]);
        t.x = g.*bar.x + g.bar_width + 1;
        t.y = g.text_row1_y;
      }
    }
    if (values.show_exp) {
      krel_status_text &t = texts[count++];
      const char *label = mode == 0 ? "exp" : "xp";
      int32_t v = values.exp[0];
      // Values below -9 are shown as 0, since dividing them would print a negative percentage; -9
      // to -1 already truncate to 0. So 457 prints 45%, 999 prints 99% and 1000 prints FULL.
      if (v < -9)
        snprintf(t.text, sizeof t.text, " %s: %d%%", label, 0);
      else if (v > 999)
        snprintf(t.text, sizeof t.text, " %s: FULL", label);
      else
        snprintf(t.text, sizeof t.text, " %s: %d%%", label, v / 10);
      t.x = g.exp_bar_x + g.bar_width + 1;
      // With an enemy shown, experience shares the enemy's row; otherwise it stands on the first.
      t.y = values.show_enemy ? g.text_row2_y : g.text_row1_y;
    }
  }
  if (values.show_enemy) {
    krel_status_text &t = texts[count++];
    const char *name = values.enemy_name.text();
    // Null and empty names both read "(null)", and snprintf cuts a long name to fit the text
    // array.
    snprintf(t.text, sizeof t.text, " %s", name != nullptr && name[0] != 0 ? name : "(null)");
    t.x = g.hp_bar_x + g.bar_width + 1;
    t.y = g.text_row2_y;
  }
  return count;
}

int32_t krel_bar_fill(int64_t value, int64_t maximum, int32_t w) {
  // 50 of 200 on 120 pixels gives 30. The reset state, -1 over 1, gives -120 and is clamped to an
  // empty bar.
  int64_t fill = (int64_t)w * value / std::max<int64_t>(maximum, 1);
  // std::clamp needs its upper bound at or above the lower, so a negative width counts as 0 here.
  return (int32_t)std::clamp<int64_t>(fill, 0, std::max(w, 0));
}

void krel_draw_status_bar(const krel_pixel_surface &surface, int x, int y, int w, int h, int32_t fill,
                          const krel_rgb &fill_color, const krel_rgb &highlight) {
  draw_bar_outline(surface, x, y, w, h);
  if (fill <= 0) return;
  int64_t end = (int64_t)x + fill - 1;
  surface.fill_rectangle(x, y, (int)end, y + h - 1, fill_color);
  surface.line(x, y, end, y, highlight);
  surface.line(x, (int64_t)y + h - 1, end, (int64_t)y + h - 1, highlight);
  // A partial fill has its two right corners blackened, which must follow the highlight rows
  // because they cover the same pixels. A full bar keeps its corners.
  if (fill != w) {
    surface.set_pixel(end, y, black);
    surface.set_pixel(end, (int64_t)y + h - 1, black);
  }
}

// A width of 120 with a maximum of 6000 just passes the spacing test and gets 59 marks; 6001 gets
// none. A maximum of 100 or less never enters the loop, so no division by zero can occur.
int krel_draw_hundred_marks(const krel_pixel_surface &surface, int x, int y, int w, int h, int32_t value,
                            int32_t maximum, const krel_rgb &fill_color, const krel_rgb &highlight) {
  // Marks 100 apart on a bar of w pixels for this maximum stand 100 * w / maximum pixels
  // apart; closer than two they would only smear the bar, and a hostile maximum would
  // make their loop endless in effect.
  if ((int64_t)100 * w < (int64_t)2 * maximum) return 0;
  int drawn = 0;
  int64_t half = h / 2;
  // The 64-bit counter cannot overflow when stepping past a maximum near the int32 limit.
  for (int64_t m = 100; m < maximum; m += 100) {
    int64_t c = x + m * w / maximum;
    // A value equal to the mark counts as reached. An unreached mark rounds down the same way as
    // the fill, so its notch lands at or beyond the fill's end.
    if (value < m) {
      surface.line(c, y + half + 1, c, y + half - 1, white);
    } else {
      surface.set_pixel(c, (int64_t)y - 1, highlight);
      surface.set_pixel(c, (int64_t)y + h + 1, fill_color);
    }
    ++drawn;
  }
  return drawn;
}

void krel_draw_flash_edges(const krel_pixel_surface &surface, int flags, int32_t flash_state) {
  // Must come first: the flash cases set the lowest bit, which would turn flags of 0 into a
  // request for edges.
  if (flags == 0) return;
  if (flash_state == krel_flash_light)
    surface.draw_edges(flags | 1, &white, &edge_inner);
  else if (flash_state == krel_flash_dark)
    surface.draw_edges(flags | 1, &black, &edge_inner);
  else
    surface.draw_edges(flags, nullptr, nullptr);
}

void krel_draw_status_display(const krel_pixel_surface &surface, const krel_glyph_set &font,
                              const krel_status_values &values, int edge_flags, int32_t flash_state) {
  const krel_status_geometry &g = values.geometry;
  surface.clear(black);
  krel_draw_flash_edges(surface, edge_flags, flash_state);
  krel_status_text texts[5];
  int count = krel_status_display_texts(values, texts);
  // Texts go down before the bars, so a long enemy name that runs into the experience bar on its
  // row is overdrawn by it.
  for (int i = 0; i < count; ++i) surface.text_transparent(font, texts[i].text, texts[i].x, texts[i].y, white);
  if (values.show_vitals) {
    for (const vital_bar &bar : vital_bars) {
      int32_t value = values.vitals[bar.value_index];
      int32_t maximum = values.vitals[bar.value_index + 1];
      int32_t fill = krel_bar_fill(value, maximum, g.bar_width);
      krel_draw_status_bar(surface, g.*bar.x, g.bar_row1_y, g.bar_width, g.bar_height, fill, bar.fill, bar.highlight);
    }
    for (const vital_bar &bar : vital_bars) {
      krel_draw_hundred_marks(surface, g.*bar.x, g.bar_row1_y, g.bar_width, g.bar_height,
                              values.vitals[bar.value_index], values.vitals[bar.value_index + 1], bar.fill,
                              bar.highlight);
    }
  }
  if (values.show_enemy) {
    // Enemy health is already a percentage, hence the maximum of 100; -1, meaning no enemy, leaves
    // the bar empty.
    int32_t fill = krel_bar_fill(values.enemy_health, 100, g.bar_width);
    krel_draw_status_bar(surface, g.hp_bar_x, g.bar_row2_y, g.bar_width, g.bar_height, fill, enemy_fill,
                         enemy_highlight);
  }
  if (values.show_exp) draw_exp_bar(surface, values);
}

const char *krel_status_display_tooltip(const krel_status_values &values, int px, int py) {
  const krel_status_geometry &g = values.geometry;
  for (const bar_zone &zone : bar_zones) {
    // Hidden groups must be skipped because their coordinates can be left over from an earlier
    // arrangement: the experience-only layout does not update the vitals' columns.
    if (!(values.*zone.shown)) continue;
    int64_t x = g.*zone.x;
    int64_t y = g.*zone.y;
    // Both limits are inclusive, so the right end mark at x + bar_width still belongs to the bar.
    // The 64-bit x and y keep the sums from overflowing.
    if (px >= x && px <= x + g.bar_width && py >= y && py <= y + g.bar_height) return zone.tooltip;
  }
  return nullptr;
}
