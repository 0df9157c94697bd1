/*
 * Surrounds the map view with a border and a title strip, and animates both through two timers.
 * The setters store a field and ask for a refresh; paint later reads combat, area_name and
 * flash_state to choose the title and the border colour. Sizes travel outwards: a zoom step
 * rebuilds the view first, then fit_to_view reads the view's new size and wraps the panel around
 * it. The animation timer stops itself when nothing is pending and is woken by a hook in the
 * view's state, while a flash timer lives for one flash.
 */
#include "panels/krel_automap_display.h"

#include <algorithm>

#include "client/main_frame_services.h"
#include "panels/automap_terrain.h"
#include "panels/panel_host.h"
#include "runtime/random.h"
#include "widgets/shared_fonts.h"
#include "widgets/themes.h"

namespace {

// The animation's jitter comes from the program's generator.
int program_roll(int range) {
  return krel_rnd(range);
}

// Border row 0, strip rows 1 to 20 and the dividing line at row 21 make 22 rows, so the view
// starts at row 22. paint spells out 20 and 21 itself and has to change along with this.
constexpr int title_height = 22;
// Both the number of fires asked of the timer and the end test in on_flash; on_flash frees the
// timer on the last fire, so the two must agree.
constexpr int flash_fires = 20;

}  // namespace

krel_automap_display::krel_automap_display(wxWindow *parent, wxWindowID id, const wxString &name)
    : krel_embedded_window(parent, id, name, wxDefaultPosition, wxSize(20, 20)),
      view(nullptr),
      combat(0),
      flash_state(0),
      animation_timer(nullptr) {
  area_name.set_quiet(1);
  view = new krel_automap_renderer(this, wxID_ANY, name + " renderer");
  Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent &event) { krel_offer_key_to_command_line(this, event); });
  // Needs the view, whose size decides the panel's.
  fit_to_view();
  animation_timer = create_owned_timer();
  // The hook is installed only when there is a timer, which lets it use animation_timer without a
  // null check.
  if (animation_timer) {
    animation_timer->user_data = this;
    animation_timer->callback = on_animation_tick;
    tick_timer_start(animation_timer, 20);
    // The timer rests while no animation is pending; a new one starts it again.
    view->get_state().set_animation_hook(
        [](void *display) {
          tick_timer *timer = static_cast<krel_automap_display *>(display)->animation_timer;
          if (timer->idle) tick_timer_start(timer, 20);
        },
        this);
  }
}

krel_automap_display::~krel_automap_display() {
  view->get_state().set_animation_hook(nullptr, nullptr);
}

// The pending flag is read after the step, so the step that finishes the last animation also stops
// the timer.
void krel_automap_display::on_animation_tick(void *user_data, tick_timer *timer) {
  krel_automap_renderer *view = static_cast<krel_automap_display *>(user_data)->view;
  view->animation_tick(program_roll);
  if (!view->get_state().animation_pending) tick_timer_stop(timer);
}

void krel_automap_display::redraw(bool) {
  refresh();
}

void krel_automap_display::paint(krel_bitmap &target) {
  const krel_rgb black{0, 0, 0}, white{255, 255, 255};
  int w = target.GetWidth(), h = target.GetHeight();
  target.Clear(black);
  target.DrawFilledRectangle(1, 1, w - 2, 20, black);
  const krel_font &font = get_button_font();
  int tw = 0, th = 0;
  target.GetTextExtent(font, "Combat!", &tw, &th);
  int y = (20 - th) / 2 + 1;
  // Both centred titles use the width of "Combat!": with w 202 and tw 50, x is 101 - 25 = 76. A
  // narrow panel starts the text at 5.
  int x = std::max(5, w / 2 - tw / 2);
  if (!krel_automap_logged_in()) {
    target.DrawText(font, "  Map  ", x, y, white);
  } else if (combat) {
    target.DrawText(font, "Combat!", x, y, {255, 128, 128});
  } else {
    target.DrawText(font, area_name.text(), 4, y, white);
  }
  krel_rgb border = get_button_theme()->colors[0];
  // A flash overrides the theme's colour; state 0 leaves it.
  if (flash_state == 1) border = white;
  if (flash_state == 2) border = black;
  target.DrawLine(0, 0, w - 1, 0, border);
  target.DrawLine(0, h - 1, w - 1, h - 1, border);
  target.DrawLine(0, 0, 0, h - 1, border);
  target.DrawLine(w - 1, 0, w - 1, h - 1, border);
  target.DrawLine(0, 21, w - 1, 21, border);
  // Comes after the border lines, which would otherwise paint over the black corners.
  for (auto [cx, cy] : {std::pair{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}}) target.SetPixel(cx, cy, black);
}

// A running flash is not stopped here; it goes on to its last fire.
void krel_automap_display::reset() {
  combat = 0;
  area_name.clear();
  view->clear();
  refresh();
}

void krel_automap_display::set_terrain_metadata(const wendle_rpc::room_terrain_metadata &message) {
  krel_automap_set_terrain_table(message);
}

void krel_automap_display::set_zoom(int32_t cell_size) {
  view->rebuild(zoom_cell_size(cell_size));
  fit_to_view();
}

// Setting the lowest bit turns 8 into 9 and leaves 9 alone. The clamp comes second, so the result
// stays odd only while both limits are odd.
int32_t krel_automap_display::zoom_cell_size(int32_t cell_size) {
  return std::clamp(cell_size | 1, krel_automap_state::min_cell_size, krel_automap_state::max_cell_size);
}

// A step of two keeps an odd size odd. The upper limit is left to the state's set_cell_size;
// zoom_out applies the lower one itself.
void krel_automap_display::zoom_in() {
  view->rebuild(view->get_state().cell_size + 2);
  fit_to_view();
}

void krel_automap_display::zoom_out() {
  view->rebuild(std::max(krel_automap_state::min_cell_size, view->get_state().cell_size - 2));
  fit_to_view();
}

// A view of 200 gives a panel of 202 x 223 with the view at (1, 22), which leaves one pixel for
// the border at the left, right and bottom.
void krel_automap_display::fit_to_view() {
  int v = view->view_size();
  resize(v + 2, v + 1 + title_height);
  view->set_size(1, title_height, v, v);
  refresh();
}

void krel_automap_display::set_combat() {
  combat = 1;
  refresh();
}

void krel_automap_display::clear_combat() {
  combat = 0;
  refresh();
}

void krel_automap_display::set_area_name(const char *text) {
  area_name.clear();
  area_name.append(text ? text : "(null)");
  refresh();
}

void krel_automap_display::start_flash() {
  restart_owned_timer(&flash, on_flash, flash_fires, 200);
}

// Index 0 shows white, 1 black, and so on to 18, white; index 19 ends the flash with the theme's
// border.
void krel_automap_display::on_flash(void *user_data, tick_timer *timer) {
  auto *display = static_cast<krel_automap_display *>(user_data);
  if (timer->index + 1 >= flash_fires) {
    display->flash_state = 0;
    display->free_owned_timer(timer);
    // start_flash hands this pointer to restart_owned_timer, so it must not go on naming the freed
    // timer.
    display->flash = nullptr;
  } else {
    // White on the odd fires, black on the even ones.
    display->flash_state = (timer->index & 1) == 0 ? 1 : 2;
  }
  display->refresh();
}
