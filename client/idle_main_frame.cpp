/*
 * Supplies the panels and views of a main frame that shows nothing: each accessor returns the
 * address of a member of one shared idle_panels object, whose overrides have empty bodies. The
 * first accessor call builds the whole set, and later calls from whichever idle frame get the same
 * addresses. Callers can therefore chain straight through an accessor, as in
 * main_display()->refresh_display(), without a null test.
 */
#include "client/idle_main_frame.h"

namespace {

// The panels and views of the idle frame: every operation is accepted and does nothing.
class idle_main_display final : public krel_ansi_display_services {
 public:
  void refresh_display() override {}
  void set_colors(int32_t, int32_t) override {}
};

class idle_command_line final : public krel_command_line_input_services {
 public:
  void switch_history(const char *) override {}
};

class idle_status_bar final : public krel_status_bar_services {
 public:
  void reset() override {}
  void set_sky_and_time(const wendle_rpc::sky_and_time &) override {}
  void set_icon_states(const wendle_rpc::icon_bar_data &) override {}
};

// refresh comes from the embedded window base, reset from the status display itself; start_flash
// already has an empty body there.
class idle_status_display final : public krel_status_display_services {
 public:
  void refresh() override {}
  void reset() override {}
};

class idle_group_display final : public krel_group_display_services {
 public:
  void clear_and_hide() override {}
};

class idle_fkey_manager final : public krel_fkey_manager_services {
 public:
  void set_all_active(int32_t) override {}
  void setup_button(const wendle_rpc::button_configuration &) override {}
};

// enable_all and set_exit_highlights need no override, since the base class gives them empty
// bodies.
class idle_direction_buttons final : public krel_direction_buttons_services {
 public:
  void disable_all() override {}
};

// Only the pure virtual operations are overridden; clear_all_buttons and flash_all are already
// empty in the base class.
class idle_hint_buttons final : public krel_hint_buttons_services {
 public:
  void hide_all_buttons() override {}
  void show_disconnected_buttons() override {}
  void setup_button(const wendle_rpc::button_configuration &) override {}
};

class idle_automap_display final : public krel_automap_display_services {
 public:
  void reset() override {}
  void set_terrain_metadata(const wendle_rpc::room_terrain_metadata &) override {}
};

class idle_popup_manager final : public krel_popup_manager_services {
 public:
  void reset() override {}
  void create_window(const wendle_rpc::popup_window &) override {}
};

// Made on first use and never destroyed, like the stand-in frame that hands them out:
// code that runs while the process exits may still reach them.
struct idle_panels {
  idle_main_display display;
  idle_command_line line;
  idle_status_bar bar;
  idle_status_display status;
  idle_group_display group;
  idle_fkey_manager fkeys;
  idle_direction_buttons directions;
  idle_hint_buttons hints;
  idle_automap_display automap;
  idle_popup_manager popups;
};

// The static is the pointer, not the object, so it is set once on the first call and no destructor
// is registered to run at exit.
idle_panels &panels() {
  static idle_panels *const made = new idle_panels;
  return *made;
}

}  // namespace

// The address stays valid until the process ends; the caller must not delete it.
krel_ansi_display_services *krel_idle_main_frame::main_display() {
  return &panels().display;
}

krel_command_line_input_services *krel_idle_main_frame::command_line() {
  return &panels().line;
}

krel_status_bar_services *krel_idle_main_frame::status_bar() {
  return &panels().bar;
}

krel_status_display_services *krel_idle_main_frame::status_display() {
  return &panels().status;
}

krel_group_display_services *krel_idle_main_frame::group_display() {
  return &panels().group;
}

krel_fkey_manager_services *krel_idle_main_frame::fkey_manager() {
  return &panels().fkeys;
}

krel_direction_buttons_services *krel_idle_main_frame::direction_buttons() {
  return &panels().directions;
}

krel_hint_buttons_services *krel_idle_main_frame::hint_buttons() {
  return &panels().hints;
}

krel_automap_display_services *krel_idle_main_frame::automap_display() {
  return &panels().automap;
}

krel_popup_manager_services *krel_idle_main_frame::popup_manager() {
  return &panels().popups;
}
