#pragma once
// The two fonts of the whole program: the display font of the game text views and the
// button font of buttons, panels and tabs. Each is made on first use with the default
// description (8 points, teletype, normal style and weight) and lives to the end of the
// process. Every change renders the glyphs again first and then tells every window
// (change_notices.h), so the windows always see a complete glyph table. Setting the
// description, size or compact flag the font already has renders and tells nothing:
// every log-in sets the character's fonts again, and a notice makes every text view
// lay out all it holds. Main thread only.

#include <wx/font.h>

#include "krel_font.h"

krel_font &get_button_font();
krel_font &get_display_font();

// The font takes over the description; the krel_font forms also copy `compact`. The
// description the font already has (after the size bounds) changes nothing.
void set_button_font(const wxFont &font);
void set_button_font(const krel_font &font);
void set_display_font(const wxFont &font);
void set_display_font(const krel_font &font);

// Tells the windows only when the flag changes.
void set_display_font_compact(int on);
int get_display_font_compact();

int get_button_font_size();
int get_display_font_size();
// Sizes are kept within the font's bounds (krel_font::max_point_size).
void set_button_font_size(int points);
void set_display_font_size(int points);
