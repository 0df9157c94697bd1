#pragma once
// The server-driven panels and the automap as the connection code sees them. The
// panels sit above the client library, so the client names only these operations;
// the real panels implement them (or are adapted to them) and the main frame hands
// them out. Main thread only.

#include <cstdint>

#include "client/widget_services.h"

namespace wendle_rpc {
class button_configuration;
class icon_bar_data;
class popup_window;
class room_terrain_metadata;
class sky_and_time;
}  // namespace wendle_rpc

// The eight function-key buttons.
class krel_fkey_manager_services {
 public:
  virtual ~krel_fkey_manager_services() = default;

  // Sets the active flag of every button (0 after a disconnect, 1 at log-in).
  virtual void set_all_active(int32_t flag) = 0;
  virtual void setup_button(const wendle_rpc::button_configuration &message) = 0;
};

class krel_status_bar_services {
 public:
  virtual ~krel_status_bar_services() = default;

  // Clears latency, time of day and icons, and hides the bar.
  virtual void reset() = 0;
  virtual void set_sky_and_time(const wendle_rpc::sky_and_time &message) = 0;
  virtual void set_icon_states(const wendle_rpc::icon_bar_data &message) = 0;
};

// The hit-point, mana, movement, enemy and experience bars. The caller repaints it
// (refresh) after a reset.
class krel_status_display_services : public krel_embedded_window_services {
 public:
  virtual void reset() = 0;
  // Blinks the bars' edges (the server's "flash" word); nothing where there are none.
  virtual void start_flash() {}
};

class krel_group_display_services {
 public:
  virtual ~krel_group_display_services() = default;

  virtual void clear_and_hide() = 0;
};

// The eleven direction buttons.
class krel_direction_buttons_services {
 public:
  virtual ~krel_direction_buttons_services() = default;

  virtual void disable_all() = 0;
  // Frames without the buttons ignore these two.
  virtual void enable_all() {}
  // Lights the buttons of the exits set in the mask (the server's "dirs" number).
  virtual void set_exit_highlights(int32_t) {}
};

// The twelve hint buttons.
class krel_hint_buttons_services {
 public:
  virtual ~krel_hint_buttons_services() = default;

  virtual void hide_all_buttons() = 0;
  // Shows "Connect" and "Quit" for a player who is not connected.
  virtual void show_disconnected_buttons() = 0;
  virtual void setup_button(const wendle_rpc::button_configuration &message) = 0;
  // Frames without the buttons ignore these two.
  // Empties and hides every button (the server's "bclear").
  virtual void clear_all_buttons() {}
  // Blinks every hint button (the server's "flash" word); nothing where there are none.
  virtual void flash_all() {}
};

class krel_automap_display_services {
 public:
  virtual ~krel_automap_display_services() = default;

  // Clears the area name, the combat flag and the map.
  virtual void reset() = 0;
  // Replaces the terrain colour table.
  virtual void set_terrain_metadata(const wendle_rpc::room_terrain_metadata &message) = 0;
};

// The server's pop-up windows and their buttons.
class krel_popup_manager_services {
 public:
  virtual ~krel_popup_manager_services() = default;

  // Keeps every window's geometry, then deletes every window and button.
  virtual void reset() = 0;
  virtual void create_window(const wendle_rpc::popup_window &message) = 0;
  // Blinks every pop-up button (the server's "flash" word); nothing where there are none.
  virtual void flash_all_buttons() {}
};

// Hands the terrain colours to the automap of the installed main frame.
void krel_automap_set_terrain_metadata(const wendle_rpc::room_terrain_metadata &message);
