#pragma once
// Starting and stopping the sound output, and the callback that the output end runs
// on its own thread for every buffer. The end is chosen at each start from
// VELLMORA_AUDIO_OUTPUT: unset or empty for PortAudio, "file:PATH" for the paced file
// output. start and stop are called on the main thread; the callback takes no lock.

#include <portaudio.h>

#include <cstdint>

// The output end's start and stop run on a thread of their own, and the main thread
// waits for them only so long: a sound server that hangs (stopped, or a socket that
// accepts and never answers) holds that thread, never the window. A call that has not
// finished within its bound is left to its thread, which undoes a start that comes
// late (the output stopped and closed); until it has finished, no new start begins:
// the device does not answer.
//
// A signal that asks for the program's end stops every such wait at once (the call is
// left to its thread as one that ran out), so that the end's saves never wait behind
// the sound device; once the end is under way, its own stop waits as usual.

// How long the main thread waits for an end's start (long enough for a sound server
// that is only starting up) and for its stop.
constexpr int32_t krel_audio_start_bound_ms = 3000;
constexpr int32_t krel_audio_stop_bound_ms = 1000;

// 1 when the output runs, 0 when the start failed, did not finish within bound_ms,
// was refused because an earlier start or stop has not finished, or the output
// already ran, or the program's end was asked before it finished. A start that runs
// waits up to a second more for its first callback.
int start_portaudio_within(int32_t bound_ms);
// start_portaudio_within(krel_audio_start_bound_ms).
int start_portaudio();
// A try to start the output again (a lost output's, app/client_audio.h) that the main
// thread does not wait for: the start runs on its thread with the same bound, and the
// main thread takes its answer at a later pass of its loop. Until then the output does
// not run as far as the rest of the program sees (portaudio_is_enabled answers 0, the
// mixer stays inactive and the end's buffers are silence, and what registers
// meanwhile is let go of unheard: the caller starts its music again once the output
// runs); start_portaudio_within
// meanwhile waits for the try as for its own start and takes its answer (the client's
// switches do not call it then: they join the try, app/client_audio.h), and a stop lets
// go of it (its thread undoes a start that comes). The libraries' lines of a try
// fold as sound_library_messages.h says.
//
// Begins the try -> 1 when it runs (or one already did), 0 when it failed at once
// (reported as start_portaudio_within's refusals are).
int krel_audio_start_try_begin(int32_t bound_ms);
enum krel_audio_try_state : int32_t {
  krel_audio_try_none,
  // Still under way: the end has not answered, or its first callback has not come.
  krel_audio_try_running,
  // Over, and the output runs, mixed from now on.
  krel_audio_try_started,
  // Over, and failed (its end answered no, or not within the bound, or the program's
  // end was asked): the output is off.
  krel_audio_try_failed,
};
// A pass's look at the try: once it is over, the answer is given once, then none. Does
// not block.
krel_audio_try_state krel_audio_start_try_take();
int krel_audio_start_try_pending();
// Whether the last start that failed failed because the device did not answer: it ran
// past its bound, or an earlier start or stop had not finished.
int krel_audio_last_start_unanswered();
// Whether the last start that failed failed only because the program's end was asked
// (before or while it waited): the device's answer is not known.
int krel_audio_last_start_cut_by_end();
// Stops and closes the output and releases every audio object, waiting at most
// bound_ms for the end's thread. 1 when it stopped; 0 when it did not stop in time
// (or an earlier call still holds the end, or the program's end was asked): the stop
// goes on on its thread and no output starts until it has finished. Whatever became of
// the end's stop, the mixer is inactive afterwards and everything it held is released
// (a callback still inside a mix pass is waited for, never released under), as is
// whatever registers later, at the next per-second tick.
int stop_portaudio_within(int32_t bound_ms);
// stop_portaudio_within(krel_audio_stop_bound_ms).
void stop_portaudio();
// Whether an earlier start or stop is still held by the world outside.
int krel_audio_output_call_outstanding();
int portaudio_is_enabled();
// Whether the output has ended on its own (audio_output.h: has_ended; the sound server
// died, or the only device or sink it played on went away): then it is stopped and let
// go of as by stop_portaudio (bounded the same way), and everything the mixer held is
// released, so that no sound waits for passes that will never come; the output is off
// afterwards and a new start brings the sound back. 0 while it runs (a sound server
// that hangs included: it is not torn down), when it is off, or while an earlier start
// or stop has not finished. Main thread; does not block unless it stops the output.
int krel_audio_output_lost();
// The game connection ended: every object of it is released at once. While the
// output runs the mixer is then active again, so that the sounds of the next
// connection are heard instead of being flushed at the next per-second tick.
void krel_audio_flush_after_disconnect();

// What one buffer of an output end came to.
enum krel_audio_buffer_fill : int32_t {
  // The output is off: the buffer is as it was, and no more are asked for.
  krel_audio_buffer_none,
  // The buffer holds the next 100 ms of sound (the first after a start, silence).
  krel_audio_buffer_filled,
  // The same, and the last: the output was switched off while it was mixed. What it
  // holds has left the mixer's sources for good, so the end plays it all the same.
  krel_audio_buffer_last,
};

// One buffer of frame_count frames for the output end, on its own thread.
krel_audio_buffer_fill krel_audio_fill_buffer(int16_t *output, uint32_t frame_count);

// The output end's callback: only the output buffer and the frame count are used.
// The first buffer after a start is silence. Answers paContinue, or paComplete for a
// buffer that is none or the last (PortAudio plays the last one before it ends).
int krel_audio_mixer_callback(const void *input, void *output, unsigned long frame_count,
                              const PaStreamCallbackTimeInfo *time_info, PaStreamCallbackFlags status_flags,
                              void *user_data);
