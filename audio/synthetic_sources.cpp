/*
 * Computes four sounds frame by frame: white noise, a sine wave, a decaying noise click and a
 * triangle wave. Each constructor finishes its state and then registers the object with the mixer;
 * each produce() counts down first, so a count of 0 or 1 ends the sound without a frame.
 */
#include "audio/synthetic_sources.h"

#include <cmath>
#include <mutex>

#include "audio/audio_mixer.h"

namespace {

// The phase constants of the sine wave: its step and its wrap use the same value.
constexpr double two_pi_approx = 6.28318;

// Amplitudes come from callers that pass server values: the product is taken in 64
// bits and kept as 16 bits.
int16_t scaled(int32_t sample, int32_t amplitude) {
  // 32768 is full scale: 16384 * 32768 >> 15 is 16384 again, and an amplitude of 16384 gives 8192.
  return (int16_t)(((int64_t)sample * amplitude) >> 15);
}

}  // namespace

int32_t krel_audio_frames_of_ms(int64_t duration_ms) {
  double frames = std::trunc((double)duration_ms * krel_audio_frames_per_second / 1000.0);
  if (!(frames > 0)) return 0;
  // Tested before the cast, which is undefined for values out of range. 15 ms is 661.5 frames and
  // gives 661.
  if (frames >= (double)INT32_MAX) return INT32_MAX;
  return (int32_t)frames;
}

krel_audio_white_noise::krel_audio_white_noise(int duration_ms, int amplitude)
    : frames_left(krel_audio_frames_of_ms(duration_ms)), amplitude(amplitude) {
  {
    std::lock_guard<std::mutex> guard(krel_global_random_lock);
    // Stepping the shared generator first gives two noises made in a row different starting
    // states.
    krel_global_random.step();
    generator = krel_global_random;
  }
  krel_audio_register_object(this);
}

int krel_audio_white_noise::produce(int16_t *left, int16_t *right) {
  if (--frames_left <= 0) return 0;
  uint32_t r1 = generator.raw();
  uint32_t r2 = generator.raw();
  *left = scaled((int32_t)(r1 & 0xFFFF) - 32768, amplitude);
  *right = scaled((int32_t)(r2 & 0xFFFF) - 32768, amplitude);
  return 1;
}

krel_audio_sine_wave::krel_audio_sine_wave(int duration_ms, int amplitude, double frequency)
    : frames_left(krel_audio_frames_of_ms(duration_ms)),
      amplitude(amplitude),
      phase_step(frequency * two_pi_approx / krel_audio_frames_per_second) {
  krel_audio_register_object(this);
}

int krel_audio_sine_wave::produce(int16_t *left, int16_t *right) {
  if (--frames_left <= 0) return 0;
  int32_t v = (int32_t)std::floor(std::sin(phase) * 32767.0 + 0.5);
  *left = *right = scaled(v, amplitude);
  phase += phase_step;
  if (phase > two_pi_approx) phase -= two_pi_approx;
  return 1;
}

krel_audio_noise_tick::krel_audio_noise_tick() {
  krel_audio_register_object(this);
}

int krel_audio_noise_tick::produce(int16_t *left, int16_t *right) {
  int32_t n = --frames_left;
  if (n <= 0) return 0;
  generator_state = generator_state * 1103515245u + 12345u;
  int32_t envelope = (n << 11) / total_frames;
  // A sixteenth leaks away each frame, so the sum stays within about 16 * 2048 * 2048, and
  // dividing by 4096 leaves at most about 16384.
  accumulator = accumulator - (accumulator >> 4) + envelope * ((int32_t)(generator_state & 0xFFF) - 2048);
  *left = *right = (int16_t)(accumulator / 4096);
  return 1;
}

krel_audio_wall_bump::krel_audio_wall_bump() {
  krel_audio_register_object(this);
}

int krel_audio_wall_bump::produce(int16_t *left, int16_t *right) {
  if (--frames_left <= 0) return 0;
  value = (int16_t)(value + step);
  // 111 steps of 74 reach 8214, past the limit; the reversed step then gives 8140, so the wave
  // turns only once.
  if (value >= limit) step = -step;
  if (value <= -limit) step = -step;
  *left = *right = value;
  return 1;
}
