#include "audio/portaudio_driver.h"

#include <atomic>
#include <cstdio>

#include "audio/audio_driver.h"
#include "audio/audio_object.h"
#include "audio/audio_output.h"
#include "audio/sound_library_messages.h"
#include "runtime/leak_check.h"
#include "runtime/report.h"
#include "runtime/string_buffer.h"

namespace {

// The sound libraries load their plug-ins in these calls (ALSA's, for a card or a sound
// server) and unload some of them again; a block a plug-in's constructor allocated and
// never gave back is then named by no module, beyond any suppression's reach. The leak
// check of a sanitizer build leaves these calls' blocks alone (runtime/leak_check.h).
PaError initialize_library() {
  const krel_leak_check_ignored plug_ins;
  return Pa_Initialize();
}

PaError open_library_stream(PaStream **stream, const PaStreamParameters *input, const PaStreamParameters *output,
                            double sample_rate, unsigned long frames_per_buffer, PaStreamFlags flags,
                            PaStreamCallback *callback, void *user_data) {
  const krel_leak_check_ignored plug_ins;
  return Pa_OpenStream(stream, input, output, sample_rate, frames_per_buffer, flags, callback, user_data);
}

PaError start_library_stream(PaStream *stream) {
  const krel_leak_check_ignored plug_ins;
  return Pa_StartStream(stream);
}

constexpr krel_portaudio_calls library_calls = {
    initialize_library, Pa_Terminate,        Pa_GetDefaultOutputDevice,
    Pa_GetDeviceInfo,   open_library_stream, start_library_stream,
    Pa_StopStream,      Pa_CloseStream,      Pa_GetErrorText,
    Pa_IsStreamActive,
};
std::atomic<const krel_portaudio_calls *> calls_in_use{&library_calls};

const krel_portaudio_calls &pa() {
  return *calls_in_use.load(std::memory_order_acquire);
}

// Touched by one start or stop at a time: the driver runs each on a thread of its own,
// and begins none while another has not finished (audio_driver.h).
PaStream *stream = nullptr;

// Code 0 is a warning (a missing device), anything else an error with PortAudio's
// own text. Within a start, the driver's reports are the start's lines, as the
// libraries' are (sound_library_messages.h).
void report_failure(const char *function, const char *text, PaError code) {
  krel_string_buffer line;
  if (code != 0) {
    const char *reason = pa().error_text(code);
    char number[16];
    snprintf(number, sizeof number, "%d", (int)code);
    line.append("Error in ");
    line.append(function);
    line.append("(), '");
    line.append(text);
    line.append("' - err code ");
    line.append(number);
    line.append(" '");
    line.append(reason ? reason : "(null)");
    line.append("'.");
    krel_audio_library_start_report(line.text(), krel_log_sanity, krel_fac_client_audio_playout);
  } else {
    line.append("Warning in ");
    line.append(function);
    line.append("() - ");
    line.append(text);
    line.append(".");
    krel_audio_library_start_report(line.text(), krel_log_softfail, krel_fac_client_audio_playout);
  }
}

void report_info(const char *text) {
  krel_audio_library_start_report(text, krel_log_info, krel_fac_client_audio_playout);
}

// Closes the stream (if any) and ends the library's initialisation; the handle is
// gone afterwards whatever the calls answer.
void close_and_terminate(const char *function) {
  if (stream) {
    PaError error = pa().close_stream(stream);
    if (error != paNoError) report_failure(function, "unable to close stream", error);
    stream = nullptr;
  }
  pa().terminate();
}

int fail_start(const char *text, PaError code) {
  report_failure("krel_portaudio_driver_start", text, code);
  close_and_terminate("krel_portaudio_driver_start");
  return 0;
}

class portaudio_end final : public krel_audio_output_end {
 public:
  int start() override { return krel_portaudio_driver_start(); }
  void stop() override { krel_portaudio_driver_stop(); }
  int has_ended() override { return krel_portaudio_driver_stream_ended(); }
};

portaudio_end the_end;

// The start proper; what the sound libraries say meanwhile belongs to it.
int initialize_and_start() {
  PaError error = pa().initialize();
  if (error != paNoError) {
    // Nothing to terminate: the initialisation did not happen.
    report_failure("krel_portaudio_driver_start", "unable to initialize", error);
    return 0;
  }
  PaDeviceIndex device = pa().default_output_device();
  if (device == paNoDevice || device < 0) return fail_start("no device available", 0);
  char line[160];
  snprintf(line, sizeof line, "krel_portaudio_driver_start() - got audio device index %d.", (int)device);
  report_info(line);
  const PaDeviceInfo *info = pa().device_info(device);
  if (!info) return fail_start("bad device index", 0);

  PaStreamParameters output = {};
  output.device = device;
  output.channelCount = 2;
  output.sampleFormat = paInt16;
  output.suggestedLatency = info->defaultLowOutputLatency;
  output.hostApiSpecificStreamInfo = nullptr;
  snprintf(line, sizeof line, "Requested output latency = %.4f seconds, %d frames per buffer.", output.suggestedLatency,
           krel_audio_frames_per_buffer);
  report_info(line);

  PaStream *opened = nullptr;
  error = pa().open_stream(&opened, nullptr, &output, (double)krel_audio_frames_per_second,
                           krel_audio_frames_per_buffer, paClipOff | paDitherOff, krel_audio_mixer_callback, nullptr);
  if (error != paNoError) return fail_start("unable to open stream", error);
  stream = opened;
  error = pa().start_stream(stream);
  if (error != paNoError) return fail_start("unable to start stream", error);
  return 1;
}

}  // namespace

int krel_portaudio_driver_start() {
  krel_audio_library_start_begins();
  const int started = initialize_and_start();
  krel_audio_library_start_ends(started);
  return started;
}

void krel_portaudio_driver_stop() {
  if (!stream) return;
  PaError error = pa().stop_stream(stream);
  if (error != paNoError) report_failure("krel_portaudio_driver_stop", "unable to stop stream", error);
  close_and_terminate("krel_portaudio_driver_stop");
}

int krel_portaudio_driver_has_stream() {
  return stream != nullptr;
}

int krel_portaudio_driver_stream_ended() {
  // 1 active, 0 not, below 0 a stream PortAudio no longer knows: ended either way.
  return stream != nullptr && pa().is_stream_active(stream) <= 0;
}

krel_audio_output_end *krel_portaudio_output_end() {
  return &the_end;
}

const krel_portaudio_calls *krel_portaudio_set_calls(const krel_portaudio_calls *calls) {
  return calls_in_use.exchange(calls ? calls : &library_calls);
}
