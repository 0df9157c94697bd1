#include "widgets/row_band.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

krel_pixel_surface krel_row_band::surface(int width, int height) {
  if (width < 1 || height < 1) return {};
  if (width != band_width || height != band_height) {
    pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    band_width = width;
    band_height = height;
  }
  return {reinterpret_cast<uint8_t *>(pixels.data()), width, height, width * 4};
}

#if defined(__SSE2__)
namespace {

// Pixels [lead, lead + count) of the aligned group of four at group, by a masked
// streaming store: an ordinary store would first fetch the line from the core that
// read it last.
void stream_part_of_group(uint32_t *group, int lead, int count, const uint32_t *from) {
  uint32_t values[4] = {};
  uint32_t mask[4] = {};
  for (int i = 0; i < count; ++i) {
    values[lead + i] = from[i];
    mask[lead + i] = 0xffffffffu;
  }
  _mm_maskmoveu_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(values)),
                      _mm_loadu_si128(reinterpret_cast<const __m128i *>(mask)), reinterpret_cast<char *>(group));
}

}  // namespace
#endif

void krel_stream_pixels(uint32_t *to, const uint32_t *from, int64_t count) {
  if (count <= 0) return;
#if defined(__SSE2__)
  // Pixels are whole words in every surface; anything else is copied plainly.
  if ((reinterpret_cast<uintptr_t>(to) & 3) != 0) {
    memcpy(to, from, static_cast<size_t>(count) * 4);
    return;
  }
  const int lead = static_cast<int>((reinterpret_cast<uintptr_t>(to) & 15) / 4);
  int64_t i = 0;
  if (lead != 0) {
    i = std::min<int64_t>(4 - lead, count);
    stream_part_of_group(to - lead, lead, static_cast<int>(i), from);
  }
  for (; i + 4 <= count; i += 4)
    _mm_stream_si128(reinterpret_cast<__m128i *>(to + i), _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + i)));
  if (i < count) stream_part_of_group(to + i, 0, static_cast<int>(count - i), from + i);
#else
  memcpy(to, from, static_cast<size_t>(count) * 4);
#endif
}
