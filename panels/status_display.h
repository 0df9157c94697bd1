#pragma once
// The strip between the main display and the input window: hit points, mana and
// movement as bars with numbers, the current enemy's health with its name, and the
// stacked progress towards the next levels. The server drives it through three
// messages, which the main frame hands on here; the main frame's layout decides which
// groups are shown (set_show_flags) and where it stands. The three player settings
// that say which groups are enabled are passed in where a rule needs them.
// Main thread only.

#include <cstdint>

#include "client/panel_services.h"
#include "status_display_base.h"
#include "status_values.h"

namespace wendle_rpc {
class enemy_hp_data;
class exp_to_level;
class hpbar_data;
}  // namespace wendle_rpc

class krel_status_display : public krel_status_display_base, public krel_status_display_services {
 public:
  krel_status_display(wxWindow *parent, wxWindowID id, const wxString &name);

  // No enemy, vitals -1 of 1, no experience, and the window hidden.
  void reset() override;
  void refresh() override { krel_embedded_window::refresh(); }
  void start_flash() override { krel_status_display_base::start_flash(); }

  // Repaints only when a value changed.
  void set_vitals(const wendle_rpc::hpbar_data &message);
  // Null (or an empty name) clears the enemy. Only a named enemy shows the window, and
  // only when one of the three groups is enabled by the player's settings.
  void set_enemy(const wendle_rpc::enemy_hp_data *message, int32_t enemy_hpbar_enable, int32_t hpbar_enable,
                 int32_t exp_display);
  // Repaints only when a value changed.
  void set_exp_to_level(const wendle_rpc::exp_to_level &message);
  void sort_exp_values() { values.sort_exp_values(); }

  // Which groups the paint draws: the vitals, the experience bar, the enemy bar. Takes
  // effect at the next layout (force_redraw or a new size).
  void set_show_flags(int32_t vitals, int32_t exp, int32_t enemy);

  void redraw(bool size_changed) override;
  void paint(krel_bitmap &target) override;

  const krel_status_values &get_values() const { return values; }

 private:
  void on_mouse(wxMouseEvent &event);

  krel_status_values values;

  wxDECLARE_EVENT_TABLE();
};
