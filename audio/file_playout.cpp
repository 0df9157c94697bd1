/*
 * Plays a music file by passing decoded samples from a decoder thread to the audio thread through
 * a ring. The control methods mostly set atomic flags, steps and the gain, which produce acts on
 * at a later frame and the decoder thread at its next check. A fresh start fills the ring, starts
 * the decoder and registers with the mixer, in that order. A start while the mixer still holds the
 * object only sets restart_pending, and release then carries it out.
 */
#include "audio/file_playout.h"

#include <cstdio>
#include <new>

#include "audio/audio_mixer.h"
#include "audio/oggdec_stream.h"
#include "runtime/report.h"
#include "runtime/string_buffer.h"
#include "runtime/thread.h"

// Indexed by the top bits of a 30-bit gain: full gain 0x3FFFFFFF >> 23 is 127. The curve is far
// from linear, so halfway up a ramp, at entry 64, the factor is only 734 of 32767.
const int16_t krel_file_playout_gain_table[128] = {
    0,     1,     2,     3,     4,     6,     7,     8,     10,    12,    13,    15,    17,    19,    21,    24,
    26,    29,    31,    34,    37,    41,    44,    48,    52,    56,    61,    65,    71,    76,    82,    88,
    94,    101,   108,   116,   124,   133,   142,   152,   162,   173,   185,   197,   210,   224,   239,   255,
    271,   289,   308,   328,   349,   372,   396,   421,   448,   477,   508,   540,   574,   611,   650,   691,
    734,   781,   830,   882,   938,   997,   1059,  1126,  1196,  1271,  1351,  1435,  1525,  1620,  1721,  1829,
    1943,  2064,  2192,  2329,  2473,  2627,  2790,  2964,  3148,  3344,  3551,  3771,  4005,  4254,  4518,  4798,
    5095,  5411,  5746,  6102,  6480,  6882,  7308,  7761,  8241,  8751,  9293,  9868,  10479, 11127, 11815, 12546,
    13323, 14147, 15022, 15951, 16937, 17985, 19097, 20278, 21532, 22863, 24276, 25777, 27371, 29063, 30859, 32767,
};

namespace {

constexpr int32_t minimum_capacity = 16;
// One second of stereo samples: the prefill and each decoder step.
constexpr int32_t fill_limit = 2 * krel_audio_frames_per_second;
constexpr int32_t fadein_top = 0x3F7FFFFF;
// With the shift by 15 in produce this leaves a sample as it is; the table's top entry 32767 would
// turn 10000 into 9999.
constexpr int32_t unity = 32768;
constexpr int decoder_interval_ms = 250;

void report(const char *text, uint32_t level) {
  notify_hook(text, level, krel_fac_client_audio_playout);
}

class lock_guard {
 public:
  explicit lock_guard(pthread_mutex_t *mutex) : mutex(mutex) { pthread_mutex_lock(mutex); }
  ~lock_guard() { pthread_mutex_unlock(mutex); }
  lock_guard(const lock_guard &) = delete;
  lock_guard &operator=(const lock_guard &) = delete;

 private:
  pthread_mutex_t *mutex;
};

// The gain step of a ramp of t milliseconds, 0 for none. In 64 bits: t comes from the
// server's music messages.
int32_t ramp_step(int32_t t) {
  // Frames of the ramp times 1000. At 44100 frames per second 1 ms already gives 44100, so only a
  // t of 0 or less falls below 1000.
  int64_t n = (int64_t)t * krel_audio_frames_per_second;
  if (n < 1000) return 0;
  if (n < 2000) return 1 << 29;
  // The gain to add per frame so that the ramp's frames cover 2^30: 1000 ms is 44100 frames and
  // gives a step of 24347.
  return (int32_t)((1 << 30) / (n / 1000));
}

}  // namespace

krel_file_playout_object::krel_file_playout_object(int32_t capacity_frames) {
  if (capacity_frames < minimum_capacity) {
    char line[200];
    snprintf(line, sizeof line,
             "Error in krel_file_playout_object::krel_file_playout_object(), incoming buffer size of %d is too small.",
             (int)capacity_frames);
    report(line, krel_log_softfail);
    capacity_frames = minimum_capacity;
  }
  pthread_mutex_init(&state_lock, nullptr);
  pthread_mutex_init(&decoder_lock, nullptr);
  ring_size = 2 * capacity_frames;
  ring = new int16_t[ring_size]();
}

krel_file_playout_object::~krel_file_playout_object() {
  delete[] ring;
  krel_free_and_clear(&file_name);
  delete stream.load();
  // A lock still held here means a holder deleted the object from inside it.
  if (pthread_mutex_destroy(&decoder_lock) != 0 || pthread_mutex_destroy(&state_lock) != 0) {
    report("Error in krel_file_playout_object::~krel_file_playout_object(), a lock is still held.", krel_log_sanity);
  }
}

int krel_file_playout_object::open_stream(krel_string_buffer *error_text) {
  krel_oggdec_stream *s = stream.load(std::memory_order_acquire);
  if (!s) {
    s = new krel_oggdec_stream();
    // Kept until the destructor and reopened in place: is_finished loads this pointer without the
    // decoder lock, so it must not be freed in between.
    stream.store(s, std::memory_order_release);
  }
  if (!s->open(file_name, error_text)) return 0;
  open_count.fetch_add(1);
  return 1;
}

int krel_file_playout_object::set_file(const char *path, krel_string_buffer *error_text) {
  int opened;
  {
    lock_guard guard(&decoder_lock);
    krel_free_and_clear(&file_name);
    if (path) file_name = krel_strdup(path);
    opened = open_stream(error_text);
  }
  if (running.load()) {
    stop_playout_immediate();
    if (opened) start_playout_hard(error_text);
  }
  return opened;
}

void krel_file_playout_object::set_fadein_time(int32_t t) {
  if (t > 7200) {
    report("Error in krel_file_playout_object::set_fadein_time(), fade-in times exceeding two hours are not supported.",
           krel_log_sanity);
    return;
  }
  int32_t step = ramp_step(t);
  // A running fade-in with a step of 0 would never reach its top, so it is ended along with the
  // ramp.
  if (!step) fadein_active.store(0);
  fadein_step.store(step);
}

void krel_file_playout_object::set_fadeout_time(int32_t t) {
  if (t > 7200) {
    report(
        "Error in krel_file_playout_object::set_fadeout_time(), fade-out times exceeding two hours are not supported.",
        krel_log_sanity);
    return;
  }
  int32_t step = ramp_step(t);
  if (!step) {
    fadeout_active.store(0);
    suspend_after_fadeout.store(0);
  }
  fadeout_step.store(step);
}

int krel_file_playout_object::start_playout(krel_string_buffer *error_text, int hard) {
  bool instant = hard || fadein_step.load() <= 0;
  // Still registered with the mixer: going on would register it twice, so the playout is finished
  // here and started again by release.
  if (running.load()) {
    if (!finished.load()) stop_playout_immediate();
    fadeout_active.store(0);
    suspend_after_fadeout.store(0);
    if (instant) {
      fadein_active.store(0);
      gain.store(krel_file_playout_full_gain);
    }
    restart_pending.store(1);
    return 1;
  }
  {
    lock_guard guard(&decoder_lock);
    krel_oggdec_stream *s = stream.load();
    if (!s || !s->is_open() || s->end_of_stream()) {
      if (!file_name) {
        if (error_text) error_text->append("nothing to play out, no filename set");
        return 0;
      }
      if (!open_stream(error_text)) return 0;
    }
  }
  fadeout_active.store(0);
  suspend_after_fadeout.store(0);
  if (instant) {
    gain.store(krel_file_playout_full_gain);
    fadein_active.store(0);
  } else {
    gain.store(0);
    fadein_active.store(1);
  }
  // The mixer's reference, given back in release; taken before registering, since the release may
  // come at any time after that.
  reference_count.fetch_add(1);
  {
    lock_guard guard(&decoder_lock);
    fill(fill_limit);
  }
  // Must be cleared before start_thread, as decoder_should_exit takes a set finished flag as an
  // order to end.
  finished.store(0);
  restart_pending.store(0);
  start_thread();
  running.store(1);
  krel_audio_register_object(this);
  return 1;
}

void krel_file_playout_object::finish_stopped() {
  fadeout_active.store(0);
  gain.store(0);
  fadein_active.store(0);
  finished.store(1);
  restart_pending.store(0);
  request_decoder_stop();
}

// A stop of a playout the mixer is not playing (it let go of it: the output stopped, was
// lost or has not started yet) ends it all the same: the piece was stopped, and nothing
// may bring it back when the output runs again.
void krel_file_playout_object::stop_playout_immediate() {
  if (!running.load())
    report("Error in krel_file_playout_object::stop_playout_immediate(), playout not running.", krel_log_info);
  finish_stopped();
}

void krel_file_playout_object::stop_playout_fadeout() {
  // Ramps advance only in produce, so without a step or without the mixer the fade would never
  // end, and the stop is made at once.
  if (fadeout_step.load() <= 0) {
    stop_playout_immediate();
    return;
  }
  if (!running.load()) {
    report("Error in krel_file_playout_object::stop_playout_fadeout(), playout not running.", krel_log_info);
    finish_stopped();
    return;
  }
  fadein_active.store(0);
  restart_pending.store(0);
  suspend_after_fadeout.store(0);
  fadeout_active.store(1);
}

int krel_file_playout_object::suspend_hard() {
  if (suspended.load() || finished.load()) return 1;
  suspended.store(1);
  suspend_after_fadeout.store(0);
  fadein_active.store(0);
  fadeout_active.store(0);
  gain.store(0);
  return 1;
}

int krel_file_playout_object::suspend_soft() {
  if (suspended.load() || finished.load()) return 1;
  // A fade-out needs the mixer: one it let go of is suspended at once.
  if (fadeout_step.load() <= 0 || !running.load()) return suspend_hard();
  suspend_after_fadeout.store(1);
  fadein_active.store(0);
  fadeout_active.store(1);
  return 1;
}

int krel_file_playout_object::unsuspend_hard() {
  if (finished.load()) {
    suspended.store(0);
    return 1;
  }
  suspend_after_fadeout.store(0);
  fadeout_active.store(0);
  gain.store(krel_file_playout_full_gain);
  fadein_active.store(0);
  suspended.store(0);
  return 1;
}

int krel_file_playout_object::unsuspend_soft() {
  if (finished.load()) {
    suspended.store(0);
    return 1;
  }
  if (fadein_step.load() <= 0) return unsuspend_hard();
  suspend_after_fadeout.store(0);
  fadeout_active.store(0);
  // The gain is not reset: a fade-out cut short at table entry 64 rises again from there without a
  // jump, and a playout at full gain stays at full.
  fadein_active.store(1);
  suspended.store(0);
  return 1;
}

int krel_file_playout_object::is_finished() const {
  if (finished.load(std::memory_order_acquire) && !restart_pending.load(std::memory_order_acquire)) return 1;
  krel_oggdec_stream *s = stream.load(std::memory_order_acquire);
  return s && s->end_of_stream() &&
         read_index.load(std::memory_order_relaxed) == write_index.load(std::memory_order_acquire);
}

int krel_file_playout_object::is_spent() const {
  // Unlike is_finished, this ignores a pending restart: the mixer has to let go of the playout
  // before release can start it again.
  if (finished.load(std::memory_order_acquire)) return 1;
  return !suspended.load(std::memory_order_acquire) && is_finished();
}

int32_t krel_file_playout_object::ring_frames() const {
  int32_t used = write_index.load() - read_index.load();
  // The write index has wrapped: in a ring of 32, write 4 and read 28 give -24 + 32 = 8 samples,
  // or 4 frames.
  if (used < 0) used += ring_size;
  return used / 2;
}

// Clearing restart_pending keeps release from reviving a piece without an owner. The object lasts
// until the mixer and the decoder thread have dropped their references too.
void krel_file_playout_object::abandon() {
  finished.store(1);
  restart_pending.store(0);
  suspended.store(0);
  request_decoder_stop();
  drop_reference();
}

void krel_file_playout_object::start_thread() {
  bool failed = false;
  {
    lock_guard guard(&state_lock);
    // Withdraws a stop the decoder thread has not acted on yet, so that thread is kept instead of
    // a second one being made.
    decoder_stop_requested = 0;
    if (!decoder_running) {
      reference_count.fetch_add(1);
      if (krel_thread_create("krel_file_playout_object decoder", decoder_main, this)) {
        decoder_running = 1;
      } else {
        failed = true;
      }
    }
  }
  if (failed) {
    report("Error in krel_file_playout_object::start_thread(), unable to start decoder thread.", krel_log_softfail);
    // The reference was taken for a thread that never ran; this is never the last.
    drop_reference();
  }
}

void krel_file_playout_object::request_decoder_stop() {
  lock_guard guard(&state_lock);
  if (decoder_running) decoder_stop_requested = 1;
}

void *krel_file_playout_object::decoder_main(void *data) {
  krel_file_playout_object *self = static_cast<krel_file_playout_object *>(data);
  for (;;) {
    // A pending restart keeps the thread alive. Once decoder_should_exit has returned true, the
    // object may be deleted and self must not be touched.
    if (!self->restart_pending.load() && self->decoder_should_exit()) return nullptr;
    self->decoder_step();
    krel_sleep_ms(decoder_interval_ms);
  }
}

bool krel_file_playout_object::decoder_should_exit() {
  {
    lock_guard guard(&state_lock);
    // A fade-out that ends on the audio thread only marks the playout finished (that
    // thread takes no lock); the decoder takes it as its stop request.
    bool faded_out = finished.load() && !restart_pending.load();
    if (!decoder_stop_requested && !faded_out) return false;
    // Cleared under the same lock as the test, so start_thread either withdraws the stop in time
    // or finds no thread and makes a new one.
    decoder_running = 0;
  }
  // The lock is given back first: this drop may delete the object and its lock.
  drop_reference();
  return true;
}

void krel_file_playout_object::decoder_step() {
  bool stop = false;
  {
    lock_guard guard(&decoder_lock);
    fill(fill_limit);
    krel_oggdec_stream *s = stream.load();
    if (s && s->end_of_stream()) {
      if (loop.load()) {
        krel_string_buffer scratch;
        // The reopened file is first read at the next step, so the samples in the ring must bridge
        // the sleep.
        if (!open_stream(&scratch)) stop = true;
      } else {
        stop = true;
      }
    }
  }
  if (stop) request_decoder_stop();
}

// Writes at most limit samples and keeps one frame free, because equal indices mean an empty ring.
// Callers hold the decoder lock, which makes them the single writer.
void krel_file_playout_object::fill(int32_t limit) {
  krel_oggdec_stream *s = stream.load();
  if (!s) return;
  int32_t write = write_index.load(std::memory_order_relaxed);
  int32_t read = read_index.load(std::memory_order_acquire);
  if (write < read) {
    int32_t n = read - write - 2;
    if (n > limit) n = limit;
    if (n > 0) write += s->read_stereo(ring + write, n);
  } else {
    int32_t tail = ring_size - write;
    // The free space runs past the ring's end: with 32 samples, write 20 and read 6, n is 12 + 6 -
    // 2 = 16, read as 12 up to the end and 4 from the start.
    int32_t n = tail + read - 2;
    if (n > limit) n = limit;
    if (n > 0) {
      int32_t first = n < tail ? n : tail;
      int32_t got = s->read_stereo(ring + write, first);
      write += got;
      if (write >= ring_size) {
        write = 0;
        if (n - first >= 2) {
          // Published before the second read, so that produce can already take the
          // samples up to the end of the ring.
          write_index.store(0, std::memory_order_release);
          write = s->read_stereo(ring, n - first);
        }
      }
    }
  }
  // Release order makes the samples visible to produce before the index that covers them.
  write_index.store(write, std::memory_order_release);
}

int32_t krel_file_playout_object::frame_gain() {
  if (fadein_active.load(std::memory_order_relaxed)) {
    int32_t g = gain.load(std::memory_order_relaxed) + fadein_step.load(std::memory_order_relaxed);
    // With a 1000 ms ramp's step of 24347 from gain 0, the 43758th frame passes the top, a little
    // before one second.
    if (g > fadein_top) {
      // The stored gain must be full too, since a later fade-out counts down from it.
      gain.store(krel_file_playout_full_gain, std::memory_order_relaxed);
      fadein_active.store(0, std::memory_order_relaxed);
      return unity;
    }
    gain.store(g, std::memory_order_relaxed);
    return krel_file_playout_gain_table[g >> 23];
  }
  if (fadeout_active.load(std::memory_order_relaxed)) {
    int32_t g = gain.load(std::memory_order_relaxed) - fadeout_step.load(std::memory_order_relaxed);
    // Also catches a gain that fell below 0, so the table index is never negative.
    if ((g >> 23) > 0) {
      gain.store(g, std::memory_order_relaxed);
      return krel_file_playout_gain_table[g >> 23];
    }
    end_fadeout();
    return 0;
  }
  return unity;
}

void krel_file_playout_object::end_fadeout() {
  fadeout_active.store(0);
  gain.store(0);
  if (suspend_after_fadeout.load()) {
    suspended.store(1);
    suspend_after_fadeout.store(0);
  } else {
    suspended.store(0);
    finished.store(1);
    restart_pending.store(0);
    // No stop request here: it takes the state lock, and the audio thread takes none.
    // The decoder thread ends on the finished flag at its next check.
  }
}

int krel_file_playout_object::produce(int16_t *left, int16_t *right) {
  if (finished.load(std::memory_order_acquire)) return 0;
  if (suspended.load(std::memory_order_acquire)) {
    *left = *right = 0;
    // Silence with an answer of 1 keeps the playout going, and the read index stays, so a resume
    // continues at the same frame.
    return 1;
  }
  if (is_finished()) return 0;
  int32_t factor = frame_gain();
  int32_t read = read_index.load(std::memory_order_relaxed);
  if (read == write_index.load(std::memory_order_acquire)) {
    *left = *right = 0;
    return 1;
  }
  *left = (int16_t)((ring[read] * factor) >> 15);
  *right = (int16_t)((ring[read + 1] * factor) >> 15);
  read += 2;
  if (read >= ring_size) read = 0;
  read_index.store(read, std::memory_order_release);
  return 1;
}

void krel_file_playout_object::release() {
  // Cleared first: start_playout below would otherwise see a running playout and merely book
  // another restart.
  running.store(0);
  // Let go of in the middle of a fade-out (the output stopped, or was flushed before it
  // ran): the fade's end comes now, as the mix pass would have made it, so that a stopped
  // piece stays stopped and a suspended one suspended when the output runs again.
  if (fadeout_active.load()) end_fadeout();
  if (restart_pending.load()) {
    restart_pending.store(0);
    krel_string_buffer scratch;
    start_playout(&scratch, 1);
  }
  // Comes after the restart, which took a reference of its own, so the count cannot reach 0 in
  // between.
  drop_reference();
}

void krel_file_playout_object::drop_reference() {
  if (reference_count.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}
