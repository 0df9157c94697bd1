/*
 * Turns a minute of the day and three flags into a picture. krel_draw_sky folds the minute into
 * one day, picks a brightness base, takes sky colour and star strength from krel_sky_light_at,
 * then paints background, glow, stars, sun, moon and edge lines in that order. Stars and bodies
 * share one offset along a turn two bar widths long, whose first width is the visible part.
 */
#include "sky_drawing.h"

#include <algorithm>

#include "runtime/random.h"

namespace {

constexpr int32_t minutes_per_day = 1440;

struct body_colors {
  krel_rgb outer;
  krel_rgb inner;
};

// By dim flag off, on.
const body_colors sun_colors[2] = {{{255, 255, 0}, {255, 255, 255}}, {{208, 208, 208}, {224, 224, 224}}};
const body_colors moon_colors[2] = {{{192, 192, 192}, {255, 255, 255}}, {{128, 128, 128}, {192, 192, 192}}};

void draw_edge_lines(const krel_pixel_surface &surface, int w, int h, const krel_rgb &color) {
  surface.line(0, 0, 0, h, color);
  surface.line(w - 1, 0, w - 1, h, color);
}

// Folds a position on the sky's turn of 2 * w back by one turn when past it.
int64_t on_turn(int64_t x, int64_t w) {
  // One subtraction is enough: a start position and the offset are each below 2 * w, so their sum
  // stays under two turns.
  return x > 2 * w ? x - 2 * w : x;
}

void draw_body(const krel_pixel_surface &surface, int64_t x, int h, const body_colors &colors) {
  int radius = h / 5;
  surface.filled_circle((int)x, h / 2, colors.outer, (float)(radius + 1));
  surface.filled_circle((int)x, h / 2, colors.inner, (float)radius);
}

krel_rgb glow_color(int32_t v, const krel_rgb &sky) {
  return {std::max(v, sky.r), std::max(v / 2, sky.g), std::max(v / 3, sky.b)};
}

}  // namespace

void krel_sky_make_stars(krel_sky_stars *stars) {
  for (int i = 0; i < krel_sky_stars::count; ++i) {
    stars->x[i] = krel_random_uniform();
    stars->y[i] = krel_random_uniform();
    int d = krel_rnd(64) + 191;
    uint32_t r = krel_random_raw();
    if ((r & 3) != 0) {
      stars->blue[i] = d;
      // Three fixed parts to one random part keep green close to blue: with krel_rnd at 0, d = 200
      // still gives 150. The other branch swaps the weights, so its colours spread wider.
      stars->green[i] = (krel_rnd(d) + 3 * d) / 4;
      stars->red[i] = (krel_rnd(stars->green[i]) + 3 * stars->green[i]) / 4;
    } else {
      stars->red[i] = d;
      stars->green[i] = (3 * krel_rnd(d) + d) / 4;
      stars->blue[i] = (stars->green[i] + 3 * krel_rnd(stars->green[i])) / 4;
    }
  }
}

int32_t krel_sky_minute(int32_t minute) {
  int32_t t = minute % minutes_per_day;
  return t < 0 ? t + minutes_per_day : t;
}

krel_sky_light krel_sky_light_at(int32_t t, int32_t base) {
  krel_sky_light light = {{0, 0, 0}, base};
  int32_t b = 0;
  int32_t r = 0;
  if (t >= 360 && t <= 434) {
    // At base 255 blue climbs from 0 at t = 360 to 251 at 434, just short of the day colour, while
    // the stars fall from 255 to 4. The evening branch runs the ramp backwards.
    b = (t - 360) * base / 75;
    r = (t - 360) * base / 225;
  } else if (t >= 435 && t <= 1124) {
    light.sky = {base / 3, 2 * base / 3, base};
    light.stars = 0;
    return light;
  } else if (t >= 1125 && t <= 1199) {
    b = (1200 - t) * base / 75;
    r = (1200 - t) * base / 225;
  } else {
    return light;
  }
  light.sky = {r, 2 * b / 3, b};
  light.stars = base - b;
  return light;
}

void krel_draw_sky(const krel_pixel_surface &surface, const krel_sky_state &state, const krel_sky_stars &stars) {
  int w = surface.width;
  int h = surface.height;
  if (state.sky_visible == 0) {
    surface.clear({0, 0, 0});
    draw_edge_lines(surface, w, h, {160, 160, 160});
    return;
  }
  int32_t t = krel_sky_minute(state.minute);
  int32_t base = state.outdoors != 0 && state.overcast == 0 ? 255 : 208;
  bool dim = state.overcast != 0 || state.outdoors == 0;
  krel_sky_light light = krel_sky_light_at(t, base);
  int32_t strength = dim ? light.stars / 2 : light.stars;
  const krel_rgb &sky = light.sky;
  surface.clear(sky);

  if (t >= 330 && t <= 479) {
    int32_t v = (t - 330) * 510 / 150;
    // Folds v at its peak so the glow swells and then fades: t = 405 gives 255, t = 406 gives 258
    // and then 510 - 258 = 252.
    if ((t - 330) * 510 > 38399) v = 510 - v;
    surface.x_gradient_rectangle(0, 0, w / 8, h, glow_color(v, sky), sky);
  }
  if (t >= 1050 && t <= 1229) {
    int32_t v = (1230 - t) * 510 / 180;
    if ((1230 - t) * 510 > 46079) v = 510 - v;
    surface.x_gradient_rectangle(w - w / 8, 0, w - 1, h, sky, glow_color(v, sky));
  }

  int64_t offset = (int64_t)w * t / 720;
  for (int i = 0; i < krel_sky_stars::count; ++i) {
    int64_t x = on_turn((int64_t)(stars.x[i] * w * 2) + offset, w);
    if (x >= w) continue;
    int64_t y = (int64_t)(stars.y[i] * h * 2);
    // Indoors at night the strength is 104 of 208, so a red of 200 becomes 100. Taking the maximum
    // lets a star fade into a brighter sky instead of leaving a dark dot.
    krel_rgb color = {std::max(stars.red[i] * strength / base, sky.r),
                      std::max(stars.green[i] * strength / base, sky.g),
                      std::max(stars.blue[i] * strength / base, sky.b)};
    surface.set_pixel(x, y, color);
  }

  // The two start positions lie one width, half a turn, apart. With w = 200 the sun starts at 285
  // and at noon reaches 485, folded to 85, where the moon stood at midnight.
  draw_body(surface, on_turn((int64_t)w * 2052 / 1440 + offset, w), h, sun_colors[dim]);
  draw_body(surface, on_turn((int64_t)w * 612 / 1440 + offset, w), h, moon_colors[dim]);
  draw_edge_lines(surface, w, h, {255, 255, 255});
}

const char *krel_sky_tooltip(const krel_sky_state &state) {
  if (state.sky_visible == 0) return "You can't see the sky from here.";
  if (state.overcast != 0)
    return state.outdoors != 0 ? "It is cloudy and overcast." : "You can see the overcast sky from here.";
  return state.outdoors != 0 ? "The sky is clear." : "You can see the clear sky from here.";
}
