#pragma once
// The status display's arrangement: which columns its bars take, which text form fits
// beside them (text mode 0..2, or 3 for bars alone), and the rows. Texts are measured
// with the glyphs of the font the display draws with, so a larger font moves the
// display to shorter texts. Main thread only.

#include "status_values.h"
#include "widgets/pixel_surface.h"

// Computes values->text_mode (not in the experience-only arrangement, which keeps the
// mode the last other arrangement chose) and values->geometry for a display of
// width x height from its three show flags.
void krel_status_layout(const krel_glyph_set &font, int width, int height, krel_status_values *values);
