#pragma once
// Streamed music: one Ogg Vorbis file played through a ring of decoded stereo frames
// that a decoder thread of the object's own keeps filled, four times a second, while
// the mixer takes one frame per output frame on the audio thread, scaled by a gain
// that follows fade-in and fade-out ramps. It can loop, be suspended and resumed with
// or without a fade, and be stopped at once or after a fade-out.
//
// Three holders share it by reference count: its owner (a music channel), the mixer
// (from a start until the mixer releases it) and the decoder thread. Whichever drops
// the last reference deletes it, on the main thread or on the decoder thread.
//
// Threads and locks: the main thread controls, the audio thread runs produce, the
// decoder thread fills the ring. The decoder lock serialises the stream and the write
// side of the ring; the state lock guards the decoder thread's two flags. The two are
// never held together, no lock is held while the object registers with the mixer or
// is deleted, and produce takes none: the ring is a single-producer single-consumer
// queue with atomic indices, and the play-state flags, steps and gain are atomic.

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "audio/audio_object.h"

class krel_oggdec_stream;
class krel_string_buffer;

class krel_file_playout_object final : public krel_audio_object {
 public:
  // capacity in frames; below 16 is reported and 16 used. Not registered yet.
  explicit krel_file_playout_object(int32_t capacity_frames);

  int set_file(const char *path, krel_string_buffer *error_text);
  // Ramp durations in milliseconds; 0 or less switches the ramp off.
  void set_fadein_time(int32_t t);
  void set_fadeout_time(int32_t t);

  int start_playout_soft(krel_string_buffer *error_text) { return start_playout(error_text, 0); }
  int start_playout_hard(krel_string_buffer *error_text) { return start_playout(error_text, 1); }
  int start_playout(krel_string_buffer *error_text, int hard);
  void stop_playout_immediate();
  void stop_playout_fadeout();
  int suspend_hard();
  int suspend_soft();
  int unsuspend_hard();
  int unsuspend_soft();
  int is_finished() const;
  // 1 from a start until the mixer lets go of the playout (it finished, or the output
  // was flushed); a playout the mixer let go of is never heard again until restarted.
  int is_suspended() const { return suspended.load(std::memory_order_acquire); }
  int is_mixing() const { return running.load(std::memory_order_acquire); }
  // The owner lets go: stops the playout and drops the owner's reference.
  void abandon();
  void start_thread();

  void release() override;
  int produce(int16_t *left, int16_t *right) override;
  // Stopped or abandoned, or played to its end and not suspended: produce's answer 0.
  int is_spent() const override;

  int32_t references() const { return reference_count.load(std::memory_order_acquire); }
  const char *file() const { return file_name; }
  int32_t opens() const { return open_count.load(std::memory_order_acquire); }
  int32_t current_gain() const { return gain.load(std::memory_order_relaxed); }
  int32_t ring_frames() const;

  std::atomic<int32_t> loop{0};

 private:
  ~krel_file_playout_object() override;

  static void *decoder_main(void *data);
  // One second of decoding into the ring, and the loop's reopen at the file's end.
  void decoder_step();
  // Whether the decoder thread is to end; ends it (dropping its reference) if so.
  bool decoder_should_exit();
  void request_decoder_stop();
  void fill(int32_t limit_samples);
  // Under the decoder lock.
  int open_stream(krel_string_buffer *error_text);
  int32_t frame_gain();
  // Stops at once whether the mixer plays it or not: finished, its decoder asked to end.
  void finish_stopped();
  // The bottom of a fade-out: a suspend's fade suspends the playout, a stop's finishes
  // it. Takes no lock (the audio thread's mix pass ends fades here too).
  void end_fadeout();
  void drop_reference();

  pthread_mutex_t state_lock;
  int decoder_running = 0;
  int decoder_stop_requested = 0;

  std::atomic<int32_t> reference_count{1};

  std::atomic<int32_t> fadein_active{0};
  std::atomic<int32_t> fadein_step{0};
  std::atomic<int32_t> fadeout_active{0};
  std::atomic<int32_t> fadeout_step{0};
  std::atomic<int32_t> gain{0};

  int16_t *ring;
  int32_t ring_size;  // samples
  std::atomic<int32_t> read_index{0};
  std::atomic<int32_t> write_index{0};

  std::atomic<int32_t> suspended{0};
  std::atomic<int32_t> suspend_after_fadeout{0};
  std::atomic<int32_t> running{0};
  std::atomic<int32_t> finished{0};
  std::atomic<int32_t> restart_pending{0};

  char *file_name = nullptr;
  pthread_mutex_t decoder_lock;
  std::atomic<krel_oggdec_stream *> stream{nullptr};
  std::atomic<int32_t> open_count{0};
};

// The gain table: 128 amplitudes from 0 to 32767, indexed by gain >> 23.
extern const int16_t krel_file_playout_gain_table[128];
constexpr int32_t krel_file_playout_full_gain = 0x3FFFFFFF;
