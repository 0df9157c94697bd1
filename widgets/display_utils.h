#pragma once
// Window placement on the display and the fold of the toolkit's wide text into the
// 8-bit ASCII text that the game protocol and the settings files carry. Main thread only.

#include <wx/gdicmn.h>
#include <wx/string.h>

#include <vector>

#include "widgets/display_area.h"

class wxWindow;
class krel_string_buffer;

// The client area (screen less desktop panels) of the display that shows window, into
// whichever of w and h is not null. A width or height below 1 (some desktops report
// nonsense) becomes 640 or 480, logged at debug level 1; the final size is logged at
// level 2. 1 when both reported values were usable, else 0.
int get_window_display_size(wxWindow *window, int *w, int *h);
// Centres window (size kept) on the client area of its display.
void wx_center_window(wxWindow *window);
// Centres window (size kept) on reference, then shows it; a window already shown is
// hidden and shown again, which raises it.
void center_window_on_parent(wxWindow *reference, wxWindow *window);

// Appends text folded to ASCII (accented letters become their plain forms, anything
// else above 127 a stand-in); a text that is not valid Unicode appends nothing.
void wxstring_append_ascii(const wxString &text, krel_string_buffer *buffer);
// The same fold into out (size bytes, always terminated); answers the length written.
int wxstring_to_ascii(const wxString &text, char *out, int size);

// Where the display's client area comes from: the toolkit, unless a test installed
// another source.
typedef wxRect (*krel_display_area_source)(const wxWindow *window);
// Installs source (null: the toolkit again) and answers the one replaced.
krel_display_area_source krel_set_display_area_source(krel_display_area_source source);

// The monitors of the desktop, the primary one first; never empty. The X server's own
// list (RandR) is asked first, since it also holds the monitors a player defines
// without an output of their own (one wide screen split in two), which the toolkit
// leaves out; the toolkit's list otherwise. Every area is in the toolkit's units, as
// window places are (on a scaled desktop the server's pixels divided by the scale). A
// monitor of no size is left out, and when none is left the list holds one of 640 by
// 480 at the origin.
std::vector<krel_display_area> krel_desktop_display_areas();

// Where the monitors come from: the X server and the toolkit, unless a test installed
// another source.
typedef std::vector<krel_display_area> (*krel_desktop_areas_source)();
// Installs source (null: the X server and the toolkit again) and answers the one
// replaced.
krel_desktop_areas_source krel_set_desktop_areas_source(krel_desktop_areas_source source);
