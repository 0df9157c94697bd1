#pragma once
// One monitor of the desktop, in the screen's coordinates (a monitor left of or above
// the first one has a negative origin on some desktops): all of it, and the part that
// desktop panels leave to windows.

#include <wx/gdicmn.h>

struct krel_display_area {
  wxRect whole;
  wxRect usable;
};
