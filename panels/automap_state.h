#pragma once
// Everything the automap renderer knows, apart from its window: the grid of the last
// map text, the map picture drawn from it, the scroll, wall-bump and zoom animations,
// the queue of map texts that arrive while an animation runs, and the pointer state
// of the compass. The renderer window paints from it and feeds it mouse and timer
// events; tests drive it directly. Main thread only.
//
// A map text changes the grid at once, but the map picture is drawn from it only when
// someone looks: the next paint, or the owner's once-a-tick update_map_picture. One text
// block may pack thousands of maps and nothing is on the screen in between, so a burst
// draws the picture once, from the last map, as the player logged in or not when it came.
//
// Map texts arriving while the map slides or zooms wait in the queue and are taken one
// per idle animation tick; a burst of them (a player running) raises the speed one
// step per waiting text, and the speed drops again as the queue drains. The queue holds
// at most max_queued texts: when a further one arrives the oldest is dropped, so the
// newest map always gets shown and a flood cannot grow memory without end.

#include <cstdint>
#include <deque>
#include <vector>

#include "panels/automap_grid.h"
#include "panels/automap_random.h"
#include "widgets/pixel_surface.h"

class krel_automap_state {
 public:
  // Cell sizes in pixels: the smallest the drawing supports, and the largest kept (the
  // map picture grows with its square).
  static constexpr int32_t min_cell_size = 5;
  static constexpr int32_t max_cell_size = 41;
  // Most characters of a queued text, and most texts waiting.
  static constexpr int32_t max_queued_length = 4079;
  static constexpr int32_t max_queued = 32;

  // Cell size 9, empty grid and queue, nothing pending.
  krel_automap_state();

  // Replaces the cell size (kept within min_cell_size..max_cell_size), the view and map
  // sizes and the map picture, then redraws.
  void set_cell_size(int32_t c);

  // One map text as the main frame receives it: parsed at once when no animation runs,
  // otherwise queued.
  void receive_socket_data(const char *text, int64_t length);
  void queue_socket_data(const char *text, int64_t length);
  // Parses the oldest queued text; 0 when none waits.
  int dequeue_socket_data();
  // Parses one text (up to length bytes or a NUL) into the grid and starts the
  // animations it asks for; the picture is due (update_map_picture).
  void display_socket_data(const char *text, int64_t length);
  // Empty grid and queue, no offsets, no zoom; redraws the (empty) map.
  void clear();
  // The map picture from the grid now: drawn only while the player is logged in, black
  // otherwise. Marks the animation pending.
  void redraw_map();
  // Draws the picture of the last parsed map when it is due; nothing otherwise.
  void update_map_picture();
  bool map_picture_due() const { return picture_due; }
  // Pictures drawn so far (each clears the whole map picture first).
  int64_t map_draws = 0;

  // One 20 ms animation tick; roll(3) gives 1 to 3 for the step's jitter. 1 when the
  // tick did work (the window repaints), 0 when nothing was pending.
  int tick(int (*roll)(int));
  // The map jerks two thirds of a cell toward the wall it ran into (direction 0 to 7,
  // north, east, south, west, north-east, south-east, south-west, north-west) and
  // slides back. 1 when the bump started (the thud is to be played), 0 when ignored.
  int start_wall_bump(int32_t direction);

  // The view's picture without the compass: black when not logged in, the zoom frames
  // while a zoom runs, else the map at its offsets with the centre mark. view must be
  // view_size square.
  void paint_view(const krel_pixel_surface &view);
  // The centre mark's colour: white, or the contrast of the centre room's terrain.
  krel_rgb centre_mark_colour() const;

  // Called whenever an animation becomes pending, so that the owner of the animation
  // timer, which rests while nothing is pending, starts it again; null for none.
  void set_animation_hook(void (*hook)(void *user_data), void *user_data) {
    animation_hook = hook;
    animation_hook_data = user_data;
  }

  // The map picture, drawn first when it is due.
  krel_pixel_surface map_surface();
  int32_t queued() const { return (int32_t)queue.size(); }
  const krel_automap_grid &grid() const { return parsed.grid; }

  int32_t map_received;
  int32_t speed;
  int32_t cell_size;
  int32_t view_size;
  int32_t map_size;
  int32_t animation_pending;
  int32_t offset_x;
  int32_t offset_y;
  // The room's exits from the server's "dirs" event: 1 N, 2 NE, 4 E, 8 SE, 16 S, 32 SW,
  // 64 W, 128 NW, 256 up, 512 down.
  int32_t exit_bits;
  int32_t compass_shown;
  // 0 none, 1 E, 2 SE, 3 S, 4 SW, 5 W, 6 NW, 7 N, 8 NE, 9 down, 10 up.
  int32_t pointer_direction;
  int32_t zoom_direction;
  int32_t zoom_counter;

 private:
  struct queued_text {
    char text[max_queued_length + 1];
    int32_t length;
  };

  krel_automap_parse_result parsed;
  krel_automap_random random;
  std::vector<uint8_t> map_pixels;
  std::deque<queued_text> queue;
  void (*animation_hook)(void *user_data) = nullptr;
  void *animation_hook_data = nullptr;

  // The last parsed map is not in the picture yet; drawn as for the log-in state
  // picture_logged_in.
  bool picture_due = false;
  bool picture_logged_in = false;

  krel_pixel_surface picture() const;
  void draw_picture(bool logged_in);
  void mark_animation_pending();
  bool animating() const { return offset_x != 0 || offset_y != 0 || zoom_counter != 0; }
};

// Whether the main frame's player is logged in (login state 2).
int krel_automap_logged_in();
