#pragma once
// The monitors as the X server itself lists them (RandR 1.5), asked directly. The
// toolkit leaves out a monitor that has no output of its own, such as one a player
// defines to split a wide screen in two (xrandr --setmonitor), so a window on it would
// count as on no monitor at all. Main thread only.
//
// The server counts in its own pixels; window places and the toolkit's areas count in
// the toolkit's units, which are the server's pixels divided by the desktop's scale
// (GDK_SCALE=2, or a desktop set to 200 %). The areas answered are in the toolkit's
// units, so that they compare with window places and the toolkit's own areas.

#include <wx/gdicmn.h>

#include <vector>

// The areas of the X server's monitors in the toolkit's units, its primary one first,
// into *areas -> true; false, with *areas untouched, when the toolkit's display is no
// X display, its server has no RandR 1.5 or it lists no monitor.
bool krel_x_server_monitors(std::vector<wxRect> *areas);
