#pragma once
// Copies a finished bitmap to a window. The toolkit's own bitmap drawing converts a
// bitmap's pixels for the screen anew, through fresh shared memory, every time they
// were written since its last copy, which costs tens of milliseconds for a window of
// the main frame's size; this copy hands the pixels to the toolkit's graphics context
// as a plain image instead (about a millisecond for the same window). The client's
// surfaces are opaque, so the alpha channel is not copied. Main thread only.

#include <wx/dc.h>
#include <wx/dcclient.h>

#include "krel_bitmap.h"

// Draws the whole bitmap with its top-left corner at (x, y) of the window's DC (a
// paint or client DC). A bitmap whose pixels cannot be read is drawn by the toolkit.
void krel_copy_to_window(wxWindowDC &dc, const krel_bitmap &bitmap, int x, int y);
