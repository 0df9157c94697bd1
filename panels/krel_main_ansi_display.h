#pragma once
// The main game text view: the ANSI output window with one addition. In the embedded
// window layout it hosts the group display and the docked automap in its top right
// corner, and places them whenever it is laid out itself: the automap a margin of two
// cells in from the corner (shown only while logged in and switched on), the group
// display below it, or, without an automap, a fifth of the width wide ten pixels in.
// The main frame hands the two windows over when it re-parents them into this display;
// the display only places windows whose parent it is, and forgets a window that is
// destroyed. Main (GUI) thread only.

#include <cstdint>

#include "widgets/wendle_ansi_window.h"

// What the main display needs of the docked automap.
class krel_main_display_automap {
 public:
  virtual ~krel_main_display_automap() = default;

  virtual krel_embedded_window *automap_window() = 0;
  // Pixels per map cell.
  virtual int32_t automap_cell_size() = 0;
};

// What the main display needs of the embedded group display.
class krel_main_display_group {
 public:
  virtual ~krel_main_display_group() = default;

  virtual krel_embedded_window *group_window() = 0;
  // The height the member list needs.
  virtual int32_t get_needed_height() = 0;
  // Nonzero when no member is listed.
  virtual int32_t group_is_empty() = 0;
};

class krel_main_ansi_display : public wendle_ansi_window {
 public:
  krel_main_ansi_display(wxWindow *parent, wxWindowID id, const wxString &name);
  ~krel_main_ansi_display() override;

  // Brings the scroll bar in line with the settings, lays the text out on a change, then
  // places the embedded windows.
  void redraw(bool size_changed) override;

  // Null hands the window back; the display never owns either.
  void set_embedded_automap(krel_main_display_automap *automap);
  void set_embedded_group_display(krel_main_display_group *group);
  krel_main_display_automap *get_embedded_automap() const { return embedded_automap; }
  krel_main_display_group *get_embedded_group_display() const { return embedded_group; }

 private:
  void place_embedded_windows();
  void on_guest_destroyed(wxWindowDestroyEvent &event);
  void watch(krel_embedded_window *window);
  void unwatch(krel_embedded_window *window);

  krel_main_display_automap *embedded_automap;
  krel_main_display_group *embedded_group;
  // The windows watched for their destruction (they outlive their interfaces' calls).
  krel_embedded_window *automap_window;
  krel_embedded_window *group_window;
};
