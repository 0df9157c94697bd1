#pragma once
// The display taken from under the client. Three ways, one end: the client logs one
// line that says which, saves what it holds in memory (settings_save.h: the settings
// records and the system configuration, not the pop-up windows' geometry, which only
// the display knows) without touching the display again, and ends the process with
// status 1, the status the toolkit's own end gave.
// - The connection to the X server lost (the server ended, the session's display went
//   away): Xlib calls its I/O error handler, which must not return. The client's
//   handler takes the place of GDK's, which ends the process with status 1 at once.
// - An X error that the toolkit ends the program on: the server refused a request (a
//   window or a picture that another client destroyed, as a display server that is
//   ending does to its clients). GDK's handler ignores the errors of the requests it
//   made inside one of its traps (gdk_x11_display_error_trap_push/pop) and ends the
//   process on any other: it writes "The program '...' received an X Window System
//   error." as a warning (an error in a debugging build) and leaves with _exit(1).
//   Which requests its traps cover is known only inside GDK, and GDK puts its own
//   handler in place of any other while one of them is pushed, so a handler of the
//   client's could neither tell nor see every error. The client watches the toolkit's
//   messages instead (toolkit_messages.h) and ends from that warning, before GDK's
//   _exit: inside GDK's handler, inside Xlib's, so the end makes no X request either.
//   The trapped errors, GDK's and the client's own (widgets/shared_image.cpp), reach
//   their traps as before.
// - The main window destroyed by another X client, heard of before any request of the
//   client's on it failed (DestroyNotify): GTK would destroy the frame's toplevel under
//   the toolkit, which goes on without a window. The end runs from the toplevel's
//   "destroy-event", which comes only for a destroy the client did not ask for.

class wxWindow;

// Main thread, once the toolkit has opened its display (GDK installs its handlers
// then): the lost connection's handler and the watch on GDK's word on an X error.
void krel_install_display_loss_handler();
// Main thread, once the main frame is built: its toplevel destroyed by another client
// ends the program as above.
void krel_watch_main_window_destroyed(wxWindow *frame);
