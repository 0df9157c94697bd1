#pragma once
// Shared pieces of the sound engine's tests: a scripted source that counts its
// destructions, the mixer emptied around each test, and Ogg files made by sox and
// oggenc.

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_mixer.h"
#include "audio/audio_object.h"

// Produces (left, right) for frames calls, then reports finished. Destructions are
// counted, and so are those that ran on another thread than the one that built it.
class scripted_source final : public krel_audio_object {
 public:
  scripted_source(int16_t left, int16_t right, int frames)
      : left(left), right(right), frames(frames), owner(pthread_self()) {
    krel_audio_register_object(this);
  }
  ~scripted_source() override {
    destroyed.fetch_add(1);
    if (!pthread_equal(owner, pthread_self())) destroyed_elsewhere.fetch_add(1);
  }
  int produce(int16_t *l, int16_t *r) override {
    if (produced >= frames) return 0;
    produced++;
    *l = left;
    *r = right;
    return 1;
  }

  static std::atomic<int> destroyed;
  static std::atomic<int> destroyed_elsewhere;

  int16_t left;
  int16_t right;
  int frames;
  int produced = 0;
  pthread_t owner;
};

// A source whose first produce waits, inside its mix pass, until the gate opens (an
// end's thread held in the middle of a pass); from then on it plays a steady value.
// It counts its destructions, and those that came while a produce ran: a release
// under a mix pass.
class gated_source final : public krel_audio_object {
 public:
  gated_source() { krel_audio_register_object(this); }
  ~gated_source() override {
    destroyed.fetch_add(1);
    if (producing.load() > 0) destroyed_inside_a_pass.fetch_add(1);
  }
  int produce(int16_t *l, int16_t *r) override;

  // Resets the counts and closes the gate.
  static void reset();
  static std::atomic<bool> gate_open;
  // A produce has begun waiting at the gate.
  static std::atomic<bool> entered;
  static std::atomic<int> producing;
  static std::atomic<int> destroyed;
  static std::atomic<int> destroyed_inside_a_pass;
};

// Runs one mix pass of frames frames and answers the samples.
std::vector<int16_t> mix_frames(uint32_t frames);

// Writes a tone of seconds seconds with sox into an Ogg Vorbis file made by oggenc at
// the given rate and channel count; answers the path, "" when a tool failed.
std::string make_ogg(const std::string &directory, const std::string &name, int rate, int channels, double seconds);
// What oggdec decodes from path: raw little-endian signed 16-bit samples.
std::vector<int16_t> oggdec_samples(const std::string &path);
std::vector<int16_t> read_samples(const std::string &path);
