/*
 * Ends a sound source's life unless a subclass overrides it.
 */
#include "audio/audio_object.h"

// Needs an object made with new; release_list reads next beforehand.
void krel_audio_object::release() {
  delete this;
}
