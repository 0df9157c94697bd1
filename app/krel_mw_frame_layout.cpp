// The main frame's layout pass: the rectangles come from krel_mw_compute_layout; the
// frame places its children. A panel the pass does not place keeps its last place;
// whether the status bar and the status display show is decided by the log-in and their
// settings, not here.

#include "app/dconfig.h"
#include "app/krel_mw.h"
#include "app/krel_mw_layout.h"
#include "app/krel_mw_popups.h"
#include "panels/group_display.h"
#include "panels/krel_automap_display.h"
#include "panels/krel_automap_frame.h"
#include "panels/krel_direction_buttons.h"
#include "panels/krel_fkey_manager.h"
#include "panels/krel_hint_buttons.h"
#include "panels/krel_input_window.h"
#include "panels/krel_main_ansi_display.h"
#include "panels/popup_manager.h"
#include "panels/status_bar.h"
#include "panels/status_display.h"
#include "runtime/logfile.h"
#include "runtime/report.h"
#include "widgets/krel_channel_window.h"

namespace {

// A button group without a window of its own: placed when the pass places it, shown
// by the pass's answer.
void place_button_group(krel_transparent_window *buttons, const krel_layout_panel &panel) {
  if (panel.placed) buttons->set_geometry(panel.rect.x, panel.rect.y, panel.rect.width, panel.rect.height);
  buttons->set_visible(panel.shown ? 1 : 0);
}

}  // namespace

// Copies the settings and the size only. The measured fields (the automap's size, the group's
// needed height, the direction and function key sizes) stay for the caller to fill in before
// krel_mw_compute_layout, as main_layout does.
krel_layout_input krel_mw_layout_input(const character_config &settings, int32_t width, int32_t height,
                                       bool logged_in) {
  krel_layout_input in;
  in.width = width;
  in.height = height;
  in.current_layout = settings.current_layout;
  in.direction_button_enable = settings.direction_button_enable;
  in.hint_button_enable = settings.hint_button_enable;
  in.fkey_button_display = settings.fkey_button_display;
  in.popup_display = settings.popup_display;
  in.status_bar = settings.status_bar;
  in.input_height = settings.input_height;
  in.hpbar_enable = settings.hpbar_enable;
  in.exp_display = settings.exp_display;
  in.enemy_hpbar_enable = settings.enemy_hpbar_enable;
  in.group_status_display = settings.group_status_display;
  in.automap_docked = settings.automap_docked;
  in.automap_display = settings.automap_display;
  in.channel_window_enable = settings.channel_window_enable;
  in.channel_window_height = settings.channel_window_height;
  in.logged_in = logged_in ? 1 : 0;
  return in;
}

// Works in three steps: gather the sizes and settings, compute all rectangles at once, then move
// the children. Nothing is placed before the computation, so every measurement describes the
// window as it stood when the pass began.
void krel_mw::main_layout() {
  int width = 0;
  int height = 0;
  GetClientSize(&width, &height);
  // A window without a client area is laid out at its last usable size. After 800 by 600, a client
  // size of 0 by 0 still computes with 800 by 600, so the panels are not squeezed to nothing.
  if (width == 0 || height == 0) {
    width = last_width;
    height = last_height;
  }
  redraw_background();
  // Only login 2, set by process_login, counts as logged in; the 1 of "newcreate" and the 3 of
  // "logoff" both give 0.
  krel_layout_input in = krel_mw_layout_input(*DConfig::instance()->current_config, width, height, login == 2);
  wxSize map_size = map->GetSize();
  in.automap_width = map_size.GetWidth();
  in.automap_height = map_size.GetHeight();
  in.group_needed_height = group->get_needed_height();
  in.direction_width = krel_direction_buttons::get_width();
  in.direction_height = krel_direction_buttons::get_height();
  in.fkey_width = krel_fkey_manager::width_for_height(krel_layout_button_row_height);
  krel_layout_result out = krel_mw_compute_layout(in);
  if (out.automap.placed) {
    const krel_layout_rect &r = out.automap.rect;
    // An undocked map sits in a frame of its own, whose client area must take the same width and
    // height as the map. A docked map leaves that frame alone.
    if (!in.automap_docked) map_frame->SetClientSize(r.width, r.height);
    map->set_size(r.x, r.y, r.width, r.height);
  }
  place_button_group(direction_block, out.direction_buttons);
  place_button_group(hint_block, out.hint_buttons);
  place_button_group(fkey_block, out.fkey_manager);
  // The settings go in even when the group is not placed, and before the refresh below, so that
  // the repaint already uses the current look.
  group->set_settings(in.group_status_display, DConfig::GetGroupStatusInvertedBars(), in.current_layout);
  if (out.group_display.placed) {
    const krel_layout_rect &r = out.group_display.rect;
    group->set_size(r.x, r.y, r.width, r.height);
    group->refresh();
  }
  if (out.status_bar.placed) {
    const krel_layout_rect &r = out.status_bar.rect;
    status_strip->set_size(r.x, r.y, r.width, r.height);
    status_strip->refresh();
  }
  const krel_layout_rect &row = out.popup_manager.rect;
  if (out.popup_manager.placed) popup_side->manager()->set_geometry(row.x, row.y, row.width, row.height);
  // Visibility is set on every pass, outside the placed check, so a row that loses its place can
  // still be hidden.
  popup_side->manager()->set_visible(out.popup_manager.shown);
  const krel_layout_rect &line = out.input_window.rect;
  // The input line, like the main display below, has no placed check: its rectangle is applied on
  // every pass.
  input->set_size(line.x, line.y, line.width, line.height);
  status_panel->set_edge_flags(15);
  // Takes the flags from the same input the rectangles were computed from, so the bars shown match
  // the room given to them. The order is hit points, experience, enemy.
  status_panel->set_show_flags(in.hpbar_enable, in.exp_display, in.enemy_hpbar_enable);
  if (out.status_display.placed) {
    const krel_layout_rect &r = out.status_display.rect;
    status_panel->set_size(r.x, r.y, r.width, r.height);
    status_panel->refresh();
  }
  if (out.channel_window.placed) {
    const krel_layout_rect &r = out.channel_window.rect;
    channels->set_geometry(r.x, r.y, r.width, r.height);
  }
  channels->set_visible(out.channel_window.shown ? 1 : 0);
  const krel_layout_rect &text = out.main_display.rect;
  main_view->set_size(text.x, text.y, text.width, text.height);
  // Comes after set_size, so that the view moves to its newest text at the new size.
  main_view->follow_newest();
}

// The flag is cleared last, so one that is set while main_layout runs is cleared along with it.
void krel_mw::relayout() {
  main_layout();
  Refresh(true);
  relayout_flag = 0;
}

void krel_mw::notify_of_resize() {
  // main_layout uses the child panels without null checks, so a size event that arrives during
  // construction must not get that far.
  if (!krel_mw_constructed()) {
    if (krel_debug_level > 1) {
      krel_log_printf(
          "krel_mw::notify_of_resize() - windows bug triggered, constructor not yet finished.  Ignoring.\n");
    }
    return;
  }
  int width = 0;
  int height = 0;
  GetClientSize(&width, &height);
  // Repeated events of one size stop here, which spares a full layout and repaint.
  if (width == last_width && height == last_height) {
    if (krel_debug_level > 1) krel_log_printf("krel_mw::notify_of_resize() - ignoring double resize.\n");
    return;
  }
  // Zero sizes are never stored, which keeps the fallback in main_layout usable. Going from 800 by
  // 600 to 0 by 0 lays out again at the stored 800 by 600; coming back to 800 by 600 then matches
  // the stored size and returns early, with the panels already in place.
  if (width != 0 && height != 0) {
    last_width = width;
    last_height = height;
  }
  relayout();
}
