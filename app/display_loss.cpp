#include "app/display_loss.h"

#include "app/player_notices.h"
#include "app/settings_save.h"
#include "runtime/logfile.h"
#include "runtime/orderly_exit.h"
#include "runtime/process_exit.h"

// Last: the X headers define names (None, Bool) that other headers use.
#include <X11/Xlib.h>

namespace {

constexpr int display_lost_status = 1;

int save_and_exit(Display *) {
  krel_orderly_exit_begin();
  krel_log_write("\nThe connection to the X server was lost: saving the settings and exiting.\n");
  // A failed save's word to the player must not reach the main display: it waits.
  krel_install_player_notice_display(nullptr);
  krel_save_changed_settings();
  krel_exit_process(display_lost_status);
}

}  // namespace

void krel_install_display_loss_handler() {
  XSetIOErrorHandler(save_and_exit);
}
