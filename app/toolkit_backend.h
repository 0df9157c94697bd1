#pragma once
// The client runs on X11 only: the PRIMARY selection, window placement and the GL
// probe need it, and the toolkit's GL library, once loaded, lets GDK open nothing but
// an X11 display. GDK takes its backends from GDK_BACKEND, a comma-separated list
// tried in order, where "x11" names X11 and "*" any backend GDK may open (so X11
// here); "help" lists the backends and then tries the allowed ones. A list that names
// neither ("wayland", "broadway", an empty value, "X11" or " x11", which GDK does not
// take for x11) would leave GDK without a display to open: the toolkit would stop the
// client at once, blaming DISPLAY. So where the list leaves X11 out, the client sets
// GDK_BACKEND=x11 (under Wayland it then runs on Xwayland) and says so in its log; an
// unset variable is set the same, silently.

// Whether GDK, limited to X11, opens an X11 display with GDK_BACKEND set to value
// (null: unset).
bool krel_gdk_backend_includes_x11(const char *value);

// Main thread, before the toolkit starts.
void krel_client_choose_x11_backend();
