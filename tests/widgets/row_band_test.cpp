// The band a text row is painted in aside, and the streaming copy that carries it onto
// the shared segment: every pixel of the range arrives, whatever the destination's
// place in its aligned group of four, and not one word beside the range is written (the
// copy masks the groups it only partly fills).

#include "widgets/row_band.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

constexpr uint32_t untouched = 0xA5A5A5A5u;

TEST(row_band, streamed_pixels_land_exactly_in_their_range) {
  // Destinations at each word of a 16-byte group, with counts that end inside the
  // first group, fill it, or leave a tail of every length after whole groups.
  const int counts[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 31};
  alignas(16) uint32_t destination[64];
  std::vector<uint32_t> source(40);
  for (size_t i = 0; i < source.size(); ++i) source[i] = 0xff000000u | static_cast<uint32_t>(i * 0x010203u + 1);
  for (int offset = 0; offset < 4; ++offset)
    for (int count : counts) {
      for (uint32_t &word : destination) word = untouched;
      krel_stream_pixels(destination + 8 + offset, source.data(), count);
      for (int i = 0; i < 64; ++i) {
        const int k = i - 8 - offset;
        const uint32_t expected = k >= 0 && k < count ? source[static_cast<size_t>(k)] : untouched;
        EXPECT_EQ(destination[i], expected) << "offset " << offset << ", count " << count << ", word " << i;
      }
    }
}

TEST(row_band, surface_keeps_its_pixels_only_while_the_size_stays) {
  krel_row_band band;
  EXPECT_EQ(band.surface(0, 5).data, nullptr);
  EXPECT_EQ(band.surface(5, 0).data, nullptr);

  krel_pixel_surface first = band.surface(7, 3);
  ASSERT_NE(first.data, nullptr);
  EXPECT_EQ(first.width, 7);
  EXPECT_EQ(first.height, 3);
  EXPECT_EQ(first.stride, 7 * 4);
  first.pixel(6, 2)[0] = 42;
  EXPECT_EQ(band.surface(7, 3).pixel(6, 2)[0], 42);

  const krel_pixel_surface other = band.surface(9, 3);
  ASSERT_NE(other.data, nullptr);
  EXPECT_EQ(other.width, 9);
  EXPECT_EQ(other.stride, 9 * 4);
}

}  // namespace
