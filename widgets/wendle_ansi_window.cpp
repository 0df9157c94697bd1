/*
 * Passes link clicks, middle clicks and scroll-lock changes on to the main frame, and flashes the
 * display's own frame from a tick timer. Each fire sets a temporary style, and the last one drops
 * it and releases the timer.
 */
#include "widgets/wendle_ansi_window.h"

#include "runtime/logfile.h"
#include "runtime/report.h"
#include "widgets/output_window_frame.h"

namespace {

constexpr krel_rgb black{0, 0, 0};
constexpr krel_rgb white{255, 255, 255};

// The frame at a flash's fires before the last: a two-pixel inner frame, black on odd
// fires and white on even ones, with no outer frame.
text_display_style flash_style(int fire) {
  const krel_rgb &inner = fire % 2 == 1 ? black : white;
  return text_display_style{2, inner, inner, 0, black, black};
}

}  // namespace

wendle_ansi_window::wendle_ansi_window(wxWindow *parent, wxWindowID id, const wxString &name)
    : krel_ansi_display(parent, id, name) {}

wendle_ansi_window::~wendle_ansi_window() = default;

void wendle_ansi_window::handle_url_click(const char *url) {
  if (url != nullptr) krel_output_frame()->open_url(url);
}

void wendle_ansi_window::handle_middle_mouse_click() {
  krel_output_frame()->paste_to_input();
}

void wendle_ansi_window::notify_scroll_lock_change() {
  krel_output_frame()->refresh_status_bar();
}

void wendle_ansi_window::start_flash() {
  if (restart_owned_timer(&frame_flash, flash_fired, flash_fires, flash_period) == nullptr && krel_debug_level > 1)
    krel_log_printf("Error in wendle_ansi_window::start_flash(), no timer.\n");
}

void wendle_ansi_window::flash_fired(void *window, tick_timer *timer) {
  auto *self = static_cast<wendle_ansi_window *>(window);
  // The index is already raised when the callback runs, so the first fire has index 0 and counts
  // as fire 1.
  const int fire = timer->index + 1;
  // Fires 1 to 19 alternate, starting and ending with black; fire 20 ends the flash.
  if (fire < flash_fires) {
    self->set_style(flash_style(fire));
  } else {
    self->drop_style();
    self->free_owned_timer(timer);
    // Cleared along with the timer, so that the next start_flash does not find a pointer to a
    // freed one.
    self->frame_flash = nullptr;
  }
  self->refresh();
}
