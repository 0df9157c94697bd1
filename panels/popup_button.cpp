/*
 * Ties a toggle button to one pop-up window, so that the button state, the menu tick and the
 * window's visibility change together. A click goes through toggle_state, which either closes the
 * window or announces it to the command processor, shows it and moves it back onto a display if
 * needed; both ways end by handing the focus on. The button owns the window and deletes it, while
 * unlink_window lets a window that goes first drop the link.
 */
#include "panels/popup_button.h"

#include <wx/weakref.h>

#include "panels/popup_host.h"
#include "panels/popup_window.h"
#include "runtime/logfile.h"
#include "runtime/report.h"
#include "runtime/string_buffer.h"
#include "widgets/display_utils.h"

namespace {

void run_window_line(krel_popup_host *host, const char *verb, const char *name) {
  // The verb brings its own trailing space, so "wendlewindow open " and a button named "Map" give
  // "wendlewindow open Map".
  krel_string_buffer line;
  line.append(verb);
  line.append(name);
  host->run_command(line.text());
}

}  // namespace

krel_popup_button::krel_popup_button(wxWindow *parent, const char *name, krel_popup_window *popup,
                                     krel_popup_host *popup_host)
    : newbie_flashable_button(parent, wxID_ANY), window(popup), host(popup_host) {
  set_toggle(1);
  set_label(name);
  if (window) window->controller = this;
  Bind(wxEVT_BUTTON, &krel_popup_button::on_click, this);
}

krel_popup_button::~krel_popup_button() {
  if (window) {
    // The member stays set while the delete runs, so an unlink_window call made during the
    // window's destruction still matches and is not logged as a bad target. It is cleared only
    // afterwards.
    krel_popup_window *going = window;
    delete going;
    window = nullptr;
  }
}

void krel_popup_button::on_click(wxCommandEvent &) {
  toggle_state();
}

void krel_popup_button::run_command(const char *line) {
  host->run_command(line);
}

void krel_popup_button::unlink_window(krel_popup_window *going) {
  // Only the window this button holds can be unlinked; a call for another one leaves the link as
  // it is.
  if (going == window) {
    window = nullptr;
    return;
  }
  if (krel_debug_level > 1) krel_log_printf("Error in krel_popup_button::unlink_window(), bad target?\n");
}

void krel_popup_button::close() {
  // The label serves as the window's name both in the command line and for the menu item, so it
  // has to match what those two know.
  run_window_line(host, "wendlewindow close ", get_label());
  host->tick_menu_item(get_label(), 0);
  set_state(krel_button_normal);
  if (window) window->Hide();
}

void krel_popup_button::toggle_state() {
  if (!window) {
    if (krel_debug_level > 1) krel_log_printf("Error in krel_popup_button::toggle_state(), no target?\n");
    return;
  }
  if (window->IsShown()) {
    host->tick_menu_item(get_label(), 0);
    set_state(krel_button_normal);
    close();
    host->transfer_focus(this);
    return;
  }
  // The tick and the pressed state are set before the command line goes out, while the button is
  // certain to exist.
  host->tick_menu_item(get_label(), 1);
  set_state(krel_button_pressed);
  // The lines go to the command processor, and a command that ends the connection
  // (a disconnection deletes every pop-up button and window) must not leave this step
  // working on a button that is gone.
  wxWeakRef<krel_popup_button> alive(this);
  run_window_line(host, "wendlewindow open ", get_label());
  // The weak reference turns null when the button is destroyed, and it is tested first because
  // reading window from a deleted button would be invalid. The window is tested as well, since it
  // can be unlinked while the button lives on. The same test follows send_command for the same
  // reasons.
  if (!alive || !window) return;
  window->send_command();
  if (!alive || !window) return;

  window->Show(true);
  int x = 0;
  int y = 0;
  window->GetPosition(&x, &y);
  const int w = window->GetSize().GetWidth();
  const std::vector<krel_display_area> monitors = krel_desktop_display_areas();
  // The edges the log names are the primary monitor's, where a window off every
  // monitor comes home.
  const wxRect &home = monitors.front().whole;
  if (krel_debug_level > 1) krel_log_printf("krel_popup_button::toggle_state(), position %d, %d.\n", x, y);
  // Kept for the log, because the call below changes x and y in place.
  const int old_x = x;
  const int old_y = y;
  // The result is a bit mask: 1 for a changed x, 2 for a changed y, so 3 logs both warnings.
  const int moved = krel_popup_keep_on_display(&x, &y, w, monitors);
  if ((moved & 1) && krel_debug_level > 1) {
    krel_log_printf("Warning in krel_popup_button::toggle_state(), X value %d too near display edge %d, resetting.\n",
                    old_x, home.width);
  }
  if ((moved & 2) && krel_debug_level > 1) {
    krel_log_printf("Warning in krel_popup_button::toggle_state(), Y value %d too near display edge %d, resetting.\n",
                    old_y, home.height);
  }
  window->Move(x, y);
  host->transfer_focus(this);
}
