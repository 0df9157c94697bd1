#pragma once
// One source of sound for the mixer (audio_mixer.h): it produces one stereo frame of
// 16-bit samples at a time, at the mixer's fixed 44100 frames per second, and says
// when it has nothing more to give. Every concrete object registers itself with the
// mixer as the last step of its constructor; from then on the mixer owns it, calls
// produce on the audio thread and release on the main thread once it is finished.

#include <cstdint>

class krel_audio_object {
 public:
  krel_audio_object() = default;
  krel_audio_object(const krel_audio_object &) = delete;
  krel_audio_object &operator=(const krel_audio_object &) = delete;

  // The mixer lets go of the object (main thread). The plain object deletes itself;
  // shared objects drop the mixer's reference instead.
  virtual void release();
  virtual ~krel_audio_object() = default;
  // Writes one frame and answers non-zero, or answers 0 when the object is finished
  // (whatever it wrote is then ignored). Audio thread: no lock, no allocation.
  virtual int produce(int16_t *left, int16_t *right) = 0;
  // Whether produce would answer 0 at once: the mixer may then let go of the object
  // without a mix pass, as a pass would (while the output takes no sound). Asked on the
  // main thread while no mix pass runs. Plain objects answer 0: they have something to
  // play.
  virtual int is_spent() const { return 0; }

  // Link of whichever mixer list holds the object.
  krel_audio_object *next = nullptr;
};

// The mixer's rate; every object produces frames at it.
constexpr int krel_audio_frames_per_second = 44100;
