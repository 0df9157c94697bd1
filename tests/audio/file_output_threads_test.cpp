// Music through the paced file output, as on a machine without a sound card: the
// output thread mixes one 100 ms buffer per 100 ms, the decoder thread fills the ring,
// and the test plays the main thread (control and the per-second release step). The
// written samples are read back and compared with what oggdec makes of the file.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include "audio/audio_driver.h"
#include "audio/audio_output.h"
#include "audio/file_playout.h"
#include "audio_test_support.h"
#include "runtime/string_buffer.h"
#include "runtime/thread.h"
#include "support/counted_threads.h"
#include "support/report_recorder.h"
#include "support/scratch_directory.h"

namespace {

using clock_type = std::chrono::steady_clock;

class file_output : public ::testing::Test {
 protected:
  void SetUp() override {
    output = files.file("out.raw");
    setenv("VELLMORA_AUDIO_OUTPUT", ("file:" + output).c_str(), 1);
    ASSERT_EQ(start_portaudio(), 1);
  }
  void TearDown() override {
    if (portaudio_is_enabled()) stop_portaudio();
    unsetenv("VELLMORA_AUDIO_OUTPUT");
    threads.wait_all_ended();
  }

  krel_file_playout_object *start(const std::string &path, bool loop, int fadein_ms) {
    krel_file_playout_object *playout = new krel_file_playout_object(88200);
    krel_string_buffer error;
    EXPECT_EQ(playout->set_file(path.c_str(), &error), 1);
    playout->loop = loop;
    playout->set_fadein_time(fadein_ms);
    EXPECT_EQ(playout->start_playout_soft(&error), 1);
    return playout;
  }

  // The main loop for a while: the release step runs as the per-second tick would.
  static void run_main_loop_ms(int ms) {
    for (int waited = 0; waited < ms; waited += 20) {
      krel_audio_mixer_reap_objects();
      krel_sleep_ms(20);
    }
  }

  // Where the music starts in the output (an even sample index), or -1.
  static long find(const std::vector<int16_t> &out, const std::vector<int16_t> &music) {
    const size_t probe = 256;
    for (size_t i = 0; i + probe <= out.size(); i += 2) {
      if (std::equal(music.begin(), music.begin() + probe, out.begin() + i)) return (long)i;
    }
    return -1;
  }

  // Root mean square of the left samples of frames [from, from + count).
  static double loudness(const std::vector<int16_t> &out, size_t from, size_t count) {
    double sum = 0;
    for (size_t f = from; f < from + count && 2 * f < out.size(); f++) sum += (double)out[2 * f] * out[2 * f];
    return std::sqrt(sum / (double)count);
  }

  // The output's buffers written whole so far.
  long buffers_written() const { return (long)(read_samples(output).size() / (2 * krel_audio_frames_per_buffer)); }

  scratch_directory files;
  std::string output;
  counted_threads threads;
  report_recorder reports;
};

TEST_F(file_output, a_three_second_file_plays_in_three_seconds) {
  std::string path = make_ogg(files.path(), "three", 44100, 2, 3.0);
  std::vector<int16_t> music = oggdec_samples(path);
  ASSERT_EQ(music.size(), 3u * 44100 * 2);
  // The output started anew once the file is made, so that the making (seconds on a
  // loaded machine) leaves its thread no time to fall behind before the music starts;
  // the music starts once its first buffer (silence) is written.
  ASSERT_EQ(stop_portaudio_within(30000), 1);
  // The output's thread fills buffer k no earlier than k * 100 ms after this.
  const clock_type::time_point output_started = clock_type::now();
  ASSERT_EQ(start_portaudio_within(30000), 1);
  const clock_type::time_point bound = clock_type::now() + std::chrono::seconds(60);
  while (buffers_written() < 1 && clock_type::now() < bound) krel_sleep_ms(1);
  // The music lies after the buffers written before its start.
  const long written_before = buffers_written();
  ASSERT_GE(written_before, 1);
  clock_type::time_point began = clock_type::now();
  krel_file_playout_object *playout = start(path, false, 0);
  while (!playout->is_finished() && clock_type::now() - began < std::chrono::seconds(6)) run_main_loop_ms(20);
  const clock_type::time_point ended = clock_type::now();
  double seconds = std::chrono::duration<double>(ended - began).count();
  // Never early: the piece's 30 buffers end in buffer written_before + 29 or later, which
  // the output fills no earlier than its pace allows. The output writes the buffers a
  // loaded machine held its thread back from at once (its long-run rate stays 44100
  // frames a second), so a piece that starts while it is behind ends sooner than three
  // seconds after its start; on pace the two are the same.
  EXPECT_GE(ended, output_started + std::chrono::milliseconds(100 * (written_before + 29)))
      << "ended after " << seconds << " s, " << written_before << " buffers written before the start";
  // Late only by what a loaded machine costs the decoder under the thread checker (a stalled output runs into the six-second cap).
  EXPECT_LT(seconds, 4.6);
  playout->abandon();
  // The file is whole once the output's thread has ended, however long a loaded machine
  // makes that take.
  ASSERT_EQ(stop_portaudio_within(30000), 1);

  std::vector<int16_t> out = read_samples(output);
  // The first buffer after the start is silence.
  ASSERT_GE(out.size(), 4410u * 2);
  for (size_t i = 0; i < 4410 * 2; i++) ASSERT_EQ(out[i], 0) << i;
  long at = find(out, music);
  ASSERT_GE(at, 0);
  ASSERT_LE(at + music.size(), out.size());
  EXPECT_TRUE(std::equal(music.begin(), music.end(), out.begin() + at));
  EXPECT_EQ(reports.count_containing("Error"), 0u);
}

// The stop that follows a piece's end can come while the output's thread still mixes
// the buffer that holds the piece's last frames (the piece counts as finished from its
// last frame on): that buffer is written all the same, whole, and the file ends with it.
TEST_F(file_output, a_stop_during_a_mix_pass_writes_that_passs_buffer) {
  gated_source::reset();
  new gated_source();
  const clock_type::time_point deadline = clock_type::now() + std::chrono::seconds(10);
  while (!gated_source::entered.load() && clock_type::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The pass goes on once the output is switched off, while the stop waits for it.
  std::thread opener([deadline] {
    while (portaudio_is_enabled() && clock_type::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    gated_source::gate_open.store(true);
  });
  EXPECT_TRUE(gated_source::entered.load());
  EXPECT_EQ(stop_portaudio_within(30000), 1);
  opener.join();

  const std::vector<int16_t> out = read_samples(output);
  ASSERT_GE(out.size(), 2 * 4410u);
  EXPECT_EQ(out.size() % (2 * 4410), 0u);
  EXPECT_EQ(std::count(out.end() - 2 * 4410, out.end(), 50), 2 * 4410);
  EXPECT_EQ(gated_source::destroyed, 1);
}

TEST_F(file_output, a_loop_repeats_without_a_gap) {
  std::string path = make_ogg(files.path(), "loop", 44100, 2, 1.2);
  std::vector<int16_t> music = oggdec_samples(path);
  krel_file_playout_object *playout = start(path, true, 0);
  run_main_loop_ms(3000);
  EXPECT_GE(playout->opens(), 3);
  playout->stop_playout_immediate();
  run_main_loop_ms(300);
  playout->abandon();
  stop_portaudio();

  std::vector<int16_t> out = read_samples(output);
  long at = find(out, music);
  ASSERT_GE(at, 0);
  ASSERT_GE(out.size(), at + 2 * music.size());
  for (size_t i = 0; i < 2 * music.size(); i++) ASSERT_EQ(out[at + i], music[i % music.size()]) << i;
}

TEST_F(file_output, fades_and_a_soft_suspend_shape_what_is_heard) {
  std::string path = make_ogg(files.path(), "long", 44100, 2, 4.0);
  krel_file_playout_object *playout = start(path, false, 500);
  playout->set_fadeout_time(200);
  run_main_loop_ms(1000);
  playout->suspend_soft();
  run_main_loop_ms(800);
  playout->unsuspend_soft();
  run_main_loop_ms(1000);
  playout->stop_playout_fadeout();
  run_main_loop_ms(500);
  EXPECT_TRUE(playout->is_finished());
  playout->abandon();
  stop_portaudio();

  std::vector<int16_t> out = read_samples(output);
  size_t frames = out.size() / 2;
  // Sound starts, rising over 500 ms to full level.
  size_t first = 0;
  while (first < frames && out[2 * first] == 0) first++;
  ASSERT_LT(first, frames);
  double steady = loudness(out, first + 30000, 4410);
  EXPECT_GT(steady, 3000);
  EXPECT_LT(loudness(out, first, 2205), steady / 4);
  EXPECT_GT(loudness(out, first + 17640, 2205), loudness(out, first + 2205, 2205));
  // A stretch of at least half a second of silence after the soft suspend, then sound
  // again.
  size_t run = 0, longest = 0, resumed_at = 0;
  for (size_t f = first; f < frames; f++) {
    if (out[2 * f] == 0 && out[2 * f + 1] == 0) {
      run++;
    } else {
      if (run > longest && run < 44100) {
        longest = run;
        resumed_at = f;
      }
      run = 0;
    }
  }
  EXPECT_GT(longest, 22050u);
  EXPECT_LT(longest, 44100u);
  EXPECT_GT(loudness(out, resumed_at + 30000, 4410), 3000);
}

}  // namespace
