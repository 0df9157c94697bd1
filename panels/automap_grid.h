#pragma once
// The automap's map text and the grid it describes. The server sends the surroundings
// of the player's room as a block of plain text: a scroll letter, five sections of
// short lines that fill the 23 x 23 cells (rooms at odd/odd coordinates, links between
// them, corners between four rooms) and an optional zoom letter. Parsing is a pure
// function of the text: the renderer applies the result to its animation state, and
// the parser's complaints are handed back as lines for the caller to log.

#include <cstdint>

// Cells per side; the player's room is the centre cell (11, 11).
constexpr int krel_automap_cells = 23;
constexpr int krel_automap_centre = 11;

struct krel_automap_cell {
  // Rooms use words 0 to 3 (terrain index, flags, terrain seed, marker bits); links
  // and corners use word 4.
  int32_t word[5];
};

struct krel_automap_grid {
  // Column by column: cells[x][y], x from the left, y from the top.
  krel_automap_cell cells[krel_automap_cells][krel_automap_cells];

  void clear();
  krel_automap_cell &at(int x, int y) { return cells[x][y]; }
  const krel_automap_cell &at(int x, int y) const { return cells[x][y]; }
  // The cell when (x, y) lies on the grid, else null.
  const krel_automap_cell *find(int x, int y) const;
};

// Most complaints one text can give: one per line of the five sections, one for its end.
constexpr int krel_automap_max_reports = 60;
constexpr int krel_automap_report_size = 96;

struct krel_automap_parse_result {
  krel_automap_grid grid;
  // The first character of the text (0 for an empty text).
  int32_t scroll_letter;
  // The zoom letter's code - 64 (0 when the text has none), and the zoom counter it
  // starts: 1 for a zoom in ("A"), 9 for a zoom out ("B"), else 0.
  int32_t zoom_direction;
  int32_t zoom_counter;
  int32_t report_count;
  // Complaints in the program's debug-output wording, without line ends.
  char reports[krel_automap_max_reports][krel_automap_report_size];
};

// Parses the map text: at most length bytes, ending early at a NUL. Never reads past
// text + length. result is filled whole.
void krel_automap_parse(const char *text, int64_t length, krel_automap_parse_result *result);

// Scroll offsets in pixels (horizontal, vertical) that a scroll letter asks for, with
// cell size c: the room the player came from is shown first and slides to the centre.
void krel_automap_scroll_offsets(int32_t scroll_letter, int32_t c, int32_t *dx, int32_t *dy);
