#pragma once
// The messages the libraries under the program print themselves go into the program's
// log, like its own lines. Printed the libraries' way, to standard error or standard
// output through the C library's streams, they would wait whenever the terminal is
// stopped (Ctrl+S) or a pipe is not read, and with them the main loop; the log never
// waits for its reader (runtime/logfile.h).
//
// - GLib, and GTK, GDK and Pango above it: a log writer of the program's own. Each
//   message keeps the text GLib gives it ("(vellmora:123): Gtk-CRITICAL **: ..."),
//   without colours. GLib's own rules stay: debug and informational messages only
//   for the domains in G_MESSAGES_DEBUG, and a message of a level made fatal (by
//   G_DEBUG=fatal-warnings or fatal-criticals as the program starts) still ends the
//   process after it is written. g_print and g_printerr text goes the same way.
// - wxWidgets: its log target and its message output write to the log, with wxLog's
//   own time stamp and level prefix; no message box opens for the toolkit's errors.
// - The sound libraries under PortAudio (audio/sound_library_messages.h).
// Repeated messages are summarised as the log summarises its own (runtime/log_summary.h).

// Once, early in main, before the toolkit starts.
void krel_client_route_library_messages();
// Calls watch (null: none) with the domain and the text of every GLib message once it is
// written, on the thread that wrote it, before a message of a fatal level ends the
// process: for a part of the program that must act on a library's word.
void krel_client_watch_library_messages(void (*watch)(const char *domain, const char *message));
