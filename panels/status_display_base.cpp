#include "status_display_base.h"

#include <cstring>

#include "panel_host.h"
#include "status_drawing.h"

namespace {

constexpr int flash_fires = 20;
constexpr int flash_period_ms = 200;

}  // namespace

krel_status_display_base::krel_status_display_base(wxWindow *parent, wxWindowID id, const wxString &name)
    : krel_embedded_window(parent, id, name, wxDefaultPosition, wxSize(20, 20), 0),
      edge_flags(0),
      flash_state(krel_flash_off),
      shown_tooltip(nullptr),
      tooltip_known(false) {}

void krel_status_display_base::button_font_changed() {
  force_redraw();
  refresh();
}

void krel_status_display_base::button_theme_changed() {
  refresh();
}

void krel_status_display_base::start_flash() {
  // Owned by the window, so that no fire can reach a window that is gone.
  restart_owned_timer(&flash, on_flash, flash_fires, flash_period_ms);
}

void krel_status_display_base::on_flash(void *user_data, tick_timer *timer) {
  auto *window = static_cast<krel_status_display_base *>(user_data);
  if (timer->max_fires > 0 && timer->index == timer->max_fires - 1) {
    window->flash_state = krel_flash_off;
    window->free_owned_timer(timer);
    window->flash = nullptr;
  } else {
    // Even fire indexes (the first, third, ... fire) are the light phase.
    window->flash_state = (timer->index & 1) == 0 ? krel_flash_light : krel_flash_dark;
  }
  window->refresh();
}

void krel_status_display_base::show_tooltip(const char *text) {
  bool same = tooltip_known && (text == shown_tooltip ||
                                (text != nullptr && shown_tooltip != nullptr && std::strcmp(text, shown_tooltip) == 0));
  if (same) return;
  shown_tooltip = text;
  tooltip_known = true;
  set_tooltip_text(text);
}

void krel_status_display_base::on_set_focus(wxFocusEvent &event) {
  if (!krel_get_panel_host()->transfer_focus_main(this)) event.Skip();
}

// The event table stays one entry per line.
// clang-format off
wxBEGIN_EVENT_TABLE(krel_status_display_base, krel_embedded_window)
  EVT_SET_FOCUS(krel_status_display_base::on_set_focus)
wxEND_EVENT_TABLE()
