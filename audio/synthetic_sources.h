#pragma once
// Sounds made from arithmetic rather than files. Each counts its frames down: an
// object started with N frames writes N - 1 frames and reports finished on its N-th
// call. Construct with new and drop the pointer; the mixer owns them.

#include <cstdint>

#include "audio/audio_object.h"
#include "runtime/random.h"

// Frames of a duration in milliseconds at 44100 frames per second (truncated), never
// negative, at most INT32_MAX.
int32_t krel_audio_frames_of_ms(int64_t duration_ms);

// White noise. It continues the global generator's sequence from its construction in
// a generator of its own, so that the audio thread takes no lock to draw.
class krel_audio_white_noise final : public krel_audio_object {
 public:
  krel_audio_white_noise(int duration_ms, int amplitude);
  int produce(int16_t *left, int16_t *right) override;

  int32_t frames_left;
  int32_t amplitude;
  Random generator;
};

class krel_audio_sine_wave final : public krel_audio_object {
 public:
  krel_audio_sine_wave(int duration_ms, int amplitude, double frequency);
  int produce(int16_t *left, int16_t *right) override;

  int32_t frames_left;
  int32_t amplitude;
  double phase_step;
  double phase = 0.0;
};

// A decaying click of filtered noise, the same every time.
class krel_audio_noise_tick final : public krel_audio_object {
 public:
  krel_audio_noise_tick();
  int produce(int16_t *left, int16_t *right) override;

  int32_t frames_left = 352;
  int32_t total_frames = 352;
  int32_t accumulator = 0;
  uint32_t generator_state = 688028;
};

// A short triangle wave of about 99 Hz, the sound of walking into a wall.
class krel_audio_wall_bump final : public krel_audio_object {
 public:
  krel_audio_wall_bump();
  int produce(int16_t *left, int16_t *right) override;

  int32_t frames_left = 661;
  int32_t total_frames = 661;
  int32_t limit = 8192;
  int32_t step = 74;
  int16_t value = 0;
};
