// Colour flashes of a text view's background, evaluated fire by fire without a display.

#include "widgets/colour_flash.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr krel_rgb base{10, 20, 30};

// The colours of the evaluation made at once and of each of fires timer fires.
std::vector<krel_rgb> run(krel_colour_flash_list &list, int32_t fires) {
  std::vector<krel_rgb> out;
  for (int32_t i = 0; i <= fires; ++i) out.push_back(list.evaluate(base));
  return out;
}

TEST(ColourFlash, BlackToRedOverTenFires) {
  krel_colour_flash_list list;
  int32_t fires = list.parse("000000 ff0000 10");
  ASSERT_EQ(fires, 11);
  std::vector<krel_rgb> colours = run(list, fires);
  EXPECT_EQ(colours[0], (krel_rgb{0, 0, 0}));
  for (int k = 1; k <= 10; ++k) EXPECT_EQ(colours[k], (krel_rgb{255 * k / 10, 0, 0})) << k;
  EXPECT_EQ(colours[11], base);
  EXPECT_TRUE(list.empty());
}

TEST(ColourFlash, FurtherStepsStartFromTheLastTarget) {
  krel_colour_flash_list list;
  int32_t fires = list.parse("000000 ff0000 2 00ff00 2 0000FF 0");
  ASSERT_EQ(fires, 3 + 3 + 1);
  std::vector<krel_rgb> colours = run(list, fires);
  std::vector<krel_rgb> expected = {{0, 0, 0},     {127, 0, 0}, {255, 0, 0}, {255, 0, 0},
                                    {127, 127, 0}, {0, 255, 0}, {0, 0, 255}, base};
  EXPECT_EQ(colours, expected);
}

TEST(ColourFlash, TwoFlashesShowTheBrighterChannel) {
  krel_colour_flash_list list;
  ASSERT_EQ(list.parse("ff0000 ff0000 4"), 5);
  ASSERT_EQ(list.parse("000000 00ff00 2"), 3);
  EXPECT_EQ(list.evaluate(base), (krel_rgb{255, 0, 0}));
  EXPECT_EQ(list.evaluate(base), (krel_rgb{255, 127, 0}));
  EXPECT_EQ(list.evaluate(base), (krel_rgb{255, 255, 0}));
  // The finished front flash is removed and ends this evaluation: the background shows
  // the base for one fire, then the older flash again.
  EXPECT_EQ(list.evaluate(base), base);
  EXPECT_EQ(list.count(), 1);
  EXPECT_EQ(list.evaluate(base), (krel_rgb{255, 0, 0}));
}

TEST(ColourFlash, BadWords) {
  struct word_case {
    const char *text;
    int32_t fires;
    krel_rgb first;
    int32_t count;
  };
  const std::vector<word_case> cases = {
      {"ff000 00ff00 3", 4, {0, 0, 0}, 1},       // five characters: black
      {"gg0000 00ff00 0", 1, {0, 255, 0}, 1},    // not hex: black, and n = 0 ends on the target
      {"ff0000ab 00ff00 1", 2, {255, 0, 0}, 1},  // characters after the sixth are ignored
      {"ff0000 00ff00 x", 0, base, 0},           // bad first duration: nothing starts
      {"ff0000 00ff00", 0, base, 0},             // no duration at all
      {"", 0, base, 0},
      {"ff0000 00ff00 1 0000ff", 2, {255, 0, 0}, 1},  // colour without duration: warning, steps so far stay
      {"ff0000 00ff00 1 0000ff z 00ff00 3", 2, {255, 0, 0}, 1},
      {"  ff0000 00ff00 -5", 1, {0, 255, 0}, 1},  // a negative duration is no duration
  };
  for (const word_case &c : cases) {
    SCOPED_TRACE(c.text);
    krel_colour_flash_list list;
    EXPECT_EQ(list.parse(c.text), c.fires);
    EXPECT_EQ(list.count(), c.count);
    EXPECT_EQ(list.evaluate(base), c.first);
  }
}

// Durations from the server used to run for up to 2^31 fires, and multiplied a colour
// channel by them in 32 bits.
TEST(ColourFlash, DurationsAreBoundedAndBlendedWithoutOverflow) {
  krel_colour_flash_list list;
  int32_t fires = list.parse("ffffff 000000 2147483647 ffffff 2147483647");
  EXPECT_EQ(fires, 2 * (krel_colour_flash_list::max_duration + 1));
  EXPECT_EQ(list.evaluate(base), (krel_rgb{255, 255, 255}));
  krel_rgb second = list.evaluate(base);
  EXPECT_EQ(second.r, 255 * (krel_colour_flash_list::max_duration - 1) / krel_colour_flash_list::max_duration);
  for (int32_t i = 1; i < fires; ++i) list.evaluate(base);
  EXPECT_EQ(list.evaluate(base), base);
  EXPECT_TRUE(list.empty());
}

TEST(ColourFlash, StepsAndFlashesAreBounded) {
  std::string text = "000000 ffffff 1";
  for (int i = 0; i < 200; ++i) text += " 00ff00 1";
  krel_colour_flash_list list;
  EXPECT_EQ(list.parse(text.c_str()), 2 * krel_colour_flash_list::max_steps);
  for (int i = 1; i < krel_colour_flash_list::max_flashes; ++i) EXPECT_GT(list.parse("000000 ffffff 1"), 0);
  EXPECT_EQ(list.count(), krel_colour_flash_list::max_flashes);
  EXPECT_EQ(list.parse("000000 ffffff 1"), 0);
  EXPECT_EQ(list.count(), krel_colour_flash_list::max_flashes);
  list.clear();
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.evaluate(base), base);
}

}  // namespace
