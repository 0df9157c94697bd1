/*
 * Runs the automap's animations and decides when its picture is drawn. A received text is parsed
 * at once while nothing moves, otherwise queued; parsing fills the grid, sets the offsets and zoom
 * counter, and only marks the picture due. Ticks bring offsets and counter to 0 and then take the
 * next queued text. Painting goes through map_surface, which draws a due picture first, and shifts
 * the result by the offsets.
 */
#include "panels/automap_state.h"

#include <algorithm>
#include <cstring>

#include "client/main_frame_services.h"
#include "panels/automap_drawing.h"
#include "panels/automap_terrain.h"
#include "runtime/logfile.h"
#include "runtime/report.h"

int krel_automap_logged_in() {
  return krel_main_frame()->login_state() == 2;
}

krel_automap_state::krel_automap_state()
    : map_received(0),
      speed(0),
      cell_size(0),
      view_size(0),
      map_size(0),
      animation_pending(0),
      offset_x(0),
      offset_y(0),
      exit_bits(0),
      compass_shown(0),
      pointer_direction(0),
      zoom_direction(0),
      zoom_counter(0) {
  parsed.grid.clear();
  parsed.scroll_letter = 0;
  parsed.zoom_direction = 0;
  parsed.zoom_counter = 0;
  parsed.report_count = 0;
  // Comes last because it redraws at once and, when logged in, reads the grid cleared above.
  set_cell_size(9);
}

void krel_automap_state::set_cell_size(int32_t c) {
  cell_size = std::clamp(c, min_cell_size, max_cell_size);
  view_size = 18 * cell_size + 3;
  map_size = 23 * cell_size;
  int side = krel_automap_map_pixels(cell_size);
  // With c = 9 a side is 208 pixels and the buffer 173,056 bytes. The memory may move here, so a
  // surface taken earlier must not be used afterwards.
  map_pixels.assign((size_t)side * side * 4, 0);
  redraw_map();
}

krel_pixel_surface krel_automap_state::map_surface() {
  update_map_picture();
  return picture();
}

krel_pixel_surface krel_automap_state::picture() const {
  krel_pixel_surface surface;
  int side = krel_automap_map_pixels(cell_size);
  surface.data = const_cast<uint8_t *>(map_pixels.data());
  surface.width = side;
  surface.height = side;
  surface.stride = side * 4;
  return surface;
}

void krel_automap_state::redraw_map() {
  animation_pending = 0;
  draw_picture(krel_automap_logged_in() != 0);
  mark_animation_pending();
}

void krel_automap_state::update_map_picture() {
  if (picture_due) draw_picture(picture_logged_in);
}

void krel_automap_state::draw_picture(bool logged_in) {
  // Any drawing settles a due picture, so redraw_map also replaces one that was still waiting.
  picture_due = false;
  map_draws++;
  krel_pixel_surface map = picture();
  map.clear({0, 0, 0});
  if (logged_in) krel_automap_draw_map(map, parsed.grid, cell_size, random);
}

void krel_automap_state::mark_animation_pending() {
  animation_pending = 1;
  if (animation_hook) animation_hook(animation_hook_data);
}

void krel_automap_state::receive_socket_data(const char *text, int64_t length) {
  if (animating()) {
    queue_socket_data(text, length);
  } else {
    display_socket_data(text, length);
  }
}

void krel_automap_state::queue_socket_data(const char *text, int64_t length) {
  if (length > max_queued_length) {
    if (krel_debug_level > 1) {
      krel_log_printf("queue_socket_data() - automap too big, got len %d.\n",
                      (int)std::min<int64_t>(length, INT32_MAX));
    }
    // Leaves the node's last byte free for the closing NUL.
    length = max_queued_length;
  }
  if (!text || length < 0) length = 0;
  if ((int32_t)queue.size() >= max_queued) {
    // The newest map matters most: the oldest waiting one makes room.
    if (krel_debug_level > 1) krel_log_printf("queue_socket_data() - automap queue full, dropped the oldest map.\n");
    queue.pop_front();
  }
  queued_text &node = queue.emplace_back();
  if (length > 0) memcpy(node.text, text, (size_t)length);
  node.text[length] = 0;
  node.length = (int32_t)length;
}

int krel_automap_state::dequeue_socket_data() {
  if (queue.empty()) return 0;
  // Copied out first, because pop_front destroys the node.
  queued_text node = queue.front();
  queue.pop_front();
  display_socket_data(node.text, node.length);
  return 1;
}

void krel_automap_state::display_socket_data(const char *text, int64_t length) {
  krel_automap_parse(text, length, &parsed);
  if (krel_debug_level > 1) {
    for (int i = 0; i < parsed.report_count; i++) krel_log_printf("%s\n", parsed.reports[i]);
  }
  map_received = 1;
  zoom_direction = parsed.zoom_direction;
  zoom_counter = parsed.zoom_counter;
  picture_due = true;
  // Captured now, since the drawing may come after the player has logged in or out.
  picture_logged_in = krel_automap_logged_in() != 0;
  mark_animation_pending();
  krel_automap_scroll_offsets(parsed.scroll_letter, cell_size, &offset_x, &offset_y);
}

void krel_automap_state::clear() {
  offset_x = 0;
  offset_y = 0;
  zoom_counter = 0;
  map_received = 0;
  parsed.grid.clear();
  queue.clear();
  redraw_map();
}

namespace {

// Moves value toward 0 by step without passing it.
int32_t toward_zero(int32_t value, int32_t step) {
  if (value > 0) return value > step ? value - step : 0;
  if (value < 0) return value < -step ? value + step : 0;
  return 0;
}

}  // namespace

int krel_automap_state::tick(int (*roll)(int)) {
  if (!animation_pending) return 0;
  // The roll counts only where it reaches a multiple of 3: at speed 0, cell size 10 gives 3, 3 or
  // 4, while size 9 gives 3 each time, so its 18-pixel scroll takes 6 ticks.
  int64_t step = (int64_t)speed + (cell_size + roll(3) - 1) / 3;
  int32_t bounded = (int32_t)std::clamp<int64_t>(step, 1, INT32_MAX);
  offset_x = toward_zero(offset_x, bounded);
  offset_y = toward_zero(offset_y, bounded);
  if (zoom_counter != 0) {
    int32_t change = speed > 0 ? speed : 1;
    if (zoom_direction == 1) {
      // With change 1 a zoom in runs from 1 to 9, and the next tick finds 9 > 8 and ends it with
      // 0.
      zoom_counter = zoom_counter > 9 - change ? 0 : zoom_counter + change;
    } else if (zoom_direction == 2) {
      zoom_counter = std::max(0, zoom_counter - change);
    } else {
      zoom_counter = 0;
    }
  }
  if (!animating()) {
    if (dequeue_socket_data()) {
      // Counted after the removal: two or more still waiting raise the speed, one lowers it but
      // not below 1, none leaves it alone.
      int32_t waiting = queued();
      if (waiting >= 2) {
        speed++;
      } else if (waiting == 1 && speed > 1) {
        speed--;
      }
    } else {
      if (speed > 0) speed--;
      animation_pending = 0;
    }
  }
  return 1;
}

int krel_automap_state::start_wall_bump(int32_t direction) {
  if (animating() || direction < 0 || direction > 7) return 0;
  // North, east, south, west, north-east, south-east, south-west, north-west.
  static const int8_t toward[8][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}, {1, -1}, {1, 1}, {-1, 1}, {-1, -1}};
  // For c = 9 this is 6 pixels. paint_view subtracts the offsets, so a bump north sets offset_y to
  // -6 and draws the map 6 pixels lower.
  int32_t s = 2 * cell_size / 3;
  offset_x = toward[direction][0] * s;
  offset_y = toward[direction][1] * s;
  mark_animation_pending();
  return 1;
}

krel_rgb krel_automap_state::centre_mark_colour() const {
  const krel_automap_cell &room = parsed.grid.at(krel_automap_centre, krel_automap_centre);
  if (room.word[2] == 0) return {255, 255, 255};
  krel_rgb base{0, 0, 0};
  krel_automap_terrain_colours(room.word[0], &base, nullptr, nullptr);
  // Each channel is judged alone: a base of (200, 100, 0) gives the mark (0, 255, 255).
  auto contrast = [](int32_t channel) { return channel < 176 ? 255 : 0; };
  return {contrast(base.r), contrast(base.g), contrast(base.b)};
}

void krel_automap_state::paint_view(const krel_pixel_surface &view) {
  const krel_rgb black{0, 0, 0}, white{255, 255, 255};
  view.clear(black);
  if (!krel_automap_logged_in()) return;
  int c = cell_size;
  int h = view_size / 2;
  if (zoom_counter != 0) {
    int z = zoom_counter;
    // Three nested one-pixel frames. For c = 9 and h = 82 the outermost spans 73 to 91 at counter
    // 1 and 1 to 163 at counter 9.
    for (int i = 0; i < 3; i++) {
      int f = h + i - z * c, g = h + z * c - i;
      view.line(f, f, g, f, white);
      view.line(f, f, f, g, white);
      view.line(f, g, g + 1, g, white);
      view.line(g, f, g, g + 1, white);
    }
    return;
  }
  // For c = 9 without offsets this is 82 - 103 - 1 = -22. The centre room starts at picture pixel
  // 100, so its middle, 104, lands on h = 82, where the mark is drawn.
  view.blit(map_surface(), h - map_size / 2 - offset_x - 1, h - map_size / 2 - offset_y - 1);
  krel_rgb mark = centre_mark_colour();
  for (int d = c / 2; d >= c / 2 - 1 && d >= 0; d--) {
    view.line(h, h - d, h + d, h, mark);
    view.line(h + d, h, h, h + d, mark);
    view.line(h, h + d, h - d, h, mark);
    view.line(h - d, h, h, h - d, mark);
  }
}
