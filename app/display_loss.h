#pragma once
// The connection to the X server lost (the server ended, the session's display went
// away): Xlib calls its I/O error handler, which must not return. The client's handler,
// in place of GDK's (which ends the process with status 1 at once), logs one line, saves
// what the client holds in memory (settings_save.h: the settings records and the system
// configuration, not the pop-up windows' geometry, which only the display knows) without
// touching the display again, and ends the process with status 1 as before.
//
// Installed once the toolkit has opened its display: GDK installs its own handler then.

// Main thread.
void krel_install_display_loss_handler();
