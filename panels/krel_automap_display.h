#pragma once
// The automap panel: a one-pixel border, a title strip with the area name (or
// "Combat!") and the map view below it. It owns the 20 ms timer that animates the
// view, and it is what the main frame and the connection code talk to. Main thread
// only.

#include <cstdint>

#include "client/panel_services.h"
#include "panels/krel_automap_renderer.h"
#include "panels/krel_main_ansi_display.h"
#include "runtime/string_buffer.h"
#include "widgets/embedded_window.h"

class krel_automap_display : public krel_embedded_window,
                             public krel_automap_display_services,
                             public krel_main_display_automap {
 public:
  krel_automap_display(wxWindow *parent, wxWindowID id, const wxString &name);
  // The view outlives this object's body (the toolkit destroys children later): its
  // state forgets the hook that starts this display's animation timer.
  ~krel_automap_display() override;

  void redraw(bool size_changed) override;
  void paint(krel_bitmap &target) override;
  void button_font_changed() override { refresh(); }
  void button_theme_changed() override { refresh(); }

  // The connection's view of the automap.
  void reset() override;
  void set_terrain_metadata(const wendle_rpc::room_terrain_metadata &message) override;

  // The main display's view of the docked automap.
  krel_embedded_window *automap_window() override { return this; }
  int32_t automap_cell_size() override { return view->get_state().cell_size; }

  // Cell size: the value made odd; one step (two pixels) larger or smaller, not below
  // the smallest. Each rebuilds the map and resizes the panel.
  void set_zoom(int32_t cell_size);
  // The cell size set_zoom(cell_size) gives the map (odd, within the supported sizes).
  static int32_t zoom_cell_size(int32_t cell_size);
  void zoom_in();
  void zoom_out();
  // The panel's size from the view: (v + 2) x (v + 23), the view at (1, 22).
  void fit_to_view();

  void set_combat();
  void clear_combat();
  // A null text shows as "(null)"; at most 5999 characters are kept.
  void set_area_name(const char *text);
  // Twenty fires 200 ms apart: the border white, black, white ... then normal. A flash
  // already running starts over.
  void start_flash();

  krel_automap_renderer *renderer() { return view; }
  int32_t get_combat() const { return combat; }
  const char *get_area_name() const { return area_name.text(); }
  int32_t get_flash_state() const { return flash_state; }

 private:
  krel_automap_renderer *view;
  int32_t combat;
  krel_string_buffer area_name;
  int32_t flash_state;
  // The running flash, or null.
  tick_timer *flash = nullptr;
  tick_timer *animation_timer;

  static void on_animation_tick(void *user_data, tick_timer *timer);
  static void on_flash(void *user_data, tick_timer *timer);
};
