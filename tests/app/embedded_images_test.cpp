// The built-in images as the build compiled them in: every slot's file is there, and
// its PNG header gives the size the slot needs, 8-bit RGBA and no interlacing (the
// decoder would take other forms too, but the status bar and the logo are drawn from
// straight RGBA pixels of those sizes).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "app/embedded_image_data.h"
#include "app/embedded_images.h"

namespace {

uint32_t big_endian(const unsigned char *bytes) {
  return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

TEST(embedded_images, every_slot_has_an_rgba_png_of_its_size) {
  static const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  int slots_seen = 0;
  for (const krel_embedded_image_entry &entry : krel_embedded_image_table) {
    SCOPED_TRACE(entry.file);
    slots_seen |= 1 << entry.slot;
    const krel_embedded_png *png = nullptr;
    for (int i = 0; i < krel_embedded_png_count; i++)
      if (strcmp(krel_embedded_pngs[i].name, entry.file) == 0) png = &krel_embedded_pngs[i];
    ASSERT_NE(png, nullptr);
    ASSERT_GE(png->size, 33u);
    const unsigned char *b = png->bytes;
    EXPECT_EQ(memcmp(b, signature, sizeof signature), 0);
    EXPECT_EQ(memcmp(b + 12, "IHDR", 4), 0);
    EXPECT_EQ(big_endian(b + 16), uint32_t(entry.width));
    EXPECT_EQ(big_endian(b + 20), uint32_t(entry.height));
    EXPECT_EQ(b[24], 8) << "bit depth";
    EXPECT_EQ(b[25], 6) << "colour type RGBA";
    EXPECT_EQ(b[28], 0) << "interlace";
  }
  EXPECT_EQ(slots_seen, (1 << krel_embedded_image_count) - 1) << "every slot exactly once";
}

}  // namespace
