// The mixer driven directly: the clipping curve, the sums, the order of the lists and
// when objects are released.

#include <gtest/gtest.h>

#include <climits>

#include "audio/audio_mixer.h"
#include "audio_test_support.h"

namespace {

// The mixer's state outlives a single test, so each test starts and ends with it inactive and its
// lists empty. A test that wants its sources heard must call krel_audio_flush_and_enable() before
// making them.
class mixer_test : public ::testing::Test {
 protected:
  void SetUp() override {
    // Flush before zeroing the counter: a source left over from earlier would otherwise be counted
    // as destroyed by this test.
    krel_audio_mixer_disable_and_flush();
    scripted_source::destroyed = 0;
  }
  void TearDown() override { krel_audio_mixer_disable_and_flush(); }
};

// Sums up to 0x4000 pass unchanged. Above that, each doubling of the sum adds 0x1000, so the slope
// halves from 1/4 to 1/8, 1/16 and 1/32. For example, 65534 gives 0x5000 + (65534 - 0x8000) / 8 =
// 24575, rounded down. From 0x40000 on the result stays at 32767, and the negative limit is
// -32767, not -32768.
TEST(soft_clip, follows_the_curve_at_its_corners) {
  struct {
    int32_t sum;
    int16_t out;
  } cases[] = {
      {0, 0},
      {1, 1},
      {0x3FFF, 0x3FFF},
      {0x4000, 0x4000},
      {0x7FFF, 0x4FFF},
      {0x8000, 0x5000},
      {65534, 24575},
      {0xFFFF, 0x5FFF},
      {0x10000, 0x6000},
      {0x1FFFF, 0x6FFF},
      {0x20000, 0x7000},
      {0x3FFFF, 0x7FFF},
      {0x40000, 32767},
      {-0x40000, -32767},
      {-1, -1},
      {-65534, -24575},
      {INT32_MAX, 32767},
      {INT32_MIN, -32767},
  };
  for (const auto &c : cases) EXPECT_EQ(krel_audio_soft_clip(c.sum), c.out) << "sum " << c.sum;
}

TEST(soft_clip, is_continuous_monotonic_and_symmetric) {
  int16_t previous = 0;
  // The range runs past 0x40000, so the join to the flat top is checked as well.
  for (int32_t m = 1; m <= 0x50000; m++) {
    int16_t out = krel_audio_soft_clip(m);
    ASSERT_GE(out, previous) << m;
    ASSERT_LE(out - previous, 1) << m;
    ASSERT_EQ(krel_audio_soft_clip(-m), -out) << m;
    previous = out;
  }
}

TEST_F(mixer_test, sums_every_active_source_per_side) {
  krel_audio_flush_and_enable();
  new scripted_source(1000, -2000, 100);
  new scripted_source(500, 300, 100);
  new scripted_source(32767, 32767, 0);  // finished at once: contributes nothing
  std::vector<int16_t> out = mix_frames(4);
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(out[2 * i], 1500);
    EXPECT_EQ(out[2 * i + 1], -1700);
  }
}

// The sum 65534 maps to 24575. Clipping each source first would give 20479 twice, 40958 in all.
TEST_F(mixer_test, clips_the_sum_not_each_source) {
  krel_audio_flush_and_enable();
  new scripted_source(32767, -32767, 10);
  new scripted_source(32767, -32767, 10);
  std::vector<int16_t> out = mix_frames(1);
  EXPECT_EQ(out[0], 24575);
  EXPECT_EQ(out[1], -24575);
}

TEST_F(mixer_test, a_single_frame_sums_and_unlinks_like_a_pass) {
  krel_audio_flush_and_enable();
  new scripted_source(20000, -3, 3);
  new scripted_source(20000, 5, 1);
  mix_frames(0);  // takes the registrations into the active list
  int16_t frames[8];
  for (int i = 0; i < 4; i++) krel_audio_mix_frame(&frames[2 * i], &frames[2 * i + 1]);
  // Frame 0 has both sources: 40000 on the left, and -3 + 5 = 2 on the right. The second source
  // then ends, leaving 20000, which clips to 16384 + 3616 / 4 = 17288. The first ends after frame
  // 2, so frame 3 is silent.
  EXPECT_EQ(std::vector<int16_t>(frames, frames + 8),
            (std::vector<int16_t>{krel_audio_soft_clip(40000), 2, 17288, -3, 17288, -3, 0, 0}));
}

TEST_F(mixer_test, an_empty_mixer_writes_silence) {
  std::vector<int16_t> out = mix_frames(4410);
  for (int16_t s : out) ASSERT_EQ(s, 0);
}

TEST_F(mixer_test, a_source_spans_buffers_and_ends_mid_buffer) {
  krel_audio_flush_and_enable();
  new scripted_source(7, 9, 6000);
  std::vector<int16_t> first = mix_frames(4410);
  std::vector<int16_t> second = mix_frames(4410);
  // The first buffer takes 4410 of the 6000 frames, so the last one, 5999, falls at index 1589 of
  // the second buffer, and index 1590 is already silent.
  EXPECT_EQ(first[2 * 4409], 7);
  EXPECT_EQ(second[2 * (5999 - 4410)], 7);
  EXPECT_EQ(second[2 * (5999 - 4410) + 1], 9);
  EXPECT_EQ(second[2 * (6000 - 4410)], 0);
}

TEST_F(mixer_test, finished_sources_are_released_by_the_main_thread_step_only) {
  krel_audio_flush_and_enable();
  new scripted_source(1, 1, 2);
  new scripted_source(1, 1, 1000);
  mix_frames(10);
  EXPECT_EQ(scripted_source::destroyed, 0);  // the mix pass hands over, never frees
  krel_audio_mixer_reap_objects();
  EXPECT_EQ(scripted_source::destroyed, 1);
  // A second step finds nothing more to release: the other source has played only 10 of its 1000
  // frames.
  krel_audio_mixer_reap_objects();
  EXPECT_EQ(scripted_source::destroyed, 1);
}

TEST_F(mixer_test, registration_releases_finished_sources_first) {
  krel_audio_flush_and_enable();
  new scripted_source(1, 1, 1);
  mix_frames(3);
  new scripted_source(1, 1, 1);
  // No release step ran here, so making the second source is what released the first.
  EXPECT_EQ(scripted_source::destroyed, 1);
}

// The mixer is never enabled here, yet one release step must free both sources, though no mix pass
// has taken them.
TEST_F(mixer_test, sources_registered_while_inactive_are_released_unheard) {
  new scripted_source(1, 1, 100);
  new scripted_source(1, 1, 100);
  krel_audio_mixer_reap_objects();
  EXPECT_EQ(scripted_source::destroyed, 2);
  std::vector<int16_t> out = mix_frames(4);
  EXPECT_EQ(out[0], 0);
}

TEST_F(mixer_test, flushing_releases_sources_in_every_list) {
  krel_audio_flush_and_enable();
  new scripted_source(1, 1, 1000);  // active
  new scripted_source(1, 1, 1);     // handed to the reaper
  mix_frames(4);
  new scripted_source(1, 1, 1000);  // incoming (the registration released the finished one)
  EXPECT_EQ(scripted_source::destroyed, 1);
  krel_audio_flush_and_enable();
  // The one released earlier, plus the active and the incoming source.
  EXPECT_EQ(scripted_source::destroyed, 3);
  EXPECT_TRUE(krel_audio_mixer_is_active());
  std::vector<int16_t> out = mix_frames(4);
  EXPECT_EQ(out[0], 0);
}

TEST_F(mixer_test, disable_and_flush_leaves_the_mixer_inactive) {
  krel_audio_flush_and_enable();
  new scripted_source(1, 1, 1000);
  mix_frames(1);
  krel_audio_mixer_disable_and_flush();
  // The source still had 999 frames to play; the call itself destroys it, without a release step.
  EXPECT_EQ(scripted_source::destroyed, 1);
  EXPECT_FALSE(krel_audio_mixer_is_active());
}

}  // namespace
