// The frame's panels as the rest of the program reaches them: the status display and
// the status bar behind their services, and the channel window's current display for
// the scrolling and selection keys of the command line.

#include "app/krel_mw.h"
#include "panels/status_bar.h"
#include "panels/status_display.h"
#include "widgets/krel_channel_window.h"

krel_status_bar_services *krel_mw::status_bar() {
  return status_strip;
}

krel_status_display_services *krel_mw::status_display() {
  return status_panel;
}

void krel_mw::clear_channel_selection() {
  channels->clear_current_selection();
}

void krel_mw::channel_scroll_to_bottom(int32_t follow) {
  channels->scroll_current(follow);
}

int krel_mw::channel_is_following() {
  return channels->current_is_following();
}

void krel_mw::clear_channel_tabs() {
  channels->clear_tabs();
}
