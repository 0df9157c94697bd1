#pragma once
// Starting and stopping the sound output, and the callback that the output end runs
// on its own thread for every buffer. The end is chosen at each start from
// VELLMORA_AUDIO_OUTPUT: unset or empty for PortAudio, "file:PATH" for the paced file
// output. start and stop run on the main thread; the callback takes no lock.

#include <portaudio.h>

#include <cstdint>

// 1 when the output runs, 0 when the start failed or the output already ran.
int start_portaudio();
// Stops and closes the output and releases every audio object. Waits for the output
// end's thread however long it takes (a sound server that stopped answering holds it):
// the sound switches use it.
void stop_portaudio();
// The program's end: stops the output as stop_portaudio does, but waits at most
// bound_ms for the end's thread. 1 when it stopped (every object released); 0 when it
// did not stop in time: the stop goes on on a thread of its own, nothing is released
// under the end's thread, and no output can be started again (the process is about to
// end, and its _exit takes the stuck thread with it).
int stop_portaudio_within(int32_t bound_ms);
int portaudio_is_enabled();
// The game connection ended: every object of it is released at once. While the
// output runs the mixer is then active again, so that the sounds of the next
// connection are heard instead of being flushed at the next per-second tick.
void krel_audio_flush_after_disconnect();

// The output end's callback: only the output buffer and the frame count are used.
// The first buffer after a start is silence. Answers paContinue or paComplete.
int krel_audio_mixer_callback(const void *input, void *output, unsigned long frame_count,
                              const PaStreamCallbackTimeInfo *time_info, PaStreamCallbackFlags status_flags,
                              void *user_data);
