#include "app/display_loss.h"

#include <gdk/gdk.h>
#include <wx/window.h>

#include <cstring>

#include "app/player_notices.h"
#include "app/settings_save.h"
#include "app/toolkit_messages.h"
#include "runtime/logfile.h"
#include "runtime/orderly_exit.h"
#include "runtime/process_exit.h"

// Last: the X headers define names (None, Bool) that other headers use.
#include <X11/Xlib.h>

namespace {

constexpr int display_lost_status = 1;

[[noreturn]] void save_and_exit(const char *headline) {
  krel_orderly_exit_begin();
  krel_log_write(headline);
  // A failed save's word to the player must not reach the main display: it waits.
  krel_install_player_notice_display(nullptr);
  krel_save_changed_settings();
  krel_exit_process(display_lost_status);
}

int connection_lost(Display *) {
  save_and_exit("\nThe connection to the X server was lost: saving the settings and exiting.\n");
}

// GDK's words before its _exit(1) on an X error outside its traps; the same from GTK 2
// to GTK 4, and never translated.
bool is_gdk_x_error_verdict(const char *domain, const char *message) {
  return domain && message && strcmp(domain, "Gdk") == 0 && strncmp(message, "The program '", 13) == 0 &&
         strstr(message, "' received an X Window System error.") != nullptr;
}

void watch_toolkit_message(const char *domain, const char *message) {
  if (!is_gdk_x_error_verdict(domain, message)) return;
  save_and_exit("\nAn X error ends the program: saving the settings and exiting.\n");
}

gboolean main_window_destroyed(void *, GdkEvent *, void *) {
  // The client's own ends destroy the frame through the toolkit, which hears of no
  // destroy then; this is for one that is not the client's.
  if (krel_orderly_exit_under_way()) return FALSE;
  save_and_exit("\nThe main window was destroyed by another program: saving the settings and exiting.\n");
}

}  // namespace

void krel_install_display_loss_handler() {
  XSetIOErrorHandler(connection_lost);
  krel_client_watch_library_messages(watch_toolkit_message);
}

void krel_watch_main_window_destroyed(wxWindow *frame) {
  g_signal_connect(frame->GetHandle(), "destroy-event", G_CALLBACK(main_window_destroyed), nullptr);
}
