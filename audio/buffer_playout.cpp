/*
 * Feeds one decoded sample buffer to the mixer, a frame per produce call, from its registration in
 * the constructor until produce answers 0 at the end.
 */
#include "audio/buffer_playout.h"

#include "audio/audio_mixer.h"
#include "audio/pcm_sample_buffer.h"

krel_audio_playout_from_buffer::krel_audio_playout_from_buffer(krel_pcm_sample_buffer *buffer) : buffer(buffer) {
  buffer->add_reference();
  krel_audio_register_object(this);
}

krel_audio_playout_from_buffer::~krel_audio_playout_from_buffer() {
  buffer->release();
}

int krel_audio_playout_from_buffer::produce(int16_t *left, int16_t *right) {
  int32_t channels = buffer->channels;
  if (channels <= 0 || !buffer->samples) return 0;
  // Counts whole frames only: 7 samples in 2 channels give 3 frames, and the seventh is not
  // played.
  int64_t frames = buffer->total_samples / channels;
  if (position >= frames) return 0;
  if (channels == 1) {
    *left = *right = buffer->samples[position];
  } else {
    *left = buffer->samples[position * channels];
    *right = buffer->samples[position * channels + 1];
  }
  position++;
  return 1;
}
