#pragma once
// The PortAudio end of the output seam: one output stream on the default device.
// Every successful Pa_Initialize is paired with exactly one Pa_Terminate, by the
// failure path of the start or by the stop, and every opened stream is closed
// explicitly before the library is terminated, so no handle outlives its stream.

#include <portaudio.h>

class krel_audio_output_end;

// Opens and starts the stream -> 1, or reports the failure, leaves PortAudio
// terminated and answers 0.
int krel_portaudio_driver_start();
// Stops and closes the stream and terminates PortAudio; failures are reported and the
// handle is forgotten all the same. Does nothing when no stream is held.
void krel_portaudio_driver_stop();
int krel_portaudio_driver_has_stream();
// Whether the stream that the start opened is no longer active: PortAudio ended it
// because its device failed (the sound server died, or the sink it played on went
// away). A stream that waits on a sound server that hangs stays active. 0 without a
// stream. Does not block.
int krel_portaudio_driver_stream_ended();
krel_audio_output_end *krel_portaudio_output_end();

// The PortAudio calls the driver makes, replaceable so that tests can make each one
// fail. Null restores the library's own; answers the previous table.
struct krel_portaudio_calls {
  PaError (*initialize)();
  PaError (*terminate)();
  PaDeviceIndex (*default_output_device)();
  const PaDeviceInfo *(*device_info)(PaDeviceIndex device);
  PaError (*open_stream)(PaStream **stream, const PaStreamParameters *input, const PaStreamParameters *output,
                         double sample_rate, unsigned long frames_per_buffer, PaStreamFlags flags,
                         PaStreamCallback *callback, void *user_data);
  PaError (*start_stream)(PaStream *stream);
  PaError (*stop_stream)(PaStream *stream);
  PaError (*close_stream)(PaStream *stream);
  const char *(*error_text)(PaError error);
  PaError (*is_stream_active)(PaStream *stream);
};
const krel_portaudio_calls *krel_portaudio_set_calls(const krel_portaudio_calls *calls);
