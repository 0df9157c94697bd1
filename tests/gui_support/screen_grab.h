#pragma once
// What the X server shows in a rectangle of the screen (screen coordinates), read from
// the server itself after a sync. The toolkit's screen device context is not used: once
// it has read the screen it keeps answering with what the screen held then.

#include <wx/gdicmn.h>
#include <wx/image.h>

#include <vector>

// Each pixel is widened to 8 bits a channel the way the toolkit widens a screen of
// fewer bits (16-bit: 5, 6 and 5 bits).
wxImage grab_screen(const wxRect &rect);
// The colours of wanted as a screen of the X server's default depth holds them: what
// grab_screen reads where they were drawn (the same image at 24 bits).
wxImage as_the_screen_shows(const wxImage &wanted);
// The default depth of the X server's screen (24, 16, ...).
int screen_depth();
// Whether the X server offers what the program's shared-memory copies need: the MIT-SHM
// extension and a screen of 24-bit TrueColor, 8 bits a channel.
bool server_offers_shared_copies();

// Where the X server shows its override-redirect windows (open menus, tool tips), in
// screen coordinates: the mapped ones among the root window's children, bottom first.
std::vector<wxRect> override_redirect_windows();
