// Streamed playout with its decoder thread, mixed directly by the test: the gain
// ramps frame by frame, suspend and resume, the end of a file, the references of its
// three holders and the decoder thread's exit.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "audio/file_playout.h"
#include "audio_test_support.h"
#include "runtime/report.h"
#include "runtime/string_buffer.h"
#include "runtime/thread.h"
#include "support/counted_threads.h"
#include "support/report_recorder.h"
#include "support/scratch_directory.h"

namespace {

class file_playout : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    files = new scratch_directory();
    music = make_ogg(files->path(), "music", 44100, 2, 1.5);
    short_mono = make_ogg(files->path(), "short_mono", 22050, 1, 0.3);
    expected = new std::vector<int16_t>(oggdec_samples(music));
    expected_mono = new std::vector<int16_t>(oggdec_samples(short_mono));
  }
  static void TearDownTestSuite() {
    delete expected;
    delete expected_mono;
    delete files;
  }
  void SetUp() override {
    ASSERT_GT(expected->size(), 2u * 44100 + 2 * 600);
    krel_audio_flush_and_enable();
  }
  void TearDown() override {
    krel_audio_mixer_disable_and_flush();
    threads.wait_all_ended();
  }

  // A playout of path with a ring of two seconds, not started.
  krel_file_playout_object *make(const std::string &path) {
    krel_file_playout_object *playout = new krel_file_playout_object(88200);
    krel_string_buffer error;
    EXPECT_EQ(playout->set_file(path.c_str(), &error), 1) << error.text();
    return playout;
  }

  // Sample i of the music scaled by a gain factor, as produce computes it.
  static int16_t scaled(size_t i, int32_t factor) { return (int16_t)(((*expected)[i] * factor) >> 15); }

  static scratch_directory *files;
  static std::string music, short_mono;
  static std::vector<int16_t> *expected, *expected_mono;
  counted_threads threads;
  report_recorder reports;
};

scratch_directory *file_playout::files;
std::string file_playout::music, file_playout::short_mono;
std::vector<int16_t> *file_playout::expected, *file_playout::expected_mono;

TEST_F(file_playout, a_hard_start_plays_the_file_at_full_level) {
  krel_file_playout_object *playout = make(music);
  krel_string_buffer error;
  ASSERT_EQ(playout->start_playout_hard(&error), 1);
  EXPECT_EQ(playout->references(), 3);  // owner, mixer, decoder thread
  EXPECT_EQ(threads.started(), 1);
  std::vector<int16_t> out = mix_frames(44100);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), expected->begin()));
  playout->abandon();
}

TEST_F(file_playout, a_fade_in_follows_the_gain_steps_to_unity) {
  krel_file_playout_object *playout = make(music);
  playout->set_fadein_time(1000);  // step 2^30 / 44100 = 24347
  krel_string_buffer error;
  ASSERT_EQ(playout->start_playout_soft(&error), 1);
  std::vector<int16_t> out = mix_frames(44100);
  int32_t gain = 0;
  bool rising = true;
  for (size_t frame = 0; frame < 44100; frame++) {
    int32_t factor = 32768;
    if (rising) {
      gain += 24347;
      if (gain > 0x3F7FFFFF) {
        rising = false;
        EXPECT_EQ(frame, 43757u);  // the 43758th frame is the first at unity
      } else {
        factor = krel_file_playout_gain_table[gain >> 23];
      }
    }
    ASSERT_EQ(out[2 * frame], scaled(2 * frame, factor)) << frame;
    ASSERT_EQ(out[2 * frame + 1], scaled(2 * frame + 1, factor)) << frame;
  }
  EXPECT_EQ(playout->current_gain(), krel_file_playout_full_gain);
  playout->abandon();
}

TEST_F(file_playout, a_fade_out_stop_ramps_down_and_finishes) {
  krel_file_playout_object *playout = make(music);
  playout->set_fadeout_time(100);  // step 2^30 / 4410 = 243478
  krel_string_buffer error;
  ASSERT_EQ(playout->start_playout_hard(&error), 1);
  mix_frames(1000);
  playout->stop_playout_fadeout();
  std::vector<int16_t> out = mix_frames(6000);
  int32_t gain = krel_file_playout_full_gain;
  size_t frame = 0;
  for (;; frame++) {
    gain -= 243478;
    if ((gain >> 23) <= 0) break;
    ASSERT_EQ(out[2 * frame], scaled(2 * (1000 + frame), krel_file_playout_gain_table[gain >> 23])) << frame;
  }
  // The ramp ends where the gain's top bits reach 0: 127/128 of the 4410 frames.
  EXPECT_NEAR((double)frame, 4375.0, 2.0);
  for (; frame < 6000; frame++) ASSERT_EQ(out[2 * frame], 0) << frame;
  EXPECT_TRUE(playout->is_finished());
  krel_audio_mixer_reap_objects();  // the mixer lets go
  threads.wait_all_ended();         // and the decoder thread ends on the finished playout
  EXPECT_EQ(playout->references(), 1);
  playout->abandon();
}

TEST_F(file_playout, soft_suspend_and_resume_keep_the_position) {
  krel_file_playout_object *playout = make(music);
  playout->set_fadeout_time(10);  // 441 frames
  playout->set_fadein_time(10);
  krel_string_buffer error;
  ASSERT_EQ(playout->start_playout_hard(&error), 1);
  mix_frames(100);
  playout->suspend_soft();
  std::vector<int16_t> down = mix_frames(1000);
  // The ramp takes about 440 frames; the rest is silent and holds the position.
  EXPECT_NE(down[2 * 10], 0);
  for (size_t f = 460; f < 1000; f++) ASSERT_EQ(down[2 * f], 0) << f;
  playout->unsuspend_soft();
  std::vector<int16_t> up = mix_frames(1000);
  // The gain rises from 0: the position continues right after the last ramp frame.
  int32_t step = (1 << 30) / 441;
  // Frames the ramp down consumed, its last (silent) frame included.
  int32_t gain = krel_file_playout_full_gain;
  size_t resumed = 100;
  do {
    gain -= step;
    resumed++;
  } while ((gain >> 23) > 0);
  gain = 0;
  for (size_t f = 0; f < 300; f++) {
    gain += step;
    int32_t factor = gain > 0x3F7FFFFF ? 32768 : krel_file_playout_gain_table[gain >> 23];
    ASSERT_EQ(up[2 * f], scaled(2 * (resumed + f), factor)) << f;
  }
  EXPECT_EQ(up[2 * 999], scaled(2 * (resumed + 999), 32768));
  playout->abandon();
}

TEST_F(file_playout, hard_suspend_is_immediate_and_resumes_at_full_level) {
  krel_file_playout_object *playout = make(music);
  krel_string_buffer error;
  ASSERT_EQ(playout->start_playout_hard(&error), 1);
  mix_frames(500);
  playout->suspend_hard();
  std::vector<int16_t> silent = mix_frames(3000);
  for (int16_t s : silent) ASSERT_EQ(s, 0);
  playout->unsuspend_hard();
  std::vector<int16_t> on = mix_frames(100);
  EXPECT_TRUE(std::equal(on.begin(), on.end(), expected->begin() + 2 * 500));
  // Without a fade-out step a soft suspend is hard; without a fade-in a soft resume too.
  playout->suspend_soft();
  EXPECT_EQ(mix_frames(1)[0], 0);
  playout->unsuspend_soft();
  EXPECT_EQ(mix_frames(1)[0], (*expected)[2 * 600]);
  playout->abandon();
}

TEST_F(file_playout, a_short_mono_file_plays_to_its_end_on_both_sides) {
  krel_file_playout_object *playout = make(short_mono);
  krel_string_buffer error;
  ASSERT_EQ(playout->start_playout_hard(&error), 1);
  size_t frames = expected_mono->size();
  std::vector<int16_t> out = mix_frames((uint32_t)frames + 10);
  for (size_t f = 0; f < frames; f++) {
    ASSERT_EQ(out[2 * f], (*expected_mono)[f]) << f;  // played at 44100, not resampled
    ASSERT_EQ(out[2 * f + 1], (*expected_mono)[f]) << f;
  }
  // Underrun silence until the decoder thread's next step finds the end of the file.
  EXPECT_EQ(out[2 * frames], 0);
  for (int i = 0; i < 40 && !playout->is_finished(); i++) krel_sleep_ms(50);
  EXPECT_TRUE(playout->is_finished());
  mix_frames(1);
  krel_audio_mixer_reap_objects();
  threads.wait_all_ended();  // the thread stops itself at the end of the file
  EXPECT_EQ(playout->references(), 1);
  playout->abandon();
}

TEST_F(file_playout, settings_and_stops_out_of_place_are_reported) {
  krel_file_playout_object *tiny = new krel_file_playout_object(4);
  EXPECT_EQ(reports.count_text("Error in krel_file_playout_object::krel_file_playout_object(), incoming buffer "
                               "size of 4 is too small."),
            1u);
  tiny->set_fadein_time(7201);
  tiny->set_fadeout_time(7201);
  EXPECT_EQ(reports.count_containing("exceeding two hours are not supported."), 2u);
  tiny->set_fadein_time(7200);
  // Durations far below zero do not wrap into a ramp.
  tiny->set_fadeout_time(-2000000000);
  tiny->stop_playout_immediate();
  tiny->stop_playout_fadeout();
  EXPECT_EQ(reports.count_text("Error in krel_file_playout_object::stop_playout_immediate(), playout not running."),
            2u);
  krel_string_buffer error;
  EXPECT_EQ(tiny->start_playout_hard(&error), 0);
  EXPECT_STREQ(error.text(), "nothing to play out, no filename set");
  error.clear();
  EXPECT_EQ(tiny->set_file(files->file("missing.ogg").c_str(), &error), 0);
  EXPECT_STREQ(error.text(), "unable to open file");
  tiny->abandon();
}

// Orders that reach a playout the mixer let go of before they could take effect (the
// output stopped or was flushed: before the order, or during the fade-out it began) end
// as they would have in the mix: a stop finishes it, for good and with its decoder, and
// a suspend leaves it suspended, to be resumed.
TEST_F(file_playout, orders_the_mixer_did_not_play_out_end_as_they_would_have) {
  enum class order { stop_at_once, stop_with_a_fade_out, suspend_with_a_fade_out };
  struct order_case {
    const char *title;
    order what;
    // Let go of before the order (else mid-fade, after it).
    bool let_go_first;
    int finished, suspended;
  };
  const order_case cases[] = {
      {"stop at once, let go of first", order::stop_at_once, true, 1, 0},
      {"stop with a fade-out, let go of first", order::stop_with_a_fade_out, true, 1, 0},
      {"stop with a fade-out, let go of mid-fade", order::stop_with_a_fade_out, false, 1, 0},
      {"suspend with a fade-out, let go of first", order::suspend_with_a_fade_out, true, 0, 1},
      {"suspend with a fade-out, let go of mid-fade", order::suspend_with_a_fade_out, false, 0, 1},
  };
  for (const order_case &c : cases) {
    SCOPED_TRACE(c.title);
    krel_audio_flush_and_enable();
    krel_file_playout_object *playout = make(music);
    playout->set_fadeout_time(1000);
    krel_string_buffer error;
    ASSERT_EQ(playout->start_playout_hard(&error), 1);
    mix_frames(100);
    if (c.let_go_first) krel_audio_mixer_disable_and_flush();
    switch (c.what) {
      case order::stop_at_once:
        playout->stop_playout_immediate();
        break;
      case order::stop_with_a_fade_out:
        playout->stop_playout_fadeout();
        break;
      case order::suspend_with_a_fade_out:
        playout->suspend_soft();
        break;
    }
    if (!c.let_go_first) {
      mix_frames(100);
      krel_audio_mixer_disable_and_flush();
    }
    EXPECT_FALSE(playout->is_mixing());
    EXPECT_EQ(playout->is_finished(), c.finished);
    EXPECT_EQ(playout->is_suspended(), c.suspended);
    EXPECT_EQ(playout->current_gain(), 0);
    // A stopped playout's decoder ends by itself; a suspended one's waits for its owner.
    if (c.finished) {
      for (int waited = 0; waited < 5000 && playout->references() > 1; waited += 10) krel_sleep_ms(10);
      EXPECT_EQ(playout->references(), 1);
    }
    playout->abandon();
    threads.wait_all_ended();
  }
}

TEST_F(file_playout, the_decoder_thread_can_be_the_last_holder) {
  krel_file_playout_object *playout = make(music);
  krel_string_buffer error;
  ASSERT_EQ(playout->start_playout_hard(&error), 1);
  mix_frames(10);
  playout->stop_playout_immediate();
  mix_frames(1);
  krel_audio_mixer_reap_objects();
  // The owner goes while the thread still sleeps; the thread's exit deletes the object
  // after giving back its lock (ASan and TSan watch the lock's memory).
  playout->abandon();
  threads.wait_all_ended();
  EXPECT_EQ(threads.started(), 1);
  EXPECT_EQ(reports.count_containing("a lock is still held"), 0u);
}

TEST_F(file_playout, without_a_decoder_thread_the_prefill_plays_then_silence) {
  threads.refuse_starts(true);
  krel_file_playout_object *playout = make(music);
  krel_string_buffer error;
  ASSERT_EQ(playout->start_playout_hard(&error), 1);
  EXPECT_EQ(reports.count_text("Error in krel_file_playout_object::start_thread(), unable to start decoder thread."),
            1u);
  EXPECT_EQ(playout->references(), 2);  // the thread's reference was given back
  std::vector<int16_t> out = mix_frames(44100 + 100);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 2 * 44100, expected->begin()));
  for (size_t i = 2 * 44100; i < out.size(); i++) ASSERT_EQ(out[i], 0);
  playout->stop_playout_immediate();
  mix_frames(1);
  krel_audio_mixer_reap_objects();
  playout->abandon();
  threads.refuse_starts(false);
}

TEST_F(file_playout, the_decoder_thread_reports_through_the_log_beside_the_main_thread) {
  // A chained file whose second part has three channels: the decoder thread reaches it
  // after the prefill and reports it.
  std::string three = make_ogg(files->path(), "three_channels", 44100, 3, 0.2);
  std::string chained;
  for (const std::string &part : {music, three}) {
    std::ifstream in(part, std::ios::binary);
    chained.append((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::string path = files->write_file("chained.ogg", chained);
  // Reports go to the real log here, not to the recorder.
  krel_notify_fn recorder = krel_set_notify_hook(nullptr);
  krel_file_playout_object *playout = make(path);
  krel_string_buffer error;
  ASSERT_EQ(playout->start_playout_hard(&error), 1);
  for (int i = 0; i < 150; i++) {
    notify_hook("main thread report beside the decoder thread", krel_log_perr, krel_fac_client_audio_playout);
    mix_frames(441);
    krel_sleep_ms(5);
  }
  krel_set_notify_hook(recorder);
  playout->abandon();
}

}  // namespace
