#pragma once
// The messages of the sound libraries under PortAudio go into the program's log
// instead of standard error and standard output: ALSA's (its error handler) and
// JACK's (its error and information functions). PortAudio's probe of the devices calls
// both, on a machine without a sound card or a JACK server at every start ("Cannot
// connect to server socket"). Each line keeps the library's own text.
//
// Each start of the output probes the library anew, and where the sound server is gone
// the libraries say the same hundred lines or so each time (every device that is not
// there), and the driver its own few (the device, the latency, the failure). The tries
// to start a lost output again (app/client_audio.h) come every 30 s for as long as the
// server stays away: a try whose start fails and whose lines, the libraries' and the
// driver's, are those of the last start that failed writes one line in their place,
// which says how many it left out. Everything else is written whole: every start that
// is not such a try, a try that says something else (from its first line that differs,
// with the lines before it), and the first try after a start that worked. Lines
// outside a start are written as they come.

#include <cstdint>

// Once, before the first PortAudio call (app/toolkit_messages.h calls it from main).
void krel_audio_route_library_messages();

// The PortAudio driver brackets each start of the library with these, on the thread
// that starts it (audio_output.h: one start or stop at a time). What the libraries say
// meanwhile, on whatever thread, belongs to that start.
void krel_audio_library_start_begins();
void krel_audio_library_start_ends(int32_t started);
// The driver's own report (notify_hook's arguments): within a start it is one of the
// start's lines, outside one it goes to notify_hook at once.
void krel_audio_library_start_report(const char *text, uint32_t level, int32_t facility);
// Whether the starts from now on are tries to start a lost output again: set by the
// driver on the thread that runs the start, just before it (one start or stop runs at a
// time), and cleared after it.
void krel_audio_library_starts_retry(int32_t on);
