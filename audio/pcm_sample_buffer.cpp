/*
 * Owns the samples of a decoded sound, on the heap or in a mapped block, and frees them with the
 * last reference. The fades share two helpers, one turning milliseconds into frames and one
 * scaling a single frame; they change samples in place and so belong before sharing.
 */
#include "audio/pcm_sample_buffer.h"

#include <cmath>
#include <new>

#include "runtime/mapped_block.h"

namespace {

// From this size on the samples are a mapped block (about six seconds of stereo sound).
constexpr size_t mapped_samples_from_bytes = 1024 * 1024;

}  // namespace

krel_pcm_sample_buffer::krel_pcm_sample_buffer(int32_t sample_rate, int32_t channels, int32_t total_samples,
                                               int16_t *samples)
    : samples(samples), total_samples(total_samples), channels(channels), sample_rate(sample_rate) {}

krel_pcm_sample_buffer::krel_pcm_sample_buffer(int32_t sample_rate, int32_t channels, int32_t total_samples)
    : samples(nullptr), total_samples(0), channels(channels), sample_rate(sample_rate) {
  if (total_samples <= 0) return;
  size_t bytes = (size_t)total_samples * sizeof(int16_t);
  if (bytes >= mapped_samples_from_bytes) {
    samples = (int16_t *)krel_map_block(bytes);
    if (samples) mapped_bytes = bytes;
  } else {
    samples = new (std::nothrow) int16_t[total_samples]();
  }
  // The total stays 0 when the allocation failed, so it never promises samples that are not there.
  if (samples) this->total_samples = total_samples;
}

krel_pcm_sample_buffer::~krel_pcm_sample_buffer() {
  if (mapped_bytes > 0)
    krel_unmap_block(samples, mapped_bytes);
  else
    delete[] samples;
}

void krel_pcm_sample_buffer::truncate(int32_t count) {
  // Only the count shrinks; mapped_bytes keeps the full size that unmapping needs.
  if (count >= 0 && count < total_samples) total_samples = count;
}

void krel_pcm_sample_buffer::add_reference() {
  reference_count.fetch_add(1, std::memory_order_relaxed);
}

void krel_pcm_sample_buffer::release() {
  // The acquire and release order makes other threads' last use of the samples happen before the
  // delete.
  if (reference_count.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

int64_t krel_pcm_sample_buffer::fade_frames(int32_t duration_ms) const {
  int64_t n = (int64_t)duration_ms * sample_rate;
  // 500 ms at 44100 Hz gives 22050000, so 22050 frames. Less than one frame, or a negative
  // duration, means no fade, and the channel check protects the callers' division.
  if (n < 1000 || channels <= 0) return 0;
  return n / 1000;
}

void krel_pcm_sample_buffer::scale_frame(int64_t frame, int64_t position, int64_t length) {
  double factor = (double)position / (double)length;
  int16_t *sample = samples + frame * channels;
  // Adding 0.5 before the floor rounds to nearest: -3 at half volume is -1.5 and becomes -1.
  for (int32_t c = 0; c < channels; c++) sample[c] = (int16_t)std::floor(sample[c] * factor + 0.5);
}

void krel_pcm_sample_buffer::fade_in(int32_t duration_ms) {
  int64_t length = fade_frames(duration_ms);
  if (!length || !samples) return;
  int64_t frames = total_samples / channels;
  for (int64_t i = 0; i < length && i < frames; i++) scale_frame(i, i, length);
}

void krel_pcm_sample_buffer::fade_out(int32_t duration_ms) {
  int64_t length = fade_frames(duration_ms);
  if (!length || !samples) return;
  int64_t frames = total_samples / channels;
  // Runs backwards from the last frame, which becomes silent: a length of 4 ends in factors 3/4,
  // 1/2, 1/4, 0. A sound shorter than the fade starts below full volume.
  for (int64_t i = 0; i < length && i < frames; i++) scale_frame(frames - 1 - i, i, length);
}
