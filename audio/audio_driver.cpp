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
#include "audio/sound_library_messages.h"
#include "runtime/orderly_exit.h"
#include "runtime/report.h"
#include "runtime/thread.h"

namespace {

// Written by the main thread, read by the output end's thread on every callback.
std::atomic<int> output_enabled{0};
std::atomic<int> starting{0};
// A try to start the output again runs beside the main thread: until the main thread
// has taken its answer, the end's buffers are silence, and the mixer (inactive) mixes
// nothing of what registers meanwhile.
std::atomic<int> mix_held{0};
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
  // A try to start a lost output again: the libraries' lines may fold into one
  // (sound_library_messages.h).
  bool retry = false;
  std::mutex mutex;
  std::condition_variable condition;
  // Under mutex: the thread's answer, and whether the main thread stopped waiting.
  bool answered = false;
  bool left = false;
  // Main thread: it stopped waiting because the program's end was asked, or because
  // the output was stopped while the call (a try) was under way.
  bool left_for_the_end = false;
  bool left_for_a_stop = false;
  // Main thread: no thread could be made for the call.
  bool without_thread = false;
  int result = 0;
  // The thread is done with the end, a late start's undoing included; set under mutex
  // too, so that a wait on the condition sees it.
  std::atomic<bool> finished{false};
};

void *run_output_call(void *data) {
  auto *held = static_cast<std::shared_ptr<output_call> *>(data);
  std::shared_ptr<output_call> call = *held;
  delete held;
  int result = 1;
  if (call->kind == output_call::start_call) {
    // One call runs at a time, so the flag belongs to this start alone.
    krel_audio_library_starts_retry(call->retry ? 1 : 0);
    result = call->end->start();
    krel_audio_library_starts_retry(0);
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
  {
    std::lock_guard<std::mutex> lock(call->mutex);
    call->finished.store(true, std::memory_order_release);
  }
  call->condition.notify_all();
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

// Starts kind on the current end on a thread of its own -> the call, under way. Without
// a thread a start is answered at once (failed), and a stop is left (outstanding): the
// end stands as it is for the rest of the process.
std::shared_ptr<output_call> begin_call(output_call::kind_type kind, bool retry) {
  auto call = std::make_shared<output_call>();
  call->kind = kind;
  call->end = current_end;
  call->owned = current_end_owned;
  call->retry = retry;
  auto *held = new std::shared_ptr<output_call>(call);
  if (!krel_thread_create("krel_audio_output_call", run_output_call, held)) {
    delete held;
    call->without_thread = true;
    if (kind == output_call::start_call) {
      call->answered = true;
    } else {
      call->left = true;
      outstanding = call;
    }
  }
  return call;
}

// Waits for the call's answer until deadline, or until the program's end is asked; a
// call not answered by then is left to its thread (and outstanding).
void wait_for_answer(const std::shared_ptr<output_call> &call, std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(call->mutex);
  if (call->left) return;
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
}

// Runs kind on the current end on a thread of its own and waits at most bound_ms -> the
// call, answered or left (then also outstanding).
std::shared_ptr<output_call> run_call(output_call::kind_type kind, int32_t bound_ms) {
  std::shared_ptr<output_call> call = begin_call(kind, false);
  wait_for_answer(call, std::chrono::steady_clock::now() + std::chrono::milliseconds(bound_ms));
  return call;
}

// Waits until the outstanding call has finished, at most until deadline (or the
// program's end) -> whether it has.
bool wait_until_finished(std::chrono::steady_clock::time_point deadline) {
  std::shared_ptr<output_call> call = outstanding;
  {
    std::unique_lock<std::mutex> lock(call->mutex);
    while (!call->finished.load(std::memory_order_acquire)) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline || end_asked()) break;
      call->condition.wait_for(
          lock, std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(end_look_ms)));
    }
  }
  return !call_outstanding();
}

// A device may take a while to call for its first buffer; after a second, or at once
// when the program's end is asked, the start counts as done anyway.
constexpr int32_t first_callback_ms = 1000;

// The first callback has not come: the start counts as done without it.
void stop_waiting_for_first_callback(bool for_the_end) {
  int expected = 1;
  if (starting.compare_exchange_strong(expected, 0)) {
    report(for_the_end ? "start_portaudio() - the program is ending: not waiting for the first callback."
                       : "Error in start_portaudio(), interrupt handler did not start?  Continuing anyway.",
           for_the_end ? krel_log_info : krel_log_sanity);
  }
}

void wait_for_first_callback() {
  bool for_the_end = false;
  for (int waited_ms = 0; waited_ms < first_callback_ms && starting.load(std::memory_order_acquire);
       waited_ms += end_look_ms) {
    for_the_end = end_asked();
    if (for_the_end) break;
    krel_sleep_ms(end_look_ms);
  }
  stop_waiting_for_first_callback(for_the_end);
}

// The checks before a start -> whether it may begin; the last start's causes reset.
bool start_may_begin() {
  if (output_enabled.load(std::memory_order_acquire)) {
    report("Error in start_portaudio(), audio already enabled.", krel_log_sanity);
    return false;
  }
  last_start_unanswered = false;
  last_start_cut_by_end = false;
  if (end_asked()) {
    // The end stops the output after its saves anyway.
    last_start_cut_by_end = true;
    report("start_portaudio() - the program is ending: the output is not started.", krel_log_info);
    return false;
  }
  if (call_outstanding()) {
    last_start_unanswered = true;
    report("Error in start_portaudio(), the sound device does not answer: its last start or stop has not finished.",
           krel_log_sanity);
    return false;
  }
  return true;
}

// A start's call that was left to its thread: the thread has the end now, and undoes the
// start if it ever comes.
void start_left(const output_call &call, int32_t bound_ms) {
  current_end = nullptr;
  current_end_owned = false;
  if (call.left_for_the_end) {
    last_start_cut_by_end = true;
    report("start_portaudio() - the program is ending: the start is left to its thread.", krel_log_info);
    return;
  }
  last_start_unanswered = true;
  char line[200];
  snprintf(line, sizeof line,
           "Error in start_portaudio(), the sound device did not answer within %d ms; left to its thread.",
           (int)bound_ms);
  report(line, krel_log_sanity);
}

// The end of a start: a failed one lets go of the end and of everything the mixer
// holds -> started.
int start_ends(int started) {
  mix_held.store(0, std::memory_order_release);
  if (!started) {
    output_enabled.store(0, std::memory_order_release);
    starting.store(0, std::memory_order_release);
    forget_end();
    krel_audio_mixer_disable_and_flush();
  }
  return started;
}

// The try to start a lost output again that runs beside the main thread; main thread
// only.
struct start_try {
  std::shared_ptr<output_call> call;
  int32_t bound_ms = 0;
  std::chrono::steady_clock::time_point deadline;
  // Once the end has started: how long its first callback is waited for.
  bool first_callback_awaited = false;
  std::chrono::steady_clock::time_point first_callback_deadline;
};
std::unique_ptr<start_try> pending;

// The try's answer, as far as it is known -> whether the call is answered; a call not
// answered by the try's deadline (or by the program's end) is left to its thread.
bool try_answered(start_try &attempt) {
  std::lock_guard<std::mutex> lock(attempt.call->mutex);
  if (attempt.call->answered || attempt.call->left) return attempt.call->answered;
  const auto now = std::chrono::steady_clock::now();
  if (now >= attempt.deadline || end_asked()) {
    attempt.call->left = true;
    attempt.call->left_for_the_end = now < attempt.deadline;
    outstanding = attempt.call;
  }
  return false;
}

// The try is over: its output, when it started, is the mixer's from now on -> started.
int try_ends(int started) {
  std::unique_ptr<start_try> attempt = std::move(pending);
  if (attempt->call->left) {
    start_left(*attempt->call, attempt->bound_ms);
    started = 0;
  }
  // What registered during the try was never mixed: released unheard. The caller plays
  // the music of that moment again once it sees the output run (app/client_audio.cpp).
  if (started) krel_audio_flush_and_enable();
  return start_ends(started);
}

// A switch's start during a try waits for the try as for its own start, at most
// bound_ms, and takes its answer.
int adopt_try(int32_t bound_ms) {
  start_try &attempt = *pending;
  const auto deadline =
      std::min(attempt.deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(bound_ms));
  wait_for_answer(attempt.call, deadline);
  if (attempt.call->left) return try_ends(0);
  const int started = attempt.call->result;
  if (started) wait_for_first_callback();
  return try_ends(started);
}

// The output was stopped during a try: the try is let go of. A start not answered yet
// is left to its thread, which undoes it when it comes; one that answered is the
// stop's to undo -> whether the stop still has an end to stop.
bool drop_try() {
  start_try &attempt = *pending;
  bool answered;
  {
    std::lock_guard<std::mutex> lock(attempt.call->mutex);
    answered = attempt.call->answered;
    if (!answered && !attempt.call->left) {
      attempt.call->left = true;
      attempt.call->left_for_a_stop = true;
      outstanding = attempt.call;
    }
  }
  const bool running = answered && attempt.call->result;
  pending.reset();
  mix_held.store(0, std::memory_order_release);
  if (running) return true;
  if (!answered) {
    current_end = nullptr;
    current_end_owned = false;
    report("stop_portaudio() - a try to start the output again was under way: its thread undoes it.", krel_log_info);
  }
  starting.store(0, std::memory_order_release);
  forget_end();
  return false;
}

}  // namespace

int start_portaudio_within(int32_t bound_ms) {
  if (pending) return adopt_try(bound_ms);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound_ms);
  // A try that a stop let go of finishes soon: the start waits for it within its own
  // bound, so that sound switched off and on again meanwhile does not find the device
  // busy.
  if (outstanding && outstanding->left_for_a_stop) wait_until_finished(deadline);
  if (!start_may_begin()) return 0;
  krel_audio_flush_and_enable();
  current_end = choose_end(&current_end_owned);
  int started = 0;
  if (current_end) {
    output_enabled.store(1, std::memory_order_release);
    starting.store(1, std::memory_order_release);
    std::shared_ptr<output_call> call = begin_call(output_call::start_call, false);
    wait_for_answer(call, deadline);
    if (!call->left) {
      started = call->result;
    } else {
      start_left(*call, bound_ms);
    }
    if (started) wait_for_first_callback();
  }
  return start_ends(started);
}

int start_portaudio() {
  return start_portaudio_within(krel_audio_start_bound_ms);
}

int krel_audio_start_try_begin(int32_t bound_ms) {
  if (pending) return 1;
  if (!start_may_begin()) return 0;
  current_end = choose_end(&current_end_owned);
  if (!current_end) return start_ends(0);
  output_enabled.store(1, std::memory_order_release);
  starting.store(1, std::memory_order_release);
  mix_held.store(1, std::memory_order_release);
  std::shared_ptr<output_call> call = begin_call(output_call::start_call, true);
  if (call->without_thread) return start_ends(0);
  pending = std::make_unique<start_try>();
  pending->call = call;
  pending->bound_ms = bound_ms;
  pending->deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound_ms);
  return 1;
}

krel_audio_try_state krel_audio_start_try_take() {
  if (!pending) return krel_audio_try_none;
  start_try &attempt = *pending;
  if (!try_answered(attempt)) {
    if (!attempt.call->left) return krel_audio_try_running;
    try_ends(0);
    return krel_audio_try_failed;
  }
  if (!attempt.call->result) {
    try_ends(0);
    return krel_audio_try_failed;
  }
  const auto now = std::chrono::steady_clock::now();
  if (!attempt.first_callback_awaited) {
    attempt.first_callback_awaited = true;
    attempt.first_callback_deadline = now + std::chrono::milliseconds(first_callback_ms);
  }
  if (starting.load(std::memory_order_acquire)) {
    const bool for_the_end = end_asked();
    if (now < attempt.first_callback_deadline && !for_the_end) return krel_audio_try_running;
    stop_waiting_for_first_callback(for_the_end);
  }
  try_ends(1);
  return krel_audio_try_started;
}

int krel_audio_start_try_pending() {
  return pending ? 1 : 0;
}

int krel_audio_last_start_unanswered() {
  return last_start_unanswered ? 1 : 0;
}

int krel_audio_last_start_cut_by_end() {
  return last_start_cut_by_end ? 1 : 0;
}

int stop_portaudio_within(int32_t bound_ms) {
  if (pending && !drop_try()) {
    output_enabled.store(0, std::memory_order_release);
    krel_audio_mixer_disable_and_flush();
    return call_outstanding() ? 0 : 1;
  }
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
  return pending ? 0 : output_enabled.load(std::memory_order_acquire);
}

int krel_audio_output_lost() {
  if (!portaudio_is_enabled() || !current_end || call_outstanding()) return 0;
  if (!current_end->has_ended()) return 0;
  report(
      "Error in krel_audio_output_lost(), the sound output has ended on its own (its sound server or device is "
      "gone): it is stopped and its sounds are released.",
      krel_log_sanity);
  stop_portaudio_within(krel_audio_stop_bound_ms);
  return 1;
}

void krel_audio_flush_after_disconnect() {
  if (portaudio_is_enabled()) {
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
  if (mix_held.load(std::memory_order_acquire)) {
    memset(output, 0, (size_t)frame_count * 4);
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
