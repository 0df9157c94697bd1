#pragma once
// The automap's square view: shows the map of the last map text with the animation
// offsets, the centre mark and (while the pointer is over it) the compass, and turns
// left clicks into walking commands. The state it shows lives in krel_automap_state;
// the display around it drives its animation tick. Main thread only.

#include <cstdint>

#include "panels/automap_state.h"
#include "widgets/embedded_window.h"

class krel_automap_renderer : public krel_embedded_window {
 public:
  krel_automap_renderer(wxWindow *parent, wxWindowID id, const wxString &name);
  ~krel_automap_renderer() override;

  void redraw(bool size_changed) override;
  void paint(krel_bitmap &target) override;

  // One "map" block of the game text (text need not end in a NUL), shown at once.
  void receive_socket_data(const char *text, int32_t length);
  // The same, shown by show_deferred_changes: the owner of a burst of blocks draws the
  // last map once.
  void take_socket_data(const char *text, int32_t length);
  // Draws the picture of the last map when it is due, and repaints.
  void show_deferred_changes() override;
  // Empty grid and queue, no offsets and no zoom (at disconnection).
  void clear();
  // The server's "walkfail" direction (0 north ... 7 north-west).
  void start_wall_bump(int32_t direction);
  // The server's "dirs" exits: 1 N, 2 NE, 4 E, 8 SE, 16 S, 32 SW, 64 W, 128 NW, 256 up,
  // 512 down.
  void set_exit_bits(int32_t bits);
  // One 20 ms animation step; repaints when it did work. roll(3) jitters the step.
  void animation_tick(int (*roll)(int));

  // New cell size (kept within the supported sizes): a new map picture, redrawn, and
  // the size handed to the store (the player's setting).
  void rebuild(int32_t cell_size);
  // Where rebuild hands the cell size; null for nowhere.
  void set_size_store(void (*store)(int32_t cell_size)) { size_store = store; }
  // Rebuilds so far: each makes and redraws the whole map picture.
  int32_t rebuilds = 0;

  const krel_automap_state &get_state() const { return *state; }
  krel_automap_state &get_state() { return *state; }
  int32_t view_size() const { return state->view_size; }

  // A mouse event at (x, y) in the view; the toolkit's events arrive here.
  enum mouse_kind { mouse_enter, mouse_leave, mouse_left_down, mouse_other };
  void handle_mouse(mouse_kind kind, int x, int y);

 private:
  krel_automap_state *state;
  void (*size_store)(int32_t) = nullptr;

  void paint_compass(krel_bitmap &target);
  void on_mouse(wxMouseEvent &event);
  void on_key_down(wxKeyEvent &event);

  wxDECLARE_EVENT_TABLE();
};
