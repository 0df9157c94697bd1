#pragma once
// The picture of the sky in the status bar, drawn on plain pixels: its colour by the
// time of day, the glow of sunrise and sunset, the stars turning with the time, the sun
// and the moon half a turn apart, all dimmer under cloud or seen from indoors, and a
// black bar when the sky cannot be seen. The minute of the day is the server's and may
// be any int32: it is taken modulo 1440, so nothing is ever placed by a time outside
// one day. Main thread only.

#include <cstdint>

#include "widgets/krel_rgb.h"
#include "widgets/pixel_surface.h"

// The five integers of the server's sky message.
struct krel_sky_state {
  int32_t outdoors = 0;
  int32_t sky_visible = 0;
  int32_t overcast = 0;
  // Sent by the server and not drawn.
  int32_t aux = 0;
  int32_t minute = 0;
};

struct krel_sky_stars {
  static constexpr int count = 200;
  // Positions in [0, 1) of twice the bar's width and height.
  double x[count] = {};
  double y[count] = {};
  int32_t red[count] = {};
  int32_t green[count] = {};
  int32_t blue[count] = {};
};

// Scatters the stars with the program's random generator: three in four blue-white,
// the rest red-white.
void krel_sky_make_stars(krel_sky_stars *stars);

// The minute of the day, 0..1439, of any server value.
int32_t krel_sky_minute(int32_t minute);

// The sky's colour and the strength of the stars at a time of day for a brightness
// base (255 clear and outdoors, else 208), before the dimming of the stars.
struct krel_sky_light {
  krel_rgb sky;
  int32_t stars;
};
krel_sky_light krel_sky_light_at(int32_t minute, int32_t base);

void krel_draw_sky(const krel_pixel_surface &surface, const krel_sky_state &state, const krel_sky_stars &stars);

// The tool tip that describes the state.
const char *krel_sky_tooltip(const krel_sky_state &state);
