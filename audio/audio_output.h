#pragma once
// The output seam: the one path from the mixer to where the samples go. An end is
// started by start_portaudio (audio_driver.h) and from then on asks for one buffer of
// krel_audio_frames_per_buffer frames at a time (krel_audio_mixer_callback, or
// krel_audio_fill_buffer), interleaved stereo 16-bit at 44100 frames per second, on a
// thread of its own; it plays every buffer it was given, the last one too.
//   PortAudio (portaudio_driver.h): the sound card; the product's end.
//   file (file_output.h): a paced thread that writes the samples to a file, for tests
//     and machines without a sound card (VELLMORA_AUDIO_OUTPUT=file:PATH).
// Tests may also call the mixer directly (audio_mixer.h) with no end at all.

// The driver calls start and stop on a thread of its own, one call at a time, so that
// an end that waits on the world outside holds that thread and not the main one.
class krel_audio_output_end {
 public:
  virtual ~krel_audio_output_end() = default;
  // 1 when the end runs and calls back, 0 when it could not start (reported; nothing
  // is left open).
  virtual int start() = 0;
  // Stops the callbacks and closes whatever start opened; no callback runs after it
  // returns. Reports its own failures.
  virtual void stop() = 0;
  // 1 when the end has stopped calling back on its own: its sound server went away (a
  // crash, a restart) or the device it played on is gone, and only a new start brings
  // the sound back. An end that merely waits on a sound server that hangs has not ended:
  // it takes sound again when the server answers. Asked on the main thread, between a
  // start and a stop that finished; it does not block.
  virtual int has_ended() { return 0; }
};

constexpr int krel_audio_frames_per_buffer = 4410;
