/*
 * Feeds map text, exit bits, animation steps and pointer positions into one state object and
 * paints the view from it. Map text goes in through take_socket_data, and its picture is drawn by
 * show_deferred_changes, so several blocks can share one drawing. Toolkit mouse events are reduced
 * to four kinds before handle_mouse turns them into compass changes or a walking command. Methods
 * that change what is visible end in a refresh, several of them only when something really
 * changed.
 */
#include "panels/krel_automap_renderer.h"

#include "client/audio_services.h"
#include "client/main_frame_services.h"
#include "panels/automap_compass.h"
#include "panels/automap_pointer.h"
#include "panels/panel_host.h"
#include "widgets/bitmap_pixels.h"
#include "widgets/shared_fonts.h"

krel_automap_renderer::krel_automap_renderer(wxWindow *parent, wxWindowID id, const wxString &name)
    : krel_embedded_window(parent, id, name), state(new krel_automap_state) {}

krel_automap_renderer::~krel_automap_renderer() {
  delete state;
}

void krel_automap_renderer::redraw(bool) {
  refresh();
}

void krel_automap_renderer::paint(krel_bitmap &target) {
  {
    // The inner block ends the pixel access before paint_compass draws on the same bitmap.
    krel_bitmap_pixels pixels(target, "automap paint");
    state->paint_view(pixels.surface());
  }
  if (state->compass_shown && krel_automap_logged_in() && state->zoom_counter == 0) paint_compass(target);
}

// Labels are centred by two shared measurements, "W" for one letter and "NW" for two, so labels of
// equal length sit alike on their arrows whatever their letters.
void krel_automap_renderer::paint_compass(krel_bitmap &target) {
  const krel_font &font = get_button_font();
  int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
  target.GetTextExtent(font, "W", &w1, &h1);
  target.GetTextExtent(font, "NW", &w2, &h2);
  krel_automap_compass_arrow arrows[krel_automap_compass_arrows];
  krel_automap_compass_layout(state->view_size, arrows);
  const krel_rgb black{0, 0, 0};
  for (const krel_automap_compass_arrow &arrow : arrows) {
    krel_point points[7];
    krel_automap_arrow_points(arrow.size, arrow.angle, points);
    krel_automap_arrow_colours colours =
        krel_automap_arrow_style((state->exit_bits & arrow.exit_bit) != 0, state->pointer_direction == arrow.direction);
    // A one-pixel black halo keeps the arrow readable on any terrain.
    static const int halo[4][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
    // Seven edges close the outline, the modulo joining point 6 to point 0. Each edge is drawn
    // four times, shifted by one pixel, and the polygon then goes on top, so the halo has to come
    // first.
    for (int i = 0; i < 7; i++) {
      const krel_point &a = points[i], &b = points[(i + 1) % 7];
      for (const auto &o : halo) {
        target.DrawLine(arrow.x + a.x + o[0], arrow.y + a.y + o[1], arrow.x + b.x + o[0], arrow.y + b.y + o[1], black);
      }
    }
    target.DrawPolygon(7, points, arrow.x, arrow.y, colours.outline, colours.fill);
    bool two_letters = arrow.label[1] != 0;
    int half_width = (two_letters ? w2 : w1) / 2, half_height = (two_letters ? h2 : h1) / 2;
    target.DrawText(font, arrow.label, arrow.x - half_width, arrow.y - half_height, colours.label);
  }
}

void krel_automap_renderer::receive_socket_data(const char *text, int32_t length) {
  take_socket_data(text, length);
  show_deferred_changes();
}

void krel_automap_renderer::take_socket_data(const char *text, int32_t length) {
  state->receive_socket_data(text, length);
}

void krel_automap_renderer::show_deferred_changes() {
  // The picture has to be brought up to date before the repaint that shows it.
  state->update_map_picture();
  refresh();
}

void krel_automap_renderer::clear() {
  state->clear();
  refresh();
}

void krel_automap_renderer::start_wall_bump(int32_t direction) {
  // The state answers whether a bump began; the sound is played only then.
  if (state->start_wall_bump(direction)) krel_audio_play_wall_bump();
}

// The bits are kept even while the compass is hidden, so it shows the current exits when it next
// appears; until then a repaint would change nothing.
void krel_automap_renderer::set_exit_bits(int32_t bits) {
  state->exit_bits = bits;
  if (state->compass_shown) refresh();
}

void krel_automap_renderer::animation_tick(int (*roll)(int)) {
  if (state->tick(roll)) refresh();
}

void krel_automap_renderer::rebuild(int32_t cell_size) {
  rebuilds++;
  state->set_cell_size(cell_size);
  // Hands over the size the state settled on, not the argument, so a request outside the supported
  // sizes is not what gets stored.
  if (size_store) size_store(state->cell_size);
  refresh();
}

void krel_automap_renderer::handle_mouse(mouse_kind kind, int x, int y) {
  if (!krel_automap_logged_in()) return;
  int32_t direction = krel_automap_pointer_direction(x, y, state->view_size, state->cell_size);
  switch (kind) {
    // Entering and leaving repaint without comparing directions, since the compass itself appears
    // or goes.
    case mouse_enter:
    case mouse_leave:
      state->compass_shown = kind == mouse_enter;
      state->pointer_direction = direction;
      refresh();
      return;
    case mouse_left_down:
      // A direction without a word sends nothing, but the press still updates the highlighted
      // arrow below.
      if (const char *word = krel_automap_direction_word(direction)) {
        krel_main_frame()->process_user_command(word, 1);
      }
      if (state->pointer_direction != direction) {
        state->pointer_direction = direction;
        refresh();
      }
      return;
    case mouse_other:
      // Pointer moves arrive in great numbers; those that stay within one direction cost no
      // repaint.
      if (state->pointer_direction != direction) {
        state->pointer_direction = direction;
        refresh();
      }
      return;
  }
}

// Whatever is not an enter, a leave or a left press counts as mouse_other and just moves the
// highlight. Skip lets the event travel on to further handlers.
void krel_automap_renderer::on_mouse(wxMouseEvent &event) {
  mouse_kind kind = mouse_other;
  if (event.Entering()) kind = mouse_enter;
  if (event.Leaving()) kind = mouse_leave;
  if (event.LeftDown()) kind = mouse_left_down;
  handle_mouse(kind, event.GetX(), event.GetY());
  event.Skip();
}

void krel_automap_renderer::on_key_down(wxKeyEvent &event) {
  krel_offer_key_to_command_line(this, event);
}

// The event table stays one entry per line.
// clang-format off
wxBEGIN_EVENT_TABLE(krel_automap_renderer, krel_embedded_window)
  EVT_MOUSE_EVENTS(krel_automap_renderer::on_mouse)
  EVT_KEY_DOWN(krel_automap_renderer::on_key_down)
wxEND_EVENT_TABLE()
