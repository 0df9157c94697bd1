#pragma once
// The mixer: every registered audio object is asked for one frame per output frame,
// the frames are summed and passed through a soft-clipping curve. Objects pass
// through four lists, linked by their next pointers:
//   incoming  registered and not yet seen by a mix pass (newest first);
//   active    being mixed (registration order);
//   finished  found finished by the current pass;
//   reaper    finished objects handed to the main thread, which releases them.
//
// The audio thread never waits: incoming and reaper are lock-free stacks that one
// side pushes onto and the other empties in one exchange, and the active and
// finished lists belong to whoever holds the mix ownership. A mix pass only tries to
// take the ownership and plays silence when the main thread holds it for a flush;
// the main thread waits for a running pass to end. Release (and so every
// destructor) runs on the main thread, never inside a mix pass.
//
// An output that takes no sound (a sound server that hangs holds its thread outside a
// pass) runs no passes, and what finished meanwhile is never found finished. Once no
// pass has begun for half a second while the mixer is active, the release step takes
// the mix ownership when no pass holds it (it never waits for one) and lets go of every
// object whose produce would answer finished (audio_object.h: is_spent), as a pass
// would: music the server replaces closes its file and frees its ring however long the
// output takes no sound. The rest stays, to be heard when the output takes sound again.
//
// Lock order of the sound engine: the mix ownership is taken alone and never while a
// playout's locks are held; a playout's locks (file_playout.h) are never held while
// an object is registered or released.

#include <cstdint>

class krel_audio_object;

// Adds a newly constructed object to the mixer (any thread). While the mixer is
// active, finished objects are released first.
void krel_audio_register_object(krel_audio_object *object);
// The main thread's release step: with the mixer active, releases what the mix passes
// handed over, and what is spent while the output takes no sound (above); inactive,
// releases every object of every list.
void krel_audio_mixer_reap_objects();
// Releases everything with the mixer inactive, then marks it active (output start,
// and a new connection while the output runs).
void krel_audio_flush_and_enable();
// Marks the mixer inactive and releases everything (output stop, failed start).
void krel_audio_mixer_disable_and_flush();
int krel_audio_mixer_is_active();

// One mix pass over an interleaved stereo buffer (audio thread, or a test).
void krel_audio_mix(int16_t *output, uint32_t frame_count);
// One output frame from the active list.
void krel_audio_mix_frame(int16_t *left, int16_t *right);
// The clipping curve: linear to 0x3FFF, then four flatter segments up to 0x7FFF at
// 0x3FFFF and above; symmetric, so the smallest output is -32767.
int16_t krel_audio_soft_clip(int32_t sum);
