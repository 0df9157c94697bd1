#pragma once
// What the server may ask of the pop-up windows, bounded before anything is sized or
// kept from it, and the rules that keep a pop-up window on one of the player's monitors
// at a size that fits it. The numbers and names come from the server (and the stored
// places and sizes from the character's settings file), so each is cut to these limits
// first. Main thread only.

#include <wx/gdicmn.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "widgets/display_area.h"

// A pop-up's name as the client keeps it: at most krel_popup_name_size - 1 bytes. The
// button label, the settings record and every look-up by name use the name cut to this
// length, so a name the server sends longer than that still finds its window and its
// stored place.
inline constexpr int krel_popup_name_size = 100;
// The window's title, cut like every other server text of a panel.
inline constexpr int krel_popup_title_size = 6000;
// The command sent when the window is opened: at most 255 characters.
inline constexpr int krel_popup_command_size = 256;
// Columns and rows the server may ask for; 0 and below mean 80 by 24.
inline constexpr int32_t krel_popup_default_columns = 80;
inline constexpr int32_t krel_popup_default_rows = 24;
inline constexpr int32_t krel_popup_max_columns = 400;
inline constexpr int32_t krel_popup_max_rows = 200;
// The largest outer size taken from the settings file, in pixels.
inline constexpr int32_t krel_popup_max_pixels = 8192;
// Pop-up windows of one connection; further ones are refused.
inline constexpr int32_t krel_popup_max_windows = 64;
// Where a window goes when its place is unknown or off the display.
inline constexpr int32_t krel_popup_home = 48;
// The least useful window: this many cells of its font (and its frame), whatever its
// stored size says; less shows no word of its text.
inline constexpr int32_t krel_popup_least_columns = 12;
inline constexpr int32_t krel_popup_least_rows = 3;

// name cut to krel_popup_name_size - 1 bytes into out (krel_popup_name_size bytes);
// null is the empty name. 1 when the name had to be cut.
int krel_popup_cut_name(const char *name, char *out);

// The columns or rows the window gets for what the server asked: below 1 the default,
// above the limit the limit.
int32_t krel_popup_columns(int32_t asked);
int32_t krel_popup_rows(int32_t asked);
// A stored outer width or height held within 1..krel_popup_max_pixels.
int32_t krel_popup_stored_pixels(int32_t stored);

// The client size of a window of columns by rows cells of cw by ch pixels: the rows
// and half a row more, so that the last row is never cut by the frame.
void krel_popup_client_size(int32_t columns, int32_t rows, int cw, int ch, int *width, int *height);

// Whether a window at (x, y) of outer width w lies on the monitor of that whole area:
// at most half of it off either side, and its top on the monitor and more than 20
// pixels above its bottom, that is -(w / 2) < x - area.x < area.width - w / 2 and
// 0 <= y - area.y < area.height - 20.
bool krel_popup_on_monitor(int x, int y, int w, const wxRect &area);

// A window at (*x, *y) of outer width w stays where it is when it lies on any of the
// monitors (krel_popup_on_monitor), so that a player's second monitor keeps its
// windows. Otherwise each coordinate that is off the first monitor (the primary one)
// by the same rule becomes 48 from that monitor's edge; with no monitor at all both
// become 48. Answers bit 1 when x was moved, bit 2 when y was.
int krel_popup_keep_on_display(int *x, int *y, int w, const std::vector<krel_display_area> &monitors);

// The outer size for a window stored as stored (width not 0) at place: held to
// krel_popup_stored_pixels, then grown to least (the window's least useful size) and
// cut to the usable area of the monitor that holds the place with that width, the
// first monitor when none does. The usable area wins over least on a monitor smaller
// than that.
wxSize krel_popup_fit_stored_size(wxSize stored, wxPoint place, wxSize least,
                                  const std::vector<krel_display_area> &monitors);

// The outer size for a window sized from its cells (outer, its frame included) whose
// place is place: the server may ask for more cells than any monitor shows, so the size
// is cut to the usable area of the monitor that holds the place (the first monitor when
// none does), and further to the part of it right of and below the place, so that the
// window opens whole, its close box and scroll bar on the monitor. That further cut stops
// at least (the window's least useful size); a size below least stays as it is.
wxSize krel_popup_fit_cells_size(wxSize outer, wxPoint place, wxSize least,
                                 const std::vector<krel_display_area> &monitors);

// The side of the square buttons in a row of height h: h - 7, and 1 below 8.
int krel_popup_button_side(int h);

// What the options word list of a window asks for.
struct krel_popup_options {
  // "noscroll": the display shows no scroll bar.
  int hide_scrollbar = 0;
  // "nowrap": long lines are not wrapped.
  int no_wrap = 0;
  // "menuonly": the window has no button in the row, only its menu entry.
  int menu_only = 0;
};

// The options in text (length bytes, NUL bytes included): words separated by blanks,
// tabs and newlines, each compared whole and without regard to ASCII case (the
// program's own rule, never the locale's); other words are ignored.
krel_popup_options krel_popup_read_options(const char *text, size_t length);
