#include "audio/audio_driver.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "audio/audio_mixer.h"
#include "audio/audio_output.h"
#include "audio/file_output.h"
#include "audio/portaudio_driver.h"
#include "runtime/report.h"
#include "runtime/thread.h"

namespace {

// Written by the main thread, read by the output end's thread on every callback.
std::atomic<int> output_enabled{0};
std::atomic<int> starting{0};
// The running end; main thread only.
krel_audio_output_end *current_end = nullptr;
bool current_end_owned = false;

void report(const char *text, uint32_t level) {
  notify_hook(text, level, krel_fac_client_audio_playout);
}

// The end VELLMORA_AUDIO_OUTPUT names, or null (reported) for a value it cannot use.
krel_audio_output_end *choose_end(bool *owned) {
  const char *choice = getenv("VELLMORA_AUDIO_OUTPUT");
  *owned = false;
  if (!choice || !*choice) return krel_portaudio_output_end();
  if (strncmp(choice, "file:", 5) == 0 && choice[5]) {
    *owned = true;
    return krel_audio_file_output_create(choice + 5);
  }
  report("Error in start_portaudio(), VELLMORA_AUDIO_OUTPUT is neither empty nor file:PATH.", krel_log_sanity);
  return nullptr;
}

void forget_end() {
  if (current_end_owned) delete current_end;
  current_end = nullptr;
  current_end_owned = false;
}

// A device may take a while to call for its first buffer; after a second the start
// counts as done anyway.
void wait_for_first_callback() {
  for (int i = 0; i < 10 && starting.load(std::memory_order_acquire); i++) krel_sleep_ms(100);
  int expected = 1;
  if (starting.compare_exchange_strong(expected, 0)) {
    report("Error in start_portaudio(), interrupt handler did not start?  Continuing anyway.", krel_log_sanity);
  }
}

}  // namespace

int start_portaudio() {
  if (output_enabled.load(std::memory_order_acquire)) {
    report("Error in start_portaudio(), audio already enabled.", krel_log_sanity);
    return 0;
  }
  krel_audio_flush_and_enable();
  current_end = choose_end(&current_end_owned);
  int started = 0;
  if (current_end) {
    output_enabled.store(1, std::memory_order_release);
    starting.store(1, std::memory_order_release);
    started = current_end->start();
    if (started) wait_for_first_callback();
  }
  if (!started) {
    output_enabled.store(0, std::memory_order_release);
    starting.store(0, std::memory_order_release);
    forget_end();
    krel_audio_mixer_disable_and_flush();
  }
  return started;
}

void stop_portaudio() {
  if (!output_enabled.load(std::memory_order_acquire)) {
    report("stop_portaudio() called, but audio not enabled.  Retrying stop.", krel_log_info);
  }
  output_enabled.store(0, std::memory_order_release);
  if (current_end) {
    current_end->stop();
    forget_end();
  }
  krel_audio_mixer_disable_and_flush();
}

int portaudio_is_enabled() {
  return output_enabled.load(std::memory_order_acquire);
}

void krel_audio_flush_after_disconnect() {
  if (output_enabled.load(std::memory_order_acquire)) {
    krel_audio_flush_and_enable();
  } else {
    krel_audio_mixer_disable_and_flush();
  }
}

int krel_audio_mixer_callback(const void *, void *output, unsigned long frame_count, const PaStreamCallbackTimeInfo *,
                              PaStreamCallbackFlags, void *) {
  if (!output_enabled.load(std::memory_order_acquire)) return paComplete;
  if (starting.load(std::memory_order_acquire)) {
    memset(output, 0, (size_t)frame_count * 4);
    starting.store(0, std::memory_order_release);
    return paContinue;
  }
  krel_audio_mix(static_cast<int16_t *>(output), (uint32_t)frame_count);
  return output_enabled.load(std::memory_order_acquire) ? paContinue : paComplete;
}
