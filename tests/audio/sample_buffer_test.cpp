// Sample buffers: fades on sample values, reference counts, and the one-shot playout
// that reads them.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/buffer_playout.h"
#include "audio/pcm_sample_buffer.h"
#include "audio_test_support.h"

namespace {

// The count passed on is of samples over all channels, not frames: 1000 stereo frames make 2000.
// The caller holds the first reference and gives it up with release().
krel_pcm_sample_buffer *make_buffer(int rate, int channels, const std::vector<int16_t> &values) {
  int16_t *samples = new int16_t[values.size()];
  std::copy(values.begin(), values.end(), samples);
  return new krel_pcm_sample_buffer(rate, channels, (int32_t)values.size(), samples);
}

// Returns a copy, so a result taken before a later fade or release() keeps its values.
std::vector<int16_t> contents(const krel_pcm_sample_buffer *buffer) {
  return std::vector<int16_t>(buffer->samples, buffer->samples + buffer->total_samples);
}

// The expected sample under a linear fade, where position 0 is silent and position length would be
// full level. Adding 0.5 before floor rounds to the nearest value below zero too: -20000 at 1 of
// 220 is -90.9 and gives -91, where a bare cast would give -90.
int16_t faded(int16_t value, int64_t position, int64_t length) {
  return (int16_t)std::floor(value * ((double)position / (double)length) + 0.5);
}

TEST(sample_buffer, fades_shape_the_frames_they_cover) {
  std::vector<int16_t> flat(2 * 1000, -20000);
  krel_pcm_sample_buffer *in = make_buffer(44100, 2, flat);
  // 44100 * 5 / 1000 is 220.5, cut to 220 whole frames.
  in->fade_in(5);  // 220 frames
  std::vector<int16_t> got = contents(in);
  for (int i = 0; i < 220; i++) {
    ASSERT_EQ(got[2 * i], faded(-20000, i, 220)) << i;
    ASSERT_EQ(got[2 * i + 1], got[2 * i]) << i;
  }
  EXPECT_EQ(got[0], 0);
  EXPECT_EQ(got[2 * 220], -20000);
  in->release();

  krel_pcm_sample_buffer *out = make_buffer(44100, 2, flat);
  out->fade_out(5);
  got = contents(out);
  // A fade-out counts positions back from the last frame: frame 999 is position 0, frame 780 is
  // position 219, and frame 779 is the last one left at full level.
  EXPECT_EQ(got[2 * 999], 0);
  EXPECT_EQ(got[2 * 998], faded(-20000, 1, 220));
  EXPECT_EQ(got[2 * (999 - 219)], faded(-20000, 219, 220));
  EXPECT_EQ(got[2 * (999 - 220)], -20000);
  out->release();
}

TEST(sample_buffer, fades_that_are_too_short_or_too_long) {
  struct {
    int rate;
    int channels;
    int ms;
    size_t frames;
    bool changed;
  } cases[] = {
      {44100, 1, 0, 10, false},  {800, 1, 1, 10, false}, {44100, 0, 5, 10, false},
      {44100, 1, -3, 10, false}, {44100, 1, 5, 3, true},
  };
  for (const auto &c : cases) {
    // Without channels the buffer still gets 10 samples, so an unwanted change would show.
    std::vector<int16_t> values(c.frames * (c.channels ? c.channels : 1), 1000);
    krel_pcm_sample_buffer *buffer = make_buffer(c.rate, c.channels, values);
    buffer->fade_in(c.ms);
    std::vector<int16_t> got = contents(buffer);
    if (c.changed) {
      // A mono buffer of 3 frames with F = 220: 0, 1/220 and 2/220 of the level.
      EXPECT_EQ(got, (std::vector<int16_t>{0, faded(1000, 1, 220), faded(1000, 2, 220)}));
    } else {
      EXPECT_EQ(got, values) << c.rate << " " << c.channels << " " << c.ms;
    }
    buffer->release();
  }
  // A duration times a rate beyond 32 bits stays a long fade, not a wrapped one.
  krel_pcm_sample_buffer *buffer = make_buffer(1 << 20, 1, std::vector<int16_t>(4, 1000));
  // 2^20 * 2^12 is 2^32, which wraps to 0 in 32 bits and would leave the samples at 1000.
  buffer->fade_out(1 << 12);
  EXPECT_EQ(contents(buffer)[3], 0);
  EXPECT_EQ(contents(buffer)[0], faded(1000, 3, ((int64_t)1 << 32) / 1000));
  buffer->release();
}

// The mixer is shared by all tests in the process, so each one starts with it flushed and enabled
// and leaves it empty.
class buffer_playout : public ::testing::Test {
 protected:
  void SetUp() override { krel_audio_flush_and_enable(); }
  void TearDown() override { krel_audio_mixer_disable_and_flush(); }
};

TEST_F(buffer_playout, plays_stereo_sides_and_mono_on_both) {
  krel_pcm_sample_buffer *stereo = make_buffer(44100, 2, {100, -100, 200, -200, 300, -300});
  krel_pcm_sample_buffer *mono = make_buffer(22050, 1, {5, 6, 7, 8});
  new krel_audio_playout_from_buffer(stereo);
  new krel_audio_playout_from_buffer(mono);
  std::vector<int16_t> out = mix_frames(5);
  // Left and right alternate, and the two buffers are summed: 100 + 5 and -100 + 5 in the first
  // frame. The mono buffer advances one sample per output frame despite its rate of 22050, so it
  // alone sounds in the fourth frame.
  EXPECT_EQ(out, (std::vector<int16_t>{105, -95, 206, -194, 307, -293, 8, 8, 0, 0}));
  stereo->release();
  mono->release();
}

TEST_F(buffer_playout, holds_a_reference_each_until_released) {
  krel_pcm_sample_buffer *buffer = make_buffer(44100, 1, {1, 2, 3});
  for (int i = 0; i < 3; i++) new krel_audio_playout_from_buffer(buffer);
  EXPECT_EQ(buffer->references(), 4);
  mix_frames(4);
  // Playouts that have reached their end keep their references until the reap call below.
  EXPECT_EQ(buffer->references(), 4);
  krel_audio_mixer_reap_objects();
  EXPECT_EQ(buffer->references(), 1);
  // The owner's drop is the last: the buffer goes (ASan checks that it went once).
  buffer->release();
}

TEST_F(buffer_playout, a_buffer_without_channels_or_samples_finishes_at_once) {
  krel_pcm_sample_buffer *no_channels = make_buffer(44100, 0, {1, 2});
  krel_pcm_sample_buffer *empty = new krel_pcm_sample_buffer(44100, 2, 0);
  new krel_audio_playout_from_buffer(no_channels);
  new krel_audio_playout_from_buffer(empty);
  std::vector<int16_t> out = mix_frames(1);
  EXPECT_EQ(out[0], 0);
  krel_audio_mixer_reap_objects();
  EXPECT_EQ(no_channels->references(), 1);
  EXPECT_EQ(empty->references(), 1);
  no_channels->release();
  empty->release();
}

}  // namespace
