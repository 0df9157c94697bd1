#pragma once
// The small picture of the sky inside the status bar (sky_drawing.h draws it). The
// status bar places it and hands it the server's five sky integers. Main thread only.

#include <cstdint>

#include "sky_drawing.h"
#include "widgets/embedded_window.h"

class krel_sky_bar : public krel_embedded_window {
 public:
  krel_sky_bar(wxWindow *parent, wxWindowID id, const wxString &name);

  // Stores the message's fields 1 to 5, sets the tool tip and repaints.
  void set_sky_state(int32_t outdoors, int32_t sky_visible, int32_t overcast, int32_t aux, int32_t minute);

  void redraw(bool size_changed) override;
  void paint(krel_bitmap &target) override;

  const krel_sky_state &get_state() const { return state; }
  const krel_sky_stars &get_stars() const { return stars; }

 private:
  krel_sky_state state;
  krel_sky_stars stars;
};
