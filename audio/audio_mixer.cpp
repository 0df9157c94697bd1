#include "audio/audio_mixer.h"

#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstring>

#include "audio/audio_object.h"

namespace {

std::atomic<krel_audio_object *> incoming{nullptr};
std::atomic<krel_audio_object *> reaper{nullptr};
// Held by a mix pass or by a flush; see the header for who waits.
std::atomic<int> mix_owned{0};
krel_audio_object *active = nullptr;
krel_audio_object *finished = nullptr;
std::atomic<int> mixer_active{0};

// Mix passes begun so far, a silent one included: the release step sees from it whether
// the output still takes sound.
std::atomic<uint32_t> passes{0};
// The count the release step saw last, and when (monotonic nanoseconds) it saw it
// change or the output start.
std::atomic<uint32_t> passes_seen{0};
std::atomic<int64_t> passes_changed_ns{0};
// An output calls for a buffer every 100 ms; one that has not called for five has
// stopped taking sound (a sound server that hangs holds its thread in a write).
constexpr int64_t no_sound_after_ns = 500 * 1000 * 1000;

int64_t monotonic_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Pushes the chain first..last onto a lock-free stack.
void push_chain(std::atomic<krel_audio_object *> &stack, krel_audio_object *first, krel_audio_object *last) {
  krel_audio_object *head = stack.load(std::memory_order_relaxed);
  do {
    last->next = head;
  } while (!stack.compare_exchange_weak(head, first, std::memory_order_release, std::memory_order_relaxed));
}

krel_audio_object *take_all(std::atomic<krel_audio_object *> &stack) {
  return stack.exchange(nullptr, std::memory_order_acquire);
}

bool try_own_mix() {
  int expected = 0;
  return mix_owned.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed);
}

void own_mix_waiting() {
  while (!try_own_mix()) sched_yield();
}

void give_up_mix() {
  mix_owned.store(0, std::memory_order_release);
}

void release_list(krel_audio_object *list) {
  while (list) {
    krel_audio_object *object = list;
    list = list->next;
    object->next = nullptr;
    object->release();
  }
}

// Puts what registered since the last pass in front of the active list, oldest first.
// With the mix ownership.
void take_incoming() {
  krel_audio_object *taken = take_all(incoming);
  if (!taken) return;
  // Newest first as taken; reversed, the oldest registration is mixed first.
  krel_audio_object *ordered = nullptr;
  krel_audio_object *last = taken;
  while (taken) {
    krel_audio_object *object = taken;
    taken = taken->next;
    object->next = ordered;
    ordered = object;
  }
  last->next = active;
  active = ordered;
}

bool output_takes_no_sound() {
  const uint32_t count = passes.load(std::memory_order_acquire);
  const int64_t now = monotonic_ns();
  if (passes_seen.exchange(count, std::memory_order_acq_rel) != count) {
    passes_changed_ns.store(now, std::memory_order_release);
    return false;
  }
  return now - passes_changed_ns.load(std::memory_order_acquire) >= no_sound_after_ns;
}

// While no pass runs, what finished is never found so, and would hold its files and
// buffers for as long as the output takes no sound, however often the server replaces
// it: the release step lets go of it as a pass would. The rest waits to be heard. A pass
// that has begun after all keeps the ownership, and finds them itself.
void release_spent() {
  if (!try_own_mix()) return;
  take_incoming();
  krel_audio_object *spent = nullptr;
  krel_audio_object **link = &active;
  while (krel_audio_object *object = *link) {
    if (object->is_spent()) {
      *link = object->next;
      object->next = spent;
      spent = object;
    } else {
      link = &object->next;
    }
  }
  give_up_mix();
  release_list(spent);
}

void release_everything() {
  own_mix_waiting();
  krel_audio_object *was_active = active;
  krel_audio_object *was_finished = finished;
  active = nullptr;
  finished = nullptr;
  give_up_mix();
  release_list(was_active);
  release_list(was_finished);
  release_list(take_all(incoming));
  release_list(take_all(reaper));
}

int32_t saturate(int64_t sum) {
  if (sum > INT32_MAX) return INT32_MAX;
  if (sum < -INT32_MAX) return -INT32_MAX;
  return (int32_t)sum;
}

// Frames summed per object in one go: each object is asked for a run of frames in a
// row, which keeps its code and data hot, instead of every object once per frame. The
// sources are independent, so the sums are the same either way.
constexpr uint32_t chunk_frames = 512;

void mix_chunk(int16_t *output, uint32_t count) {
  int64_t sums[2 * chunk_frames] = {};
  krel_audio_object **link = &active;
  while (krel_audio_object *object = *link) {
    uint32_t i = 0;
    for (; i < count; i++) {
      int16_t l = 0;
      int16_t r = 0;
      if (!object->produce(&l, &r)) break;
      sums[2 * i] += l;
      sums[2 * i + 1] += r;
    }
    if (i < count) {
      *link = object->next;
      object->next = finished;
      finished = object;
    } else {
      link = &object->next;
    }
  }
  for (uint32_t i = 0; i < 2 * count; i++) output[i] = krel_audio_soft_clip(saturate(sums[i]));
}

}  // namespace

void krel_audio_register_object(krel_audio_object *object) {
  if (mixer_active.load(std::memory_order_acquire)) krel_audio_mixer_reap_objects();
  push_chain(incoming, object, object);
}

void krel_audio_mixer_reap_objects() {
  if (mixer_active.load(std::memory_order_acquire)) {
    if (output_takes_no_sound()) release_spent();
    release_list(take_all(reaper));
  } else {
    release_everything();
  }
}

void krel_audio_flush_and_enable() {
  mixer_active.store(0, std::memory_order_release);
  release_everything();
  // An output that starts is given its time for the first buffer.
  passes_changed_ns.store(monotonic_ns(), std::memory_order_release);
  mixer_active.store(1, std::memory_order_release);
}

void krel_audio_mixer_disable_and_flush() {
  mixer_active.store(0, std::memory_order_release);
  release_everything();
}

int krel_audio_mixer_is_active() {
  return mixer_active.load(std::memory_order_acquire);
}

void krel_audio_mix(int16_t *output, uint32_t frame_count) {
  passes.fetch_add(1, std::memory_order_release);
  if (!try_own_mix()) {
    // A flush runs on the main thread; this buffer is silence rather than a wait.
    memset(output, 0, (size_t)frame_count * 4);
    return;
  }
  take_incoming();
  for (uint32_t done = 0; done < frame_count; done += chunk_frames) {
    uint32_t count = frame_count - done < chunk_frames ? frame_count - done : chunk_frames;
    mix_chunk(output + 2 * (size_t)done, count);
  }
  if (finished) {
    krel_audio_object *last = finished;
    while (last->next) last = last->next;
    push_chain(reaper, finished, last);
    finished = nullptr;
  }
  give_up_mix();
}

void krel_audio_mix_frame(int16_t *left, int16_t *right) {
  // 64-bit sums: the number of objects is not bounded by anything the mixer controls.
  int64_t left_sum = 0;
  int64_t right_sum = 0;
  krel_audio_object **link = &active;
  while (krel_audio_object *object = *link) {
    int16_t l = 0;
    int16_t r = 0;
    if (object->produce(&l, &r)) {
      left_sum += l;
      right_sum += r;
      link = &object->next;
    } else {
      *link = object->next;
      object->next = finished;
      finished = object;
    }
  }
  *left = krel_audio_soft_clip(saturate(left_sum));
  *right = krel_audio_soft_clip(saturate(right_sum));
}

int16_t krel_audio_soft_clip(int32_t sum) {
  // Each row: segments start at `from`, output (m >> shift) + offset.
  struct segment {
    int32_t from;
    int shift;
    int32_t offset;
  };
  static constexpr segment curve[] = {
      {0x20000, 5, 0x6000}, {0x10000, 4, 0x5000}, {0x8000, 3, 0x4000}, {0x4000, 2, 0x3000}, {0, 0, 0}};
  int64_t m = sum < 0 ? -(int64_t)sum : sum;
  int32_t out = 0x7FFF;
  if (m <= 0x3FFFF) {
    for (const segment &s : curve) {
      if (m >= s.from) {
        out = (int32_t)(m >> s.shift) + s.offset;
        break;
      }
    }
  }
  return (int16_t)(sum < 0 ? -out : out);
}
