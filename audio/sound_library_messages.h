#pragma once
// The messages of the sound libraries under PortAudio go into the program's log
// instead of standard error and standard output: ALSA's (its error handler) and
// JACK's (its error and information functions). PortAudio's probe of the devices calls
// both, on a machine without a sound card or a JACK server at every start ("Cannot
// connect to server socket"). Each line keeps the library's own text.

// Once, before the first PortAudio call (app/toolkit_messages.h calls it from main).
void krel_audio_route_library_messages();
