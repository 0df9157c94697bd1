// The bevel of the button faces on plain pixel memory: which pixel takes the light and
// which the dark colour, for both styles, the colour arithmetic at its bounds, and
// surfaces too small for a full bevel.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "widgets/pixel_surface.h"

namespace {

class canvas {
 public:
  canvas(int width, int height) : bytes((size_t)width * height * 4, 0) {
    s.width = width;
    s.height = height;
    s.stride = width * 4;
    s.data = bytes.data();
  }
  const krel_pixel_surface &surface() const { return s; }
  krel_rgb rgb(int x, int y) const {
    const uint8_t *p = s.pixel(x, y);
    return {p[0], p[1], p[2]};
  }
  // One letter per pixel: L light, D dark, F the fill, '?' anything else.
  std::string map(const krel_rgb &light, const krel_rgb &dark, const krel_rgb &fill) const {
    std::string out;
    for (int y = 0; y < s.height; ++y) {
      for (int x = 0; x < s.width; ++x) {
        krel_rgb c = rgb(x, y);
        out += c == light ? 'L' : c == dark ? 'D' : c == fill ? 'F' : '?';
      }
      out += '\n';
    }
    return out;
  }

 private:
  std::vector<uint8_t> bytes;
  krel_pixel_surface s;
};

constexpr krel_rgb face{100, 20, 200};
constexpr krel_rgb face_light{198, 78, 255};
constexpr krel_rgb face_dark{50, 10, 100};

TEST(Bevel, RaisedIsLightAtTopLeftAndDarkAtBottomRightTwoPixelsWide) {
  canvas c(6, 5);
  c.surface().clear(face);
  c.surface().bevel(face, 1);
  EXPECT_EQ(c.map(face_light, face_dark, face),
            "FLLLLL\n"
            "LLLLLD\n"
            "LLFFDD\n"
            "LLDDDD\n"
            "LDDDDD\n");
}

TEST(Bevel, AnyOtherStyleIsSunken) {
  for (int style : {2, 0, -1, 7}) {
    canvas c(6, 5);
    c.surface().clear(face);
    c.surface().bevel(face, style);
    EXPECT_EQ(c.map(face_light, face_dark, face),
              "FDDDDD\n"
              "DDDDDL\n"
              "DDFFLL\n"
              "DDLLLL\n"
              "DLLLLL\n")
        << style;
  }
}

TEST(Bevel, LightAndDarkColoursPerChannel) {
  struct row {
    int32_t channel;
    int32_t light;
    int32_t dark;
  };
  // (3c + 96) / 2 up to 511, 255 beyond; c / 2.
  const row rows[] = {{0, 48, 0}, {1, 49, 0}, {100, 198, 50}, {138, 255, 69}, {139, 255, 69}, {255, 255, 127}};
  for (const row &r : rows) {
    canvas c(4, 4);
    krel_rgb colour{r.channel, r.channel, r.channel};
    c.surface().bevel(colour, 1);
    EXPECT_EQ(c.rgb(1, 0), (krel_rgb{r.light, r.light, r.light})) << r.channel;
    EXPECT_EQ(c.rgb(3, 3), (krel_rgb{r.dark, r.dark, r.dark})) << r.channel;
  }
}

TEST(Bevel, TinySurfacesStayInsideTheirPixels) {
  for (int w = 1; w <= 3; ++w) {
    for (int h = 1; h <= 3; ++h) {
      canvas c(w, h);
      c.surface().bevel(face, 1);
      c.surface().bevel(face, 2);
    }
  }
  krel_pixel_surface empty;
  empty.bevel(face, 1);
}

}  // namespace
