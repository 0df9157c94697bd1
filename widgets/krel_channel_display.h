#pragma once
// The text view of one chat channel tab: an ANSI display that draws the tilde colour
// codes of channel text, framed only while scroll-locked (the text keeps its inset
// either way). Its top frame edge is opened under the tab of its panel, so that the tab
// runs into the text. Main (GUI) thread only.

#include "widgets/krel_ansi_display.h"

class krel_channel_window_panel;

class krel_channel_display : public krel_ansi_display {
 public:
  krel_channel_display(wxWindow *parent, wxWindowID id, const wxString &name, krel_channel_window_panel *panel);
  ~krel_channel_display() override;

  void paint(krel_bitmap &target) override;
  void paint_server_order(const krel_pixel_surface &surface) override;

  krel_channel_window_panel *get_panel() const { return panel; }

 private:
  krel_channel_window_panel *panel;

  // Where the top frame edge opens under the tab, painted black (in either byte order),
  // in a window of width x height; false when it does not.
  bool tab_opening(int width, int height, int *left, int *right, int *bottom) const;
};
