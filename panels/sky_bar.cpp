/*
 * Holds the last sky state and a star field scattered once at construction, so every paint turns
 * the same stars. set_sky_state stores the message and refreshes; paint draws from those two
 * members alone, so a resize needs no recalculation, just another refresh.
 */
#include "sky_bar.h"

#include "widgets/bitmap_pixels.h"

krel_sky_bar::krel_sky_bar(wxWindow *parent, wxWindowID id, const wxString &name)
    : krel_embedded_window(parent, id, name, wxDefaultPosition, wxSize(20, 20), 0) {
  krel_sky_make_stars(&stars);
  set_tooltip_text("The current view of the sky is displayed here.");
}

void krel_sky_bar::set_sky_state(int32_t outdoors, int32_t sky_visible, int32_t overcast, int32_t aux, int32_t minute) {
  state = {outdoors, sky_visible, overcast, aux, minute};
  // Sky messages come every game minute; the tool tip is only touched when its text
  // changes.
  const char *tooltip = krel_sky_tooltip(state);
  if (get_tooltip_text() != wxString(tooltip)) set_tooltip_text(tooltip);
  refresh();
}

void krel_sky_bar::redraw(bool) {
  refresh();
}

void krel_sky_bar::paint(krel_bitmap &target) {
  krel_bitmap_pixels pixels(target, "paint");
  krel_draw_sky(pixels.surface(), state, stars);
}
