#pragma once
// A whole decoded sound: interleaved signed 16-bit samples, shared by reference count
// between a sound effect's cache entry and every playout of it. The samples are
// written only before the buffer is shared (decoding, fades); afterwards the audio
// thread reads them while the main thread adds and drops references.

#include <atomic>
#include <cstdint>

class krel_pcm_sample_buffer {
 public:
  // Takes ownership of samples (allocated with new[]); reference count 1.
  krel_pcm_sample_buffer(int32_t sample_rate, int32_t channels, int32_t total_samples, int16_t *samples);
  // Allocates total_samples zeroed samples (none for a total of 0 or less, and none when
  // the memory cannot be had: check samples). A long sound's samples are a mapped block
  // rather than heap memory: filling them costs a fault per huge page instead of one
  // per 4 KiB page, and they go back to the system whole when the buffer goes.
  krel_pcm_sample_buffer(int32_t sample_rate, int32_t channels, int32_t total_samples);
  krel_pcm_sample_buffer(const krel_pcm_sample_buffer &) = delete;
  krel_pcm_sample_buffer &operator=(const krel_pcm_sample_buffer &) = delete;

  void add_reference();
  // Drops one reference; the last one frees the samples and the buffer.
  void release();
  int32_t references() const { return reference_count.load(std::memory_order_acquire); }

  // Keeps the first count samples (decoding that ended early); never grows the buffer.
  void truncate(int32_t count);

  // Ramp the first or the last duration_ms of the sound in place, from silence.
  void fade_in(int32_t duration_ms);
  void fade_out(int32_t duration_ms);

  int16_t *samples;
  int32_t total_samples;  // every channel counted
  int32_t channels;
  int32_t sample_rate;

 private:
  ~krel_pcm_sample_buffer();
  // Frames to shape for a fade of duration_ms, 0 for none.
  int64_t fade_frames(int32_t duration_ms) const;
  void scale_frame(int64_t frame, int64_t position, int64_t length);

  std::atomic<int32_t> reference_count{1};
  size_t mapped_bytes = 0;  // the size of the samples' mapped block; 0 for heap samples
};
