// The sound output where the world outside does not answer, through the file output on
// real FIFOs: a FIFO that no program opens fails the start at once (the open never
// waits for a reader), and a reader that stops reading holds the output's thread in its
// write, which a stop waits for only as long as it is told; no start begins until that
// stop has finished, and one does once the reader reads again. A healthy output stops
// within that time and can be started again.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "audio/audio_driver.h"
#include "audio/audio_mixer.h"
#include "audio_test_support.h"
#include "runtime/report.h"
#include "support/child_process.h"
#include "support/counted_threads.h"
#include "support/report_recorder.h"
#include "support/scratch_directory.h"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

// Set once the stop has said that it did not stop in time and left the stop to its
// thread; the report goes on to the log.
std::atomic<bool> stop_left{false};
krel_notify_fn log_reports = nullptr;

int note_a_stop_left(const char *text, uint32_t level, int32_t facility) {
  if (strstr(text, "did not stop within") != nullptr) stop_left.store(true);
  return log_reports(text, level, facility);
}

class output_stop : public testing::Test {
 protected:
  // As in the program: a write to a FIFO whose reader went away fails instead.
  void SetUp() override { signal(SIGPIPE, SIG_IGN); }
  void TearDown() override {
    if (portaudio_is_enabled()) stop_portaudio();
    unsetenv("VELLMORA_AUDIO_OUTPUT");
    threads.wait_all_ended();
  }

  void use_output(const std::string &path) { setenv("VELLMORA_AUDIO_OUTPUT", ("file:" + path).c_str(), 1); }

  scratch_directory files;
  counted_threads threads;
};

TEST_F(output_stop, a_fifo_nobody_opens_fails_the_start_at_once) {
  const std::string path = files.file("out.fifo");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  use_output(path);
  report_recorder reports;
  std::atomic<int> result{-1};
  std::thread starting([&] { result.store(start_portaudio()); });
  const auto deadline = clock_type::now() + std::chrono::seconds(5);
  while (result.load() < 0 && clock_type::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool answered = result.load() >= 0;
  int reader = -1;
  // A start that waits for a reader is given one, so that the test can end.
  if (!answered) reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  starting.join();
  if (reader >= 0) close(reader);
  EXPECT_TRUE(answered) << "the start waited for a reader of the FIFO";
  EXPECT_EQ(result.load(), 0);
  EXPECT_EQ(portaudio_is_enabled(), 0);
  EXPECT_EQ(reports.count_containing("the output is a FIFO that no program reads"), 1u);
}

TEST_F(output_stop, a_healthy_output_stops_within_the_bound_and_starts_again) {
  use_output(files.file("out.raw"));
  report_recorder reports;
  ASSERT_EQ(start_portaudio(), 1);
  EXPECT_EQ(stop_portaudio_within(5000), 1);
  EXPECT_EQ(portaudio_is_enabled(), 0);
  EXPECT_EQ(reports.count_containing("the sound output stopped in"), 1u);
  ASSERT_EQ(start_portaudio(), 1);
  stop_portaudio();
}

// In a child: the threads of a stuck output outlive the test's own.
TEST_F(output_stop, a_stop_stops_waiting_for_a_reader_that_stopped_reading) {
  static std::string path;
  path = files.file("out.fifo");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  child_outcome outcome = run_in_child([] {
    // A stop that waits for ever ends the child here.
    alarm(20);
    // The reader never reads.
    const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    setenv("VELLMORA_AUDIO_OUTPUT", ("file:" + path).c_str(), 1);
    if (reader < 0 || start_portaudio() != 1) _exit(10);
    // Full: what the pipe holds no longer grows while the thread writes a buffer each
    // 100 ms (the pipe's last pages may be part filled, so not always its size).
    int queued = 0, before = -1;
    const auto deadline = clock_type::now() + std::chrono::seconds(10);
    while (queued == 0 || queued != before) {
      if (clock_type::now() > deadline) _exit(11);
      before = queued;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      if (ioctl(reader, FIONREAD, &queued) != 0) _exit(11);
    }
    const auto began = clock_type::now();
    const int stopped = stop_portaudio_within(300);
    const double waited = seconds_since(began);
    if (stopped != 0) _exit(12);
    if (waited < 0.25 || waited > 5) _exit(13);
    if (portaudio_is_enabled()) _exit(14);
    // No second output beside the stuck one.
    if (start_portaudio() != 0 || !krel_audio_last_start_unanswered()) _exit(15);
    // The reader reads again: the stop finishes on its thread, and the output starts.
    std::atomic<bool> reading{true};
    std::thread drain([&] {
      char bytes[65536];
      while (reading.load()) {
        if (read(reader, bytes, sizeof bytes) <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    const auto again = clock_type::now() + std::chrono::seconds(10);
    while (krel_audio_output_call_outstanding() && clock_type::now() < again)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const int restarted = start_portaudio();
    const int stopped_again = stop_portaudio_within(10000);
    reading.store(false);
    drain.join();
    if (restarted != 1 || krel_audio_last_start_unanswered()) _exit(16);
    if (stopped_again != 1) _exit(17);
  });
  EXPECT_EQ(outcome.exit_status, child_returned) << outcome.signal_number << outcome.log;
  EXPECT_NE(outcome.log.find("did not stop within 300 ms"), std::string::npos) << outcome.log;
  EXPECT_NE(outcome.log.find("the sound device does not answer: its last start or stop has not finished"),
            std::string::npos)
      << outcome.log;
  EXPECT_NE(outcome.log.find("a stop that came late has finished"), std::string::npos) << outcome.log;
}

// The output's thread in the middle of a mix pass (a source whose produce it is held
// in) when the stop is left to its thread: the stop's release waits for the pass to
// end and frees nothing under it. From then on the output is off as after any stop:
// the sounds made while the late stop runs, and after it finished, go at the next
// per-second tick. In a child: the held thread outlives the test's own.
TEST_F(output_stop, a_stop_left_to_its_thread_releases_nothing_under_a_mix_pass_and_the_rest_at_each_tick) {
  static std::string path;
  path = files.file("out.raw");
  child_outcome outcome = run_in_child([] {
    alarm(20);
    setenv("VELLMORA_AUDIO_OUTPUT", ("file:" + path).c_str(), 1);
    gated_source::reset();
    scripted_source::destroyed = 0;
    scripted_source::destroyed_elsewhere = 0;
    if (start_portaudio() != 1) _exit(10);
    new gated_source();
    while (!gated_source::entered.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The gate opens once the stop has given up on the pass, however late the machine
    // lets either thread run, and a while after, so that the release meets the pass.
    log_reports = krel_set_notify_hook(note_a_stop_left);
    std::thread opener([] {
      while (!stop_left.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      gated_source::gate_open.store(true);
    });
    if (stop_portaudio_within(300) != 0) _exit(11);
    // Back once the pass had ended, with what it mixed released on this thread.
    if (!gated_source::gate_open.load()) _exit(12);
    if (gated_source::destroyed != 1 || gated_source::destroyed_inside_a_pass != 0) _exit(13);
    if (krel_audio_mixer_is_active()) _exit(14);
    opener.join();
    for (int i = 0; i < 3; i++) new scripted_source(1, 1, 100000);
    krel_audio_mixer_reap_objects();
    if (scripted_source::destroyed != 3) _exit(15);
    const auto deadline = clock_type::now() + std::chrono::seconds(10);
    while (krel_audio_output_call_outstanding() && clock_type::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (krel_audio_output_call_outstanding()) _exit(16);
    for (int i = 0; i < 3; i++) new scripted_source(1, 1, 100000);
    krel_audio_mixer_reap_objects();
    if (scripted_source::destroyed != 6 || scripted_source::destroyed_elsewhere != 0) _exit(17);
    if (start_portaudio() != 1 || stop_portaudio_within(10000) != 1) _exit(18);
  });
  EXPECT_EQ(outcome.exit_status, child_returned) << outcome.signal_number << outcome.log;
  EXPECT_NE(outcome.log.find("did not stop within 300 ms"), std::string::npos) << outcome.log;
  EXPECT_NE(outcome.log.find("a stop that came late has finished"), std::string::npos) << outcome.log;
}

}  // namespace
