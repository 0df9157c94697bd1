#pragma once
// What the X server shows in a rectangle of the screen (screen coordinates), read from
// the server itself after a sync. The toolkit's screen device context is not used: once
// it has read the screen it keeps answering with what the screen held then.

#include <wx/gdicmn.h>
#include <wx/image.h>

#include <vector>

wxImage grab_screen(const wxRect &rect);

// Where the X server shows its override-redirect windows (open menus, tool tips), in
// screen coordinates: the mapped ones among the root window's children, bottom first.
std::vector<wxRect> override_redirect_windows();
