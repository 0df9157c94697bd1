#include "audio/audio_driver.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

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

// A stop handed to a thread of its own, so that the program's end can stop waiting for
// it. Shared by the waiter and the thread: whichever lets go last frees it.
struct output_stop {
  krel_audio_output_end *end = nullptr;
  bool owned = false;
  std::mutex mutex;
  std::condition_variable condition;
  bool done = false;
};

void *run_output_stop(void *data) {
  auto *held = static_cast<std::shared_ptr<output_stop> *>(data);
  std::shared_ptr<output_stop> stop = *held;
  delete held;
  stop->end->stop();
  if (stop->owned) delete stop->end;
  {
    std::lock_guard<std::mutex> lock(stop->mutex);
    stop->done = true;
  }
  stop->condition.notify_all();
  return nullptr;
}

// Set once an end did not stop in time; main thread only.
bool output_stuck = false;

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
  if (output_stuck) {
    report("Error in start_portaudio(), the last output has not finished its stop.", krel_log_sanity);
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
  if (output_stuck) return;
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

int stop_portaudio_within(int32_t bound_ms) {
  if (output_stuck) return 0;
  output_enabled.store(0, std::memory_order_release);
  if (current_end) {
    auto stop = std::make_shared<output_stop>();
    stop->end = current_end;
    stop->owned = current_end_owned;
    current_end = nullptr;
    current_end_owned = false;
    const auto began = std::chrono::steady_clock::now();
    auto *held = new std::shared_ptr<output_stop>(stop);
    bool stopped = false;
    if (krel_thread_create("krel_audio_output_stop", run_output_stop, held)) {
      std::unique_lock<std::mutex> lock(stop->mutex);
      stopped = stop->condition.wait_for(lock, std::chrono::milliseconds(bound_ms), [&] { return stop->done; });
    } else {
      delete held;
    }
    const long long waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
    char line[200];
    if (!stopped) {
      // The end's thread may still be inside the mixer: nothing is released under it.
      output_stuck = true;
      snprintf(line, sizeof line,
               "Warning in stop_portaudio_within() - the sound output did not stop within %d ms; left to the "
               "process's end.",
               (int)bound_ms);
      report(line, krel_log_softfail);
      return 0;
    }
    snprintf(line, sizeof line, "stop_portaudio_within() - the sound output stopped in %lld ms.", waited);
    report(line, krel_log_info);
  } else {
    report("stop_portaudio_within() - no sound output to stop.", krel_log_info);
  }
  krel_audio_mixer_disable_and_flush();
  return 1;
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
