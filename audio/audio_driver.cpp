#include "audio/audio_driver.h"

#include <algorithm>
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
#include "runtime/orderly_exit.h"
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

// One start or stop of an end, run on a thread of its own so that the main thread can
// stop waiting for it. Shared by the waiter and the thread: whichever lets go last
// frees it. Who owns the end afterwards: the main thread when it had the answer in time
// (it keeps a started end, frees a failed or stopped one); the thread when the main
// thread left (it stops a start that came late, then frees the end).
struct output_call {
  enum kind_type { start_call, stop_call };
  kind_type kind = start_call;
  krel_audio_output_end *end = nullptr;
  bool owned = false;
  std::mutex mutex;
  std::condition_variable condition;
  // Under mutex: the thread's answer, and whether the main thread stopped waiting.
  bool answered = false;
  bool left = false;
  // Main thread: it stopped waiting because the program's end was asked.
  bool left_for_the_end = false;
  int result = 0;
  // The thread is done with the end, a late start's undoing included.
  std::atomic<bool> finished{false};
};

void *run_output_call(void *data) {
  auto *held = static_cast<std::shared_ptr<output_call> *>(data);
  std::shared_ptr<output_call> call = *held;
  delete held;
  int result = 1;
  if (call->kind == output_call::start_call) {
    result = call->end->start();
  } else {
    call->end->stop();
  }
  bool left;
  {
    std::lock_guard<std::mutex> lock(call->mutex);
    left = call->left;
    call->result = result;
    call->answered = true;
  }
  call->condition.notify_all();
  if (left) {
    // Nobody waits for this output any more, and the switches say off.
    if (call->kind == output_call::start_call && result) call->end->stop();
    if (call->owned) delete call->end;
    report(call->kind == output_call::start_call ? "start_portaudio() - a start that came late was undone."
                                                 : "stop_portaudio() - a stop that came late has finished.",
           krel_log_info);
  }
  call->finished.store(true, std::memory_order_release);
  return nullptr;
}

// The call the main thread stopped waiting for, until it has finished; main thread only.
std::shared_ptr<output_call> outstanding;
// Whether the last failed start failed for want of an answer, or because the program's
// end was asked while it waited; main thread only.
bool last_start_unanswered = false;
bool last_start_cut_by_end = false;

// How often a wait on the end looks whether the program's end was asked: a signal's
// handler cannot wake it.
constexpr int32_t end_look_ms = 10;

// A signal asked for the program's end, whose saves are still to come: they must not
// wait behind the sound device.
bool end_asked() {
  return krel_orderly_exit_pending() != 0;
}

// Forgets the outstanding call once it has finished -> whether one still holds the end.
bool call_outstanding() {
  if (outstanding && outstanding->finished.load(std::memory_order_acquire)) outstanding.reset();
  return outstanding != nullptr;
}

// Runs kind on the current end on a thread of its own and waits at most bound_ms -> the
// call, answered or left (then also outstanding). Without a thread a start fails, and a
// stop leaves the end as it stands for the rest of the process.
std::shared_ptr<output_call> run_call(output_call::kind_type kind, int32_t bound_ms) {
  auto call = std::make_shared<output_call>();
  call->kind = kind;
  call->end = current_end;
  call->owned = current_end_owned;
  auto *held = new std::shared_ptr<output_call>(call);
  if (!krel_thread_create("krel_audio_output_call", run_output_call, held)) {
    delete held;
    if (kind == output_call::start_call) {
      call->answered = true;
    } else {
      call->left = true;
      outstanding = call;
    }
    return call;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound_ms);
  std::unique_lock<std::mutex> lock(call->mutex);
  while (!call->answered) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline || end_asked()) {
      call->left = true;
      call->left_for_the_end = now < deadline;
      outstanding = call;
      break;
    }
    call->condition.wait_for(
        lock, std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(end_look_ms)));
  }
  return call;
}

// A device may take a while to call for its first buffer; after a second, or at once
// when the program's end is asked, the start counts as done anyway.
void wait_for_first_callback() {
  bool for_the_end = false;
  for (int waited_ms = 0; waited_ms < 1000 && starting.load(std::memory_order_acquire); waited_ms += end_look_ms) {
    for_the_end = end_asked();
    if (for_the_end) break;
    krel_sleep_ms(end_look_ms);
  }
  int expected = 1;
  if (starting.compare_exchange_strong(expected, 0)) {
    report(for_the_end ? "start_portaudio() - the program is ending: not waiting for the first callback."
                       : "Error in start_portaudio(), interrupt handler did not start?  Continuing anyway.",
           for_the_end ? krel_log_info : krel_log_sanity);
  }
}

}  // namespace

int start_portaudio_within(int32_t bound_ms) {
  if (output_enabled.load(std::memory_order_acquire)) {
    report("Error in start_portaudio(), audio already enabled.", krel_log_sanity);
    return 0;
  }
  last_start_unanswered = false;
  last_start_cut_by_end = false;
  if (end_asked()) {
    // The end stops the output after its saves anyway.
    last_start_cut_by_end = true;
    report("start_portaudio() - the program is ending: the output is not started.", krel_log_info);
    return 0;
  }
  if (call_outstanding()) {
    last_start_unanswered = true;
    report("Error in start_portaudio(), the sound device does not answer: its last start or stop has not finished.",
           krel_log_sanity);
    return 0;
  }
  krel_audio_flush_and_enable();
  current_end = choose_end(&current_end_owned);
  int started = 0;
  if (current_end) {
    output_enabled.store(1, std::memory_order_release);
    starting.store(1, std::memory_order_release);
    std::shared_ptr<output_call> call = run_call(output_call::start_call, bound_ms);
    if (!call->left) {
      started = call->result;
    } else if (call->left_for_the_end) {
      // As one that ran out: the thread has the end now, and undoes the start if it
      // ever comes.
      current_end = nullptr;
      current_end_owned = false;
      last_start_cut_by_end = true;
      report("start_portaudio() - the program is ending: the start is left to its thread.", krel_log_info);
    } else {
      // The thread has the end now, and undoes the start if it ever comes.
      current_end = nullptr;
      current_end_owned = false;
      last_start_unanswered = true;
      char line[200];
      snprintf(line, sizeof line,
               "Error in start_portaudio(), the sound device did not answer within %d ms; left to its thread.",
               (int)bound_ms);
      report(line, krel_log_sanity);
    }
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

int start_portaudio() {
  return start_portaudio_within(krel_audio_start_bound_ms);
}

int krel_audio_last_start_unanswered() {
  return last_start_unanswered ? 1 : 0;
}

int krel_audio_last_start_cut_by_end() {
  return last_start_cut_by_end ? 1 : 0;
}

int stop_portaudio_within(int32_t bound_ms) {
  if (call_outstanding()) {
    output_enabled.store(0, std::memory_order_release);
    report("Warning in stop_portaudio() - the sound device does not answer: its last start or stop has not finished.",
           krel_log_softfail);
    // Off all the same: what the mixer holds, and what registers from now on, is
    // released as after any stop.
    krel_audio_mixer_disable_and_flush();
    return 0;
  }
  if (!output_enabled.load(std::memory_order_acquire)) {
    report("stop_portaudio() called, but audio not enabled.  Retrying stop.", krel_log_info);
  }
  output_enabled.store(0, std::memory_order_release);
  if (current_end) {
    const auto began = std::chrono::steady_clock::now();
    std::shared_ptr<output_call> call = run_call(output_call::stop_call, bound_ms);
    const long long waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
    char line[200];
    if (call->left) {
      // The thread has the end now. Its callbacks mix no more (the output is off); one
      // still inside a mix pass holds the mix ownership, which the flush waits for, so
      // nothing is released under it.
      current_end = nullptr;
      current_end_owned = false;
      if (call->left_for_the_end) {
        report("Warning in stop_portaudio() - the program is ending: the stop is left to its thread.",
               krel_log_softfail);
      } else {
        snprintf(line, sizeof line,
                 "Warning in stop_portaudio() - the sound output did not stop within %d ms; left to its thread.",
                 (int)bound_ms);
        report(line, krel_log_softfail);
      }
      krel_audio_mixer_disable_and_flush();
      return 0;
    }
    forget_end();
    snprintf(line, sizeof line, "stop_portaudio() - the sound output stopped in %lld ms.", waited);
    report(line, krel_log_info);
  }
  krel_audio_mixer_disable_and_flush();
  return 1;
}

void stop_portaudio() {
  stop_portaudio_within(krel_audio_stop_bound_ms);
}

int krel_audio_output_call_outstanding() {
  return call_outstanding() ? 1 : 0;
}

int portaudio_is_enabled() {
  return output_enabled.load(std::memory_order_acquire);
}

int krel_audio_output_lost() {
  if (!output_enabled.load(std::memory_order_acquire) || !current_end || call_outstanding()) return 0;
  if (!current_end->has_ended()) return 0;
  report(
      "Error in krel_audio_output_lost(), the sound output has ended on its own (its sound server or device is "
      "gone): it is stopped and its sounds are released.",
      krel_log_sanity);
  stop_portaudio_within(krel_audio_stop_bound_ms);
  return 1;
}

void krel_audio_flush_after_disconnect() {
  if (output_enabled.load(std::memory_order_acquire)) {
    krel_audio_flush_and_enable();
  } else {
    krel_audio_mixer_disable_and_flush();
  }
}

krel_audio_buffer_fill krel_audio_fill_buffer(int16_t *output, uint32_t frame_count) {
  if (!output_enabled.load(std::memory_order_acquire)) return krel_audio_buffer_none;
  if (starting.load(std::memory_order_acquire)) {
    memset(output, 0, (size_t)frame_count * 4);
    starting.store(0, std::memory_order_release);
    return krel_audio_buffer_filled;
  }
  krel_audio_mix(output, frame_count);
  return output_enabled.load(std::memory_order_acquire) ? krel_audio_buffer_filled : krel_audio_buffer_last;
}

int krel_audio_mixer_callback(const void *, void *output, unsigned long frame_count, const PaStreamCallbackTimeInfo *,
                              PaStreamCallbackFlags, void *) {
  const krel_audio_buffer_fill fill = krel_audio_fill_buffer(static_cast<int16_t *>(output), (uint32_t)frame_count);
  return fill == krel_audio_buffer_filled ? paContinue : paComplete;
}
