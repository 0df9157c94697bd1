#pragma once
// A trace of nested size changes while a layout is being debugged: each "start" line
// is indented by the depth of the changes still open and opens one more level; the
// matching "end" line closes it. The lines print when the debug level is above 2.
// Main thread only.

class wxWindow;
class wxRect;

enum krel_resize_phase { krel_resize_start = 0, krel_resize_end = 1 };

// Phase krel_resize_start prints "<label> - start [ms] w, h" and indents the lines
// after it by 3 more blanks; any other phase takes the 3 back and prints the "end"
// line. ms is the millisecond part of the wall clock.
void resize_debug_function(const char *label, int phase, int width, int height);
// The same with the window's size, or the rectangle's.
void resize_debug_function(const char *label, int phase, const wxWindow *window);
void resize_debug_function(const char *label, int phase, const wxRect &rect);
// The current indentation, in blanks.
int resize_debug_depth();
