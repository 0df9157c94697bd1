#pragma once
// A one-shot playout of a decoded sound (a sound effect): plays the buffer once from
// its start, holding one reference on it. Mono buffers play on both sides. Several
// playouts may read one buffer at the same time.

#include <cstdint>

#include "audio/audio_object.h"

class krel_pcm_sample_buffer;

class krel_audio_playout_from_buffer final : public krel_audio_object {
 public:
  explicit krel_audio_playout_from_buffer(krel_pcm_sample_buffer *buffer);
  ~krel_audio_playout_from_buffer() override;
  int produce(int16_t *left, int16_t *right) override;

  krel_pcm_sample_buffer *buffer;
  int64_t position = 0;  // in frames
};
