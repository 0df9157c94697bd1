// The PortAudio end's start, stop and failure paths with PortAudio's calls replaced by
// a recording stand-in that fails where a case says: every initialisation is paired
// with one termination and every opened stream is closed, whichever step fails. The
// stand-in can also hold a call, as a sound server that hangs holds PortAudio's.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_driver.h"
#include "audio/portaudio_driver.h"
#include "audio/synthetic_sources.h"
#include "audio_test_support.h"
#include "runtime/orderly_exit.h"
#include "runtime/signal_handlers.h"
#include "support/child_process.h"
#include "support/report_recorder.h"

namespace {

constexpr PaError fake_error = -9999;

// What the stand-in was asked, and where it is to fail.
struct fake_portaudio {
  int initialized = 0;
  int terminated = 0;
  int opened = 0;
  int closed = 0;
  int started = 0;
  int stopped = 0;
  bool fail_initialize = false;
  bool no_device = false;
  bool no_info = false;
  bool fail_open = false;
  bool fail_start = false;
  bool fail_stop = false;
  bool fail_close = false;
  bool call_back_on_start = true;
  // The stream ended on its own (its sound server died): no longer active.
  bool stream_ended = false;
  // The calls that wait until the test lets them go.
  bool hold_initialize = false;
  bool hold_start = false;
  bool hold_stop = false;
  // The stream's start asks for the program's end (SIGTERM) before it answers.
  bool ask_end_in_start = false;
  std::mutex hold_mutex;
  std::condition_variable hold_released;
  std::vector<int16_t> first_buffer;
  // Streams handed out and not closed yet; a call on another is a use after close.
  std::vector<PaStream *> open_streams;
  int calls_on_closed_streams = 0;
  PaDeviceInfo info = {};
};

fake_portaudio *fake;
int stream_token;

// Waits while the test holds the call.
void wait_while(bool fake_portaudio::*held) {
  std::unique_lock<std::mutex> lock(fake->hold_mutex);
  fake->hold_released.wait(lock, [&] { return !(fake->*held); });
}

bool known(PaStream *stream) {
  for (PaStream *s : fake->open_streams) {
    if (s == stream) return true;
  }
  fake->calls_on_closed_streams++;
  return false;
}

const krel_portaudio_calls fake_calls = {
    []() -> PaError {
      wait_while(&fake_portaudio::hold_initialize);
      return fake->fail_initialize ? fake_error : (fake->initialized++, paNoError);
    },
    []() -> PaError {
      fake->terminated++;
      fake->open_streams.clear();  // as PortAudio does: termination closes what is open
      return paNoError;
    },
    []() -> PaDeviceIndex { return fake->no_device ? paNoDevice : 3; },
    [](PaDeviceIndex) -> const PaDeviceInfo * { return fake->no_info ? nullptr : &fake->info; },
    [](PaStream **stream, const PaStreamParameters *, const PaStreamParameters *output, double rate,
       unsigned long frames, PaStreamFlags, PaStreamCallback *, void *) -> PaError {
      EXPECT_EQ(output->channelCount, 2);
      EXPECT_EQ(output->sampleFormat, (PaSampleFormat)paInt16);
      EXPECT_EQ(rate, 44100.0);
      EXPECT_EQ(frames, 4410u);
      if (fake->fail_open) return fake_error;
      *stream = &stream_token;
      fake->open_streams.push_back(*stream);
      fake->opened++;
      return paNoError;
    },
    [](PaStream *stream) -> PaError {
      wait_while(&fake_portaudio::hold_start);
      known(stream);
      if (fake->fail_start) return fake_error;
      fake->started++;
      if (fake->call_back_on_start) {
        fake->first_buffer.assign(4410 * 2, 777);
        krel_audio_mixer_callback(nullptr, fake->first_buffer.data(), 4410, nullptr, 0, nullptr);
      }
      if (fake->ask_end_in_start) {
        kill(getpid(), SIGTERM);
        while (!krel_orderly_exit_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      return paNoError;
    },
    [](PaStream *stream) -> PaError {
      wait_while(&fake_portaudio::hold_stop);
      known(stream);
      fake->stopped++;
      return fake->fail_stop ? fake_error : paNoError;
    },
    [](PaStream *stream) -> PaError {
      if (!known(stream)) return paBadStreamPtr;
      fake->closed++;
      std::erase(fake->open_streams, stream);
      return fake->fail_close ? fake_error : paNoError;
    },
    [](PaError) -> const char * { return "fake failure"; },
    [](PaStream *stream) -> PaError {
      if (!known(stream)) return paBadStreamPtr;
      return fake->stream_ended ? 0 : 1;
    },
};

class portaudio_driver : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("VELLMORA_AUDIO_OUTPUT");
    fake = &state;
    previous = krel_portaudio_set_calls(&fake_calls);
    krel_audio_mixer_disable_and_flush();
    scripted_source::destroyed = 0;
  }
  void TearDown() override {
    release_held_calls();
    if (portaudio_is_enabled()) stop_portaudio();
    krel_portaudio_set_calls(previous);
    EXPECT_EQ(state.calls_on_closed_streams, 0);
    EXPECT_EQ(state.initialized, state.terminated);
    EXPECT_EQ(state.opened, state.closed);
  }

  // Lets every held call go and waits (a while) until the driver's thread is done.
  void release_held_calls() {
    {
      std::lock_guard<std::mutex> lock(state.hold_mutex);
      state.hold_initialize = state.hold_start = state.hold_stop = false;
    }
    state.hold_released.notify_all();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (krel_audio_output_call_outstanding() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(krel_audio_output_call_outstanding(), 0);
  }

  fake_portaudio state;
  const krel_portaudio_calls *previous = nullptr;
  report_recorder reports;
};

TEST_F(portaudio_driver, starts_with_a_silent_buffer_and_stops_in_pairs) {
  new krel_audio_wall_bump();  // registered before the start: flushed by it
  ASSERT_EQ(start_portaudio(), 1);
  EXPECT_EQ(scripted_source::destroyed, 0);
  EXPECT_TRUE(portaudio_is_enabled());
  EXPECT_EQ(state.first_buffer, std::vector<int16_t>(4410 * 2, 0));
  EXPECT_EQ(reports.count_text("krel_portaudio_driver_start() - got audio device index 3."), 1u);
  EXPECT_EQ(reports.count_containing("Requested output latency = "), 1u);

  new krel_audio_wall_bump();
  std::vector<int16_t> second(4410 * 2);
  EXPECT_EQ(krel_audio_mixer_callback(nullptr, second.data(), 4410, nullptr, 0, nullptr), paContinue);
  EXPECT_EQ(second[0], 74);

  stop_portaudio();
  EXPECT_FALSE(portaudio_is_enabled());
  EXPECT_EQ(state.stopped, 1);
  EXPECT_EQ(krel_audio_mixer_callback(nullptr, second.data(), 4410, nullptr, 0, nullptr), paComplete);
  // Started again, PortAudio is initialised again.
  ASSERT_EQ(start_portaudio(), 1);
  stop_portaudio();
  EXPECT_EQ(state.initialized, 2);
}

TEST_F(portaudio_driver, every_failed_start_step_leaves_nothing_open) {
  struct {
    bool fake_portaudio::*failure;
    const char *report;
  } cases[] = {
      {&fake_portaudio::fail_initialize,
       "Error in krel_portaudio_driver_start(), 'unable to initialize' - err code -9999 'fake failure'."},
      {&fake_portaudio::no_device, "Warning in krel_portaudio_driver_start() - no device available."},
      {&fake_portaudio::no_info, "Warning in krel_portaudio_driver_start() - bad device index."},
      {&fake_portaudio::fail_open,
       "Error in krel_portaudio_driver_start(), 'unable to open stream' - err code -9999 'fake failure'."},
      {&fake_portaudio::fail_start,
       "Error in krel_portaudio_driver_start(), 'unable to start stream' - err code -9999 'fake failure'."},
  };
  for (const auto &c : cases) {
    state.*c.failure = true;
    krel_audio_flush_and_enable();
    new scripted_source(1, 1, 100);
    int destroyed_before = scripted_source::destroyed;
    EXPECT_EQ(start_portaudio(), 0) << c.report;
    EXPECT_EQ(reports.count_text(c.report), 1u) << c.report;
    EXPECT_FALSE(portaudio_is_enabled());
    EXPECT_FALSE(krel_portaudio_driver_has_stream());
    EXPECT_FALSE(krel_audio_mixer_is_active());
    EXPECT_EQ(scripted_source::destroyed, destroyed_before + 1);
    EXPECT_EQ(state.initialized, state.terminated) << c.report;
    EXPECT_EQ(state.opened, state.closed) << c.report;
    state.*c.failure = false;
  }
}

TEST_F(portaudio_driver, a_failed_stop_forgets_the_stream_it_closed) {
  ASSERT_EQ(start_portaudio(), 1);
  state.fail_stop = true;
  stop_portaudio();
  EXPECT_EQ(reports.count_text(
                "Error in krel_portaudio_driver_stop(), 'unable to stop stream' - err code -9999 'fake failure'."),
            1u);
  EXPECT_EQ(state.closed, 1);
  EXPECT_EQ(state.terminated, 1);
  EXPECT_FALSE(krel_portaudio_driver_has_stream());
  // The shutdown's stop comes after: it touches no stream.
  stop_portaudio();
  EXPECT_EQ(reports.count_text("stop_portaudio() called, but audio not enabled.  Retrying stop."), 1u);
  EXPECT_EQ(state.stopped, 1);
}

TEST_F(portaudio_driver, a_failed_close_is_reported_and_forgotten) {
  ASSERT_EQ(start_portaudio(), 1);
  state.fail_close = true;
  stop_portaudio();
  EXPECT_EQ(reports.count_text(
                "Error in krel_portaudio_driver_stop(), 'unable to close stream' - err code -9999 'fake failure'."),
            1u);
  EXPECT_FALSE(krel_portaudio_driver_has_stream());
  EXPECT_EQ(state.terminated, 1);
}

TEST_F(portaudio_driver, starting_twice_leaves_the_running_output_alone) {
  ASSERT_EQ(start_portaudio(), 1);
  new scripted_source(1, 1, 100000);
  EXPECT_EQ(start_portaudio(), 0);
  EXPECT_EQ(reports.count_text("Error in start_portaudio(), audio already enabled."), 1u);
  EXPECT_EQ(scripted_source::destroyed, 0);
  EXPECT_EQ(state.initialized, 1);
  EXPECT_TRUE(portaudio_is_enabled());
}

TEST_F(portaudio_driver, a_device_that_never_calls_back_still_starts_after_a_second) {
  state.call_back_on_start = false;
  ASSERT_EQ(start_portaudio(), 1);
  EXPECT_EQ(reports.count_text("Error in start_portaudio(), interrupt handler did not start?  Continuing anyway."), 1u);
  // The first callback that does come is mixed, not silenced.
  new krel_audio_wall_bump();
  std::vector<int16_t> buffer(4410 * 2);
  krel_audio_mixer_callback(nullptr, buffer.data(), 4410, nullptr, 0, nullptr);
  EXPECT_EQ(buffer[0], 74);
}

TEST_F(portaudio_driver, after_a_disconnect_the_next_connection_is_heard) {
  ASSERT_EQ(start_portaudio(), 1);
  new scripted_source(5, 5, 100000);
  krel_audio_flush_after_disconnect();
  EXPECT_EQ(scripted_source::destroyed, 1);
  // A sound of the next connection, then the main loop's per-second tick.
  new scripted_source(9, 9, 100000);
  krel_audio_mixer_reap_objects();
  EXPECT_EQ(scripted_source::destroyed, 1);
  std::vector<int16_t> buffer(4410 * 2);
  krel_audio_mixer_callback(nullptr, buffer.data(), 4410, nullptr, 0, nullptr);
  EXPECT_EQ(buffer[4410 * 2 - 1], 9);
  // With the output off a disconnect leaves the mixer inactive.
  stop_portaudio();
  krel_audio_flush_after_disconnect();
  EXPECT_FALSE(krel_audio_mixer_is_active());
}

// The sound server died, or the only sink went away: PortAudio's stream is no longer
// active and calls back no more. A server that hangs holds the callbacks too, but its
// stream stays active and is left alone.
TEST_F(portaudio_driver, a_stream_that_ended_on_its_own_is_let_go_of_with_what_waited_for_it) {
  ASSERT_EQ(start_portaudio(), 1);
  // The effects that came after the last callback wait for a pass.
  for (int i = 0; i < 32; i++) new scripted_source(5, 5, 22050);
  EXPECT_EQ(krel_audio_output_lost(), 0);
  EXPECT_TRUE(portaudio_is_enabled());
  EXPECT_EQ(state.stopped, 0);

  state.stream_ended = true;
  EXPECT_EQ(krel_audio_output_lost(), 1);
  EXPECT_FALSE(portaudio_is_enabled());
  EXPECT_FALSE(krel_portaudio_driver_has_stream());
  EXPECT_EQ(state.stopped, 1);
  EXPECT_EQ(state.closed, 1);
  EXPECT_EQ(scripted_source::destroyed, 32);
  EXPECT_EQ(reports.count_containing("the sound output has ended on its own"), 1u);
  // Found once: the output is off now.
  EXPECT_EQ(krel_audio_output_lost(), 0);

  // Started again, it is heard.
  state.stream_ended = false;
  ASSERT_EQ(start_portaudio(), 1);
  new scripted_source(9, 9, 100000);
  std::vector<int16_t> buffer(4410 * 2);
  krel_audio_mixer_callback(nullptr, buffer.data(), 4410, nullptr, 0, nullptr);
  EXPECT_EQ(buffer[0], 9);
  EXPECT_EQ(krel_audio_output_lost(), 0);
}

TEST_F(portaudio_driver, an_unknown_output_choice_fails_the_start) {
  setenv("VELLMORA_AUDIO_OUTPUT", "speaker", 1);
  EXPECT_EQ(start_portaudio(), 0);
  unsetenv("VELLMORA_AUDIO_OUTPUT");
  EXPECT_EQ(reports.count_containing("VELLMORA_AUDIO_OUTPUT"), 1u);
  EXPECT_EQ(state.initialized, 0);
}

struct held_call_case {
  const char *name;
  bool fake_portaudio::*hold;
  // The call is the start's (else the stop's).
  bool in_start;
  // The per-second tick after the sounds that come while the call is held runs only
  // once the call has finished (else while it is still held).
  bool tick_after_the_call_finishes;
};

// Sounds made while the output is off (the server's music starts, the player's
// sounds): the next per-second tick releases them.
void expect_released_at_the_next_tick(int made) {
  const int before = scripted_source::destroyed;
  for (int i = 0; i < made; i++) new scripted_source(2, 2, 100000);
  EXPECT_EQ(scripted_source::destroyed, before);
  krel_audio_mixer_reap_objects();
  EXPECT_EQ(scripted_source::destroyed, before + made);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A sound server that hangs holds PortAudio's set-up, its stream's start or its stop.
// The main thread waits for the call only as long as it is told; until the call has
// finished, a new start is refused at once; a start that comes late is undone on its
// own thread; once the call has finished the output starts again. Whatever became of
// the call, the output is off as after any stop: the mixer is inactive, and what it
// held and what registers later are released, the latter at the next per-second tick.
TEST_F(portaudio_driver, a_call_the_device_holds_is_left_to_its_thread) {
  const held_call_case cases[] = {
      {"set-up held", &fake_portaudio::hold_initialize, true, false},
      {"stream start held", &fake_portaudio::hold_start, true, false},
      {"stop held, the tick while it is held", &fake_portaudio::hold_stop, false, false},
      {"stop held, the tick after it finished", &fake_portaudio::hold_stop, false, true},
  };
  for (const held_call_case &c : cases) {
    SCOPED_TRACE(c.name);
    reports.clear();
    if (!c.in_start) {
      ASSERT_EQ(start_portaudio(), 1);
    }
    state.*c.hold = true;
    new scripted_source(1, 1, 100000);
    const int destroyed_before = scripted_source::destroyed;
    auto began = std::chrono::steady_clock::now();
    if (c.in_start) {
      EXPECT_EQ(start_portaudio_within(300), 0);
      EXPECT_EQ(krel_audio_last_start_unanswered(), 1);
      EXPECT_EQ(reports.count_containing("the sound device did not answer within 300 ms"), 1u);
      // The sounds of a start that failed are released, as after any failed start.
      EXPECT_EQ(scripted_source::destroyed, destroyed_before + 1);
    } else {
      EXPECT_EQ(stop_portaudio_within(300), 0);
      EXPECT_EQ(reports.count_containing("did not stop within 300 ms"), 1u);
      // Released as after a stop that finished: the stop's thread mixes no more.
      EXPECT_EQ(scripted_source::destroyed, destroyed_before + 1);
    }
    double waited = seconds_since(began);
    EXPECT_GE(waited, 0.25);
    EXPECT_LT(waited, 30);
    EXPECT_FALSE(portaudio_is_enabled());
    EXPECT_FALSE(krel_audio_mixer_is_active());
    EXPECT_EQ(krel_audio_output_call_outstanding(), 1);
    if (!c.tick_after_the_call_finishes) expect_released_at_the_next_tick(3);

    // Refused at once while the call is held, however long the caller would wait;
    // the end's stop does not wait for it either.
    began = std::chrono::steady_clock::now();
    EXPECT_EQ(start_portaudio_within(60000), 0);
    EXPECT_EQ(krel_audio_last_start_unanswered(), 1);
    EXPECT_EQ(stop_portaudio_within(60000), 0);
    EXPECT_LT(seconds_since(began), 30);
    EXPECT_EQ(reports.count_text("Error in start_portaudio(), the sound device does not answer: its last start or "
                                 "stop has not finished."),
              1u);
    EXPECT_FALSE(krel_audio_mixer_is_active());
    if (!c.tick_after_the_call_finishes) expect_released_at_the_next_tick(2);
    for (int i = 0; i < 4; i++) new scripted_source(2, 2, 100000);
    const int destroyed_while_held = scripted_source::destroyed;

    ASSERT_NO_FATAL_FAILURE(release_held_calls());
    if (c.in_start) {
      // The late start opened and started the stream; its thread stopped and closed it.
      EXPECT_EQ(reports.count_text("start_portaudio() - a start that came late was undone."), 1u);
    } else {
      EXPECT_EQ(reports.count_text("stop_portaudio() - a stop that came late has finished."), 1u);
    }
    EXPECT_EQ(state.started, state.stopped);
    EXPECT_EQ(state.opened, state.closed);
    EXPECT_EQ(state.initialized, state.terminated);
    EXPECT_FALSE(krel_portaudio_driver_has_stream());
    // The call's end changed nothing: the sounds made meanwhile go at the next tick,
    // and so do the later ones.
    EXPECT_FALSE(krel_audio_mixer_is_active());
    EXPECT_EQ(scripted_source::destroyed, destroyed_while_held);
    krel_audio_mixer_reap_objects();
    EXPECT_EQ(scripted_source::destroyed, destroyed_while_held + 4);
    expect_released_at_the_next_tick(3);

    // The device answers again.
    ASSERT_EQ(start_portaudio(), 1);
    EXPECT_EQ(krel_audio_last_start_unanswered(), 0);
    EXPECT_EQ(stop_portaudio_within(60000), 1);
  }
}

// PortAudio's callback thread may be in the middle of a mix pass when a stop is left to
// its thread: the stop's release waits for the pass to end and never frees an object
// under it; what the pass was mixing is released then, on the main thread.
TEST_F(portaudio_driver, a_stop_left_to_its_thread_releases_nothing_under_a_mix_pass) {
  gated_source::reset();
  ASSERT_EQ(start_portaudio(), 1);
  new gated_source();
  std::thread callback([] {
    std::vector<int16_t> buffer(4410 * 2);
    krel_audio_mixer_callback(nullptr, buffer.data(), 4410, nullptr, 0, nullptr);
  });
  while (!gated_source::entered.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  state.hold_stop = true;
  std::thread opener([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    gated_source::gate_open.store(true);
  });
  EXPECT_EQ(stop_portaudio_within(300), 0);
  // The stop came back once the pass had ended, with what it mixed released.
  EXPECT_TRUE(gated_source::gate_open.load());
  EXPECT_EQ(gated_source::destroyed, 1);
  EXPECT_EQ(gated_source::destroyed_inside_a_pass, 0);
  EXPECT_FALSE(krel_audio_mixer_is_active());
  opener.join();
  callback.join();
  // Later callbacks of the stopped output mix nothing.
  new gated_source();
  std::vector<int16_t> buffer(4410 * 2);
  EXPECT_EQ(krel_audio_mixer_callback(nullptr, buffer.data(), 4410, nullptr, 0, nullptr), paComplete);
  krel_audio_mixer_reap_objects();
  EXPECT_EQ(gated_source::destroyed, 2);
  ASSERT_NO_FATAL_FAILURE(release_held_calls());
}

// A signal that asks for the program's end while the main thread waits on the sound
// device: the wait stops at once, the call left to its thread as one that ran out, so
// that the end's saves never wait behind the device. Once the end is under way, its own
// stop waits as before. Each row runs in a child with the program's signal handlers and
// the orderly end on.
enum class end_asked_wait { before_the_start, held_start, first_callback, held_stop, the_ends_own_stop };

struct end_asked_case {
  const char *name;
  end_asked_wait wait;
};

// The child's verdicts, as exit statuses.
enum end_asked_outcome {
  answered_as_expected = 0,
  no_orderly_end = 20,
  wrong_result = 21,
  waited_too_long = 22,
  wrong_report = 23,
  still_active = 24,
  start_failed = 25,
  not_released = 26,
};

const end_asked_case end_asked_cases[] = {
    {"asked_before_the_start", end_asked_wait::before_the_start},
    {"asked_while_the_start_is_held", end_asked_wait::held_start},
    {"asked_while_the_first_callback_is_awaited", end_asked_wait::first_callback},
    {"asked_while_the_stop_is_held", end_asked_wait::held_stop},
    {"the_ends_own_stop_still_waits", end_asked_wait::the_ends_own_stop},
};

class portaudio_driver_end_asked : public portaudio_driver, public testing::WithParamInterface<end_asked_case> {};

// Asks for the end as a logout does, and waits until the handler has noted it.
void ask_end_now() {
  kill(getpid(), SIGTERM);
  while (!krel_orderly_exit_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Asks for the end as a logout does, from another thread, after delay_ms.
std::thread end_asked_after(int delay_ms) {
  return std::thread([delay_ms] {
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    kill(getpid(), SIGTERM);
  });
}

TEST_P(portaudio_driver_end_asked, the_wait_stops_at_once) {
  const end_asked_wait wait = GetParam().wait;
  const child_outcome outcome = run_in_child([&] {
    // A wait that does not stop ends the child here.
    alarm(30);
    if (!krel_orderly_exit_enable()) _exit(no_orderly_end);
    krel_install_signal_handlers();
    new scripted_source(1, 1, 100000);
    const auto began = std::chrono::steady_clock::now();
    std::thread asking;
    int result = -1;
    const char *expected_report = nullptr;
    switch (wait) {
      case end_asked_wait::before_the_start:
        ask_end_now();
        result = start_portaudio_within(60000);
        if (result != 0 || !krel_audio_last_start_cut_by_end() || krel_audio_last_start_unanswered() ||
            state.initialized != 0)
          _exit(wrong_result);
        expected_report = "start_portaudio() - the program is ending: the output is not started.";
        break;
      case end_asked_wait::held_start:
        state.hold_start = true;
        asking = end_asked_after(300);
        result = start_portaudio_within(60000);
        if (result != 0 || !krel_audio_last_start_cut_by_end() || krel_audio_last_start_unanswered())
          _exit(wrong_result);
        expected_report = "start_portaudio() - the program is ending: the start is left to its thread.";
        break;
      case end_asked_wait::first_callback:
        // The device starts and never calls back; the end is asked while the stream's
        // start runs. The start's own wait or the first callback's stops for it.
        state.call_back_on_start = false;
        state.ask_end_in_start = true;
        result = start_portaudio_within(60000);
        if (reports.count_containing("interrupt handler did not start?") != 0) _exit(wrong_report);
        if (result == 1) {
          expected_report = "start_portaudio() - the program is ending: not waiting for the first callback.";
        } else {
          if (!krel_audio_last_start_cut_by_end()) _exit(wrong_result);
          expected_report = "start_portaudio() - the program is ending: the start is left to its thread.";
        }
        break;
      case end_asked_wait::held_stop:
        if (start_portaudio() != 1) _exit(start_failed);
        state.hold_stop = true;
        asking = end_asked_after(300);
        result = stop_portaudio_within(60000);
        if (result != 0) _exit(wrong_result);
        expected_report = "Warning in stop_portaudio() - the program is ending: the stop is left to its thread.";
        break;
      case end_asked_wait::the_ends_own_stop:
        if (start_portaudio() != 1) _exit(start_failed);
        ask_end_now();
        krel_orderly_exit_begin();
        state.hold_stop = true;
        asking = std::thread([] {
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          std::lock_guard<std::mutex> lock(fake->hold_mutex);
          fake->hold_stop = false;
          fake->hold_released.notify_all();
        });
        result = stop_portaudio_within(60000);
        if (result != 1) _exit(wrong_result);
        expected_report = "stop_portaudio() - the sound output stopped in";
        break;
    }
    if (seconds_since(began) > 20) _exit(waited_too_long);
    if (reports.count_containing(expected_report) != 1) _exit(wrong_report);
    if (wait != end_asked_wait::first_callback || result == 0) {
      // Off: the sounds go at the next per-second tick at the latest.
      if (krel_audio_mixer_is_active()) _exit(still_active);
      krel_audio_mixer_reap_objects();
      if (scripted_source::destroyed != 1) _exit(not_released);
    }
    if (asking.joinable()) asking.join();
    _exit(answered_as_expected);
  });
  EXPECT_EQ(outcome.exit_status, answered_as_expected) << outcome.signal_number << outcome.log;
  // The handler took the signal as the end's request.
  EXPECT_NE(outcome.log.find("\nSignal 15 caught.  Exiting.\n"), std::string::npos) << outcome.log;
}

INSTANTIATE_TEST_SUITE_P(waits, portaudio_driver_end_asked, testing::ValuesIn(end_asked_cases),
                         [](const testing::TestParamInfo<end_asked_case> &info) { return info.param.name; });

}  // namespace
