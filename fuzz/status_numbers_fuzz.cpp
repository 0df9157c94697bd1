// The status display, status bar and sky on hostile numbers as the client receives
// them: the input is a script of message payloads (vitals, enemy, experience, sky and
// time, icons) and of window sizes and shown groups, each parsed as the receive
// channels parse it and handed to the panels' state, which is laid out and drawn on
// plain pixels after every step. Whatever the numbers, the text mode stays 0..3, the
// hundred-marks stay fewer than one per two pixels of bar, the experience stays sorted,
// the minute drawn lies within one day, and every drawing stays inside its surface
// (the sanitizers watch that).

#include <string>
#include <vector>

#include "client/wendle_rpc_messages.pb.h"
#include "fuzz/block_glyphs.h"
#include "fuzz/fuzz_support.h"
#include "panels/sky_drawing.h"
#include "panels/status_bar_values.h"
#include "panels/status_drawing.h"
#include "panels/status_layout.h"

namespace {

struct canvas {
  canvas(int w, int h) : bytes((size_t)w * h * 4) { surface = {bytes.data(), w, h, w * 4}; }
  std::vector<uint8_t> bytes;
  krel_pixel_surface surface;
};

void check_marks(const krel_pixel_surface &surface, const krel_status_values &values) {
  const krel_status_geometry &g = values.geometry;
  for (int i = 0; i < krel_status_values::vital_count; i += 2) {
    int marks = krel_draw_hundred_marks(surface, g.hp_bar_x, g.bar_row1_y, g.bar_width, g.bar_height, values.vitals[i],
                                        values.vitals[i + 1], {128, 0, 0}, {255, 32, 32});
    fuzz_check(marks <= (g.bar_width > 0 ? g.bar_width / 2 + 1 : 0));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_quiet_reports();
  static fuzz_block_glyphs font;
  fuzz_input in(data, size);
  krel_status_values display;
  krel_status_bar_values bar;
  krel_sky_state sky;
  static krel_sky_stars stars = [] {
    krel_sky_stars s;
    for (int i = 0; i < krel_sky_stars::count; ++i) {
      s.x[i] = i / 200.0;
      s.y[i] = (i * 37 % 200) / 200.0;
      s.red[i] = s.green[i] = s.blue[i] = 192 + i % 64;
    }
    return s;
  }();
  int width = 300;
  int height = 42;
  for (int step = 0; step < 64 && !in.empty(); ++step) {
    int kind = in.take_int(0, 6);
    std::string payload = in.take_text(256);
    switch (kind) {
      case 0: {
        wendle_rpc::hpbar_data m;
        if (!m.ParseFromString(payload)) break;
        const int32_t v[6] = {m.hp(), m.hp_max(), m.mana(), m.mana_max(), m.move(), m.move_max()};
        display.set_vitals(v);
        break;
      }
      case 1: {
        wendle_rpc::enemy_hp_data m;
        if (!m.ParseFromString(payload)) break;
        if (m.enemy_name().empty())
          display.clear_enemy();
        else
          display.set_enemy(m.enemy_name().c_str(), m.health_percent());
        break;
      }
      case 2: {
        wendle_rpc::exp_to_level m;
        if (!m.ParseFromString(payload)) break;
        uint32_t v[krel_status_values::exp_count] = {};
        int n = m.progress_size() < krel_status_values::exp_count ? m.progress_size() : krel_status_values::exp_count;
        for (int i = 0; i < n; ++i) v[i] = m.progress(i);
        display.set_exp(v, n);
        for (int i = 1; i < krel_status_values::exp_count; ++i) fuzz_check(display.exp[i - 1] >= display.exp[i]);
        break;
      }
      case 3: {
        wendle_rpc::sky_and_time m;
        if (!m.ParseFromString(payload)) break;
        bar.set_time_text(m.printed_time_of_day_string().c_str());
        sky = {m.outdoors(), m.sky_visible(), m.overcast(), m.sky_aux(), m.time_of_day()};
        int32_t minute = krel_sky_minute(sky.minute);
        fuzz_check(minute >= 0 && minute < 1440);
        break;
      }
      case 4: {
        wendle_rpc::icon_bar_data m;
        if (!m.ParseFromString(payload)) break;
        const int32_t v[5] = {m.icon1(), m.icon2(), m.icon3(), m.icon4(), m.icon5()};
        for (int i = 0; i < 5; ++i) bar.icon_states[i] = v[i];
        bar.latency = m.icon6();
        break;
      }
      case 5:
        width = in.take_int(1, 1200);
        height = in.take_int(1, 60);
        break;
      default: {
        int flags = in.take_byte();
        display.show_vitals = flags & 1;
        display.show_exp = (flags >> 1) & 1;
        display.show_enemy = (flags >> 2) & 1;
        break;
      }
    }
    krel_status_layout(font.glyphs, width, height, &display);
    fuzz_check(display.text_mode >= 0 && display.text_mode <= 3);
    canvas panel(width, height);
    krel_draw_status_display(panel.surface, font.glyphs, display, 15, step % 3);
    check_marks(panel.surface, display);
    for (int px = -1; px <= width; px += 7) krel_status_display_tooltip(display, px, height / 2);

    krel_status_bar_layout(font.glyphs, width, 21, 21, &bar.geometry);
    fuzz_check(bar.geometry.time_x >= 131 && bar.geometry.sky_width >= 21);
    canvas strip(width, 21);
    krel_draw_status_bar_panel(strip.surface, font.glyphs, bar, krel_status_bar_images(), step & 1, 15, 0);
    canvas sky_canvas(bar.geometry.sky_width, 19);
    krel_draw_sky(sky_canvas.surface, sky, stars);
  }
  return 0;
}
