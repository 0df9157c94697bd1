// The synthetic sources' samples and lengths, taken from the mixer one object at a
// time (a single object below 0x4000 passes the clipping curve unchanged, so the
// larger ones are read through produce directly).

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <vector>

#include "audio/synthetic_sources.h"
#include "audio_test_support.h"

namespace {

// Every test starts and ends with the mixer disabled and flushed, so an object registered by one
// test cannot be mixed into the output of the next.
class synthetic_sources : public ::testing::Test {
 protected:
  void SetUp() override { krel_audio_mixer_disable_and_flush(); }
  void TearDown() override { krel_audio_mixer_disable_and_flush(); }
};

struct frame {
  int16_t left;
  int16_t right;
};

// Every frame the object writes until it reports finished.
std::vector<frame> drain(krel_audio_object *object) {
  std::vector<frame> frames;
  // Left uninitialised because produce fills it before it is read; whatever it holds when produce
  // returns false is not kept.
  frame f;
  while (object->produce(&f.left, &f.right)) frames.push_back(f);
  return frames;
}

// At 44100 frames a second, 1 ms is 44.1, cut to a count of 44, and the object writes 43; 10 ms
// counts 441 and writes 440. Zero and negative durations write nothing.
TEST_F(synthetic_sources, durations_give_one_frame_less_than_their_count) {
  struct {
    int ms;
    size_t frames;
  } cases[] = {{0, 0}, {1, 43}, {10, 440}, {1000, 44099}, {-5, 0}};
  for (const auto &c : cases) {
    EXPECT_EQ(drain(new krel_audio_sine_wave(c.ms, 1000, 440.0)).size(), c.frames) << c.ms;
    EXPECT_EQ(drain(new krel_audio_white_noise(c.ms, 1000)).size(), c.frames) << c.ms;
  }
  EXPECT_EQ(krel_audio_frames_of_ms(48000), 2116800);
  EXPECT_EQ(krel_audio_frames_of_ms(INT32_MAX), INT32_MAX);
  // Multiplying this duration by 44100 would overflow 64 bits, so the limit has to hold for the
  // input as well as for the product.
  EXPECT_EQ(krel_audio_frames_of_ms(INT64_MAX / 2), INT32_MAX);
}

TEST_F(synthetic_sources, sine_wave_rounds_and_scales_with_an_arithmetic_shift) {
  std::vector<frame> full = drain(new krel_audio_sine_wave(10, 32768, 1000.0));
  std::vector<frame> half = drain(new krel_audio_sine_wave(10, 16384, 1000.0));
  ASSERT_EQ(full.size(), 440u);
  // The phase is accumulated frame by frame like the source's own, because the exact comparison
  // would not tolerate the different rounding of a closed formula. One step is about 0.1425, so a
  // single subtraction is enough to wrap it.
  double phase = 0;
  for (size_t i = 0; i < full.size(); i++) {
    int32_t v = (int32_t)std::floor(std::sin(phase) * 32767.0 + 0.5);
    ASSERT_EQ(full[i].left, v) << i;
    ASSERT_EQ(full[i].right, v) << i;
    ASSERT_EQ(half[i].left, v >> 1) << i;  // -1 stays -1, 1 becomes 0
    phase += 1000.0 * 6.28318 / 44100.0;
    if (phase > 6.28318) phase -= 6.28318;
  }
  // A server amplitude far out of range wraps as 16 bits instead of overflowing.
  std::vector<frame> loud = drain(new krel_audio_sine_wave(1, INT32_MAX, 1000.0));
  EXPECT_EQ(loud.size(), 43u);
}

TEST_F(synthetic_sources, white_noise_continues_the_global_sequence) {
  krel_random_reset();
  Random expected;
  expected.step();  // the draw that moves the global generator on
  std::vector<frame> noise = drain(new krel_audio_white_noise(2, 16384));
  ASSERT_EQ(noise.size(), 87u);
  for (const frame &f : noise) {
    uint32_t r1 = expected.raw();
    uint32_t r2 = expected.raw();
    // The low 16 bits become -32768..32767 and amplitude 16384 halves them: a draw of 0 gives
    // -32768 * 16384 >> 15 = -16384. Left takes the first draw of a frame and right the second.
    ASSERT_EQ(f.left, (int16_t)((((int32_t)(r1 & 0xFFFF) - 32768) * 16384) >> 15));
    ASSERT_EQ(f.right, (int16_t)((((int32_t)(r2 & 0xFFFF) - 32768) * 16384) >> 15));
  }
  // Two noises in a row differ.
  std::vector<frame> second = drain(new krel_audio_white_noise(2, 16384));
  EXPECT_NE(second[0].left, noise[0].left);
}

TEST_F(synthetic_sources, noise_tick_is_a_fixed_decaying_click) {
  std::vector<frame> one = drain(new krel_audio_noise_tick());
  std::vector<frame> two = drain(new krel_audio_noise_tick());
  ASSERT_EQ(one.size(), 351u);
  // The click has its own fixed starting state, so two ticks are equal whatever the global
  // generator did. The first step gives 2042 * 1445 = 2950690, and divided by 4096 that is a
  // sample of 720.
  uint32_t state = 688028;
  int32_t accumulator = 0;
  for (size_t i = 0; i < one.size(); i++) {
    int32_t n = 351 - (int32_t)i;
    state = state * 1103515245u + 12345u;
    accumulator = accumulator - (accumulator >> 4) + ((n << 11) / 352) * ((int32_t)(state & 0xFFF) - 2048);
    // The division truncates towards zero; a shift by 12 would turn small negative values into -1.
    ASSERT_EQ(one[i].left, accumulator / 4096) << i;
    ASSERT_EQ(one[i].right, one[i].left);
    ASSERT_EQ(two[i].left, one[i].left);
  }
}

// The wave moves by 74 a frame: up to 74 * 111 = 8214 at frame 110, down through 0 at frame 221 to
// -8214 at frame 332, and back to 0 at frame 443. The 444 frames are its period; the object writes
// 660.
TEST_F(synthetic_sources, wall_bump_is_a_triangle_of_444_frames) {
  std::vector<frame> bump = drain(new krel_audio_wall_bump());
  ASSERT_EQ(bump.size(), 660u);
  EXPECT_EQ(bump[0].left, 74);
  EXPECT_EQ(bump[1].left, 148);
  EXPECT_EQ(bump[110].left, 8214);
  EXPECT_EQ(bump[111].left, 8140);
  EXPECT_EQ(bump[332].left, -8214);
  for (size_t i = 0; i + 444 < bump.size(); i++) ASSERT_EQ(bump[i].left, bump[i + 444].left) << i;
  for (const frame &f : bump) ASSERT_EQ(f.left, f.right);
}

TEST_F(synthetic_sources, are_mixed_once_registered) {
  krel_audio_flush_and_enable();
  // Created after the enabling call, because SetUp leaves the mixer disabled.
  new krel_audio_wall_bump();
  // One frame more than the object writes. The samples are interleaved, so index 2 * i is the left
  // one of frame i, and frame 660 must already be silent.
  std::vector<int16_t> out = mix_frames(661);
  EXPECT_EQ(out[0], 74);
  EXPECT_EQ(out[2 * 110], 8214);
  EXPECT_EQ(out[2 * 660], 0);
}

}  // namespace
