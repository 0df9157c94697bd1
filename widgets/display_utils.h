#pragma once
// Window placement on the display and the fold of the toolkit's wide text into the
// 8-bit ASCII text that the game protocol and the settings files carry. Main thread only.

#include <wx/gdicmn.h>
#include <wx/string.h>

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
