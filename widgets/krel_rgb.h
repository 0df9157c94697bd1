#pragma once
// A colour as the client's own drawing takes it: three channels meant to lie in
// 0..255. Only the low 8 bits of a channel reach a pixel.

#include <cstdint>

struct krel_rgb {
  int32_t r;
  int32_t g;
  int32_t b;
};

inline bool operator==(const krel_rgb &a, const krel_rgb &b) {
  return a.r == b.r && a.g == b.g && a.b == b.b;
}
