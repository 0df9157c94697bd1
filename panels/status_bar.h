#pragma once
// The strip at the bottom of the text column: status icons, the sky bar, the game's
// time of day, the round-trip time and the scroll-lock mark of the main display
// (status_bar_values.h holds the state and draws it). The server drives it through its
// sky and icon messages, which the main frame hands on here; the player's `sky_bar`
// setting is passed in through set_sky_bar_enabled. Main thread only.

#include <cstdint>

#include "client/panel_services.h"
#include "sky_bar.h"
#include "status_bar_values.h"
#include "status_display_base.h"

class krel_status_bar : public krel_status_display_base, public krel_status_bar_services {
 public:
  krel_status_bar(wxWindow *parent, wxWindowID id, const wxString &name);

  // Clears latency, time and icons, hides the bar, and shows the sky bar by the setting.
  void reset() override;
  void set_sky_and_time(const wendle_rpc::sky_and_time &message) override;
  void set_icon_states(const wendle_rpc::icon_bar_data &message) override;
  // The round-trip time, which the keep-alive reports every half minute, mostly the same
  // figure: the figure's place is repainted only when it changes.
  void set_latency(int32_t milliseconds);

  // The player's `sky_bar` setting: shows or hides the sky bar now and at every reset.
  void set_sky_bar_enabled(int32_t on);

  void redraw(bool size_changed) override;
  void paint(krel_bitmap &target) override;

  const krel_status_bar_values &get_values() const { return values; }
  krel_sky_bar *get_sky_bar() { return sky_bar; }

 private:
  void on_mouse(wxMouseEvent &event);

  krel_status_bar_values values;
  // A child window: the toolkit deletes it with the bar.
  krel_sky_bar *sky_bar;
  int32_t sky_bar_enabled;

  wxDECLARE_EVENT_TABLE();
};
