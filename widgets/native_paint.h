#pragma once
// A paint device context can be opened on a window only inside a paint that the window
// system asked for: on GTK 3 the drawing context exists only for the length of that
// native draw. A paint event that the program sends itself has none behind it, and the
// toolkit refuses a paint device context then.

class wxWindow;

// True while the window is inside a native paint (always true on ports that have no
// such restriction).
bool krel_in_native_paint(const wxWindow *window);
