// The main frame's layout pass: the rectangles come from krel_mw_compute_layout; the
// frame places the children it has. Panels that are not built yet keep their places
// empty.

#include "app/dconfig.h"
#include "app/krel_mw.h"
#include "app/krel_mw_layout.h"
#include "app/krel_mw_popups.h"
#include "panels/krel_automap_display.h"
#include "panels/krel_automap_frame.h"
#include "panels/krel_input_window.h"
#include "panels/krel_main_ansi_display.h"
#include "panels/popup_manager.h"
#include "runtime/logfile.h"
#include "runtime/report.h"

namespace {

krel_layout_input layout_input(const character_config &settings, int32_t width, int32_t height, int32_t login) {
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
  in.logged_in = login == 2;
  return in;
}

}  // namespace

void krel_mw::main_layout() {
  int width = 0;
  int height = 0;
  GetClientSize(&width, &height);
  if (width == 0 || height == 0) {
    width = last_width;
    height = last_height;
  }
  // The background is painted by the frame's own colour until the themed background
  // exists.
  krel_layout_input in = layout_input(*DConfig::instance()->current_config, width, height, login);
  wxSize map_size = map->GetSize();
  in.automap_width = map_size.GetWidth();
  in.automap_height = map_size.GetHeight();
  krel_layout_result out = krel_mw_compute_layout(in);
  if (out.automap.placed) {
    const krel_layout_rect &r = out.automap.rect;
    if (!in.automap_docked) map_frame->SetClientSize(r.width, r.height);
    map->set_size(r.x, r.y, r.width, r.height);
  }
  const krel_layout_rect &row = out.popup_manager.rect;
  if (out.popup_manager.placed) popup_side->manager()->set_geometry(row.x, row.y, row.width, row.height);
  popup_side->manager()->set_visible(out.popup_manager.shown);
  const krel_layout_rect &line = out.input_window.rect;
  input->set_size(line.x, line.y, line.width, line.height);
  const krel_layout_rect &text = out.main_display.rect;
  main_view->set_size(text.x, text.y, text.width, text.height);
  main_view->follow_newest();
}

void krel_mw::relayout() {
  main_layout();
  Refresh(true);
  relayout_flag = 0;
}

void krel_mw::notify_of_resize() {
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
  if (width == last_width && height == last_height) {
    if (krel_debug_level > 1) krel_log_printf("krel_mw::notify_of_resize() - ignoring double resize.\n");
    return;
  }
  if (width != 0 && height != 0) {
    last_width = width;
    last_height = height;
  }
  relayout();
}
