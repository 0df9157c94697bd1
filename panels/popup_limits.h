#pragma once
// What the server may ask of the pop-up windows, bounded before anything is sized or
// kept from it, and the rules that keep a pop-up window on the player's display. The
// numbers and names come from the server (and the stored places from the character's
// settings file), so each is cut to these limits first. Main thread only.

#include <cstddef>
#include <cstdint>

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

// A window at (*x, *y) of outer width w, on a display of W by H: x stays while
// -(w / 2) < x < W - w / 2, y while 0 <= y < H - 20; otherwise it becomes 48. Answers
// bit 1 when x was moved, bit 2 when y was.
int krel_popup_keep_on_display(int *x, int *y, int w, int display_w, int display_h);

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
