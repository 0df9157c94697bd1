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
  // Its tab opening is drawn over the frame after the text view's paint, and a paint
  // onto the shared segment keeps the frame as it left it: it paints its backing.
  bool paints_server_order() const override { return false; }

  krel_channel_window_panel *get_panel() const { return panel; }

 private:
  krel_channel_window_panel *panel;
};
