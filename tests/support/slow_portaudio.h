#pragma once
// A stand-in for PortAudio whose start (its Pa_Initialize: the library's probe of the
// devices while the sound server is away) takes start_ms and, while held, until it is
// let go; whose stream ends on its own when told, as it does when its sound server dies;
// and whose opens fail while refuse_open is set. It counts the streams it opened and
// closed, and the starts, whatever thread makes them. Its first buffer is asked for at
// once, as a device does, so the start does not wait for it. Header only: the programs
// that use it link the audio library.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "audio/audio_driver.h"
#include "audio/portaudio_driver.h"

struct slow_portaudio {
  std::atomic<int> start_ms{0};
  // Held: the start goes on only once this is cleared (after its start_ms).
  std::atomic<bool> held{false};
  std::atomic<bool> ended{false};
  std::atomic<bool> refuse_open{false};
  std::atomic<int> opens{0};
  std::atomic<int> closes{0};
  std::atomic<int> starts{0};

  // Installs the stand-in (one at a time); the library's own calls come back with it.
  slow_portaudio() : previous(krel_portaudio_set_calls(&calls)) { current() = this; }
  ~slow_portaudio() {
    krel_portaudio_set_calls(previous);
    current() = nullptr;
  }
  slow_portaudio(const slow_portaudio &) = delete;
  slow_portaudio &operator=(const slow_portaudio &) = delete;

  static slow_portaudio *&current() {
    static slow_portaudio *installed = nullptr;
    return installed;
  }

  const krel_portaudio_calls *previous;

  static inline PaDeviceInfo device = {};
  static inline int stream = 0;
  static inline const krel_portaudio_calls calls = {
      []() -> PaError {
        slow_portaudio *self = current();
        std::this_thread::sleep_for(std::chrono::milliseconds(self->start_ms.load()));
        while (self->held.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return paNoError;
      },
      []() -> PaError { return paNoError; },
      []() -> PaDeviceIndex { return 0; },
      [](PaDeviceIndex) -> const PaDeviceInfo * { return &device; },
      [](PaStream **opened, const PaStreamParameters *, const PaStreamParameters *, double, unsigned long,
         PaStreamFlags, PaStreamCallback *, void *) -> PaError {
        if (current()->refuse_open.load()) return paInternalError;
        current()->opens++;
        *opened = &stream;
        return paNoError;
      },
      [](PaStream *) -> PaError {
        std::vector<int16_t> first(4410 * 2);
        krel_audio_mixer_callback(nullptr, first.data(), 4410, nullptr, 0, nullptr);
        current()->ended = false;
        current()->starts++;
        return paNoError;
      },
      [](PaStream *) -> PaError { return paNoError; },
      [](PaStream *) -> PaError {
        current()->closes++;
        return paNoError;
      },
      [](PaError) -> const char * { return "stand-in"; },
      [](PaStream *) -> PaError { return current()->ended.load() ? 0 : 1; },
  };
};

// The loudest sample of the output's next buffer, as the end's callback fills it.
inline int loudest_of_next_buffer() {
  std::vector<int16_t> buffer(4410 * 2);
  krel_audio_mixer_callback(nullptr, buffer.data(), 4410, nullptr, 0, nullptr);
  int loudest = 0;
  for (int16_t sample : buffer) loudest = std::max(loudest, sample < 0 ? -(int)sample : (int)sample);
  return loudest;
}
