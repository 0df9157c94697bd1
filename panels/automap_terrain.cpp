/*
 * Keeps the server's terrain colours in one process-wide vector and turns an entry into display
 * colours on request. The message form of the setter cuts the count to the shortest list and
 * passes plain arrays to the other form, which replaces the whole table. Derived shades and
 * highlights are worked out at each lookup and not stored.
 */
#include "panels/automap_terrain.h"

#include <algorithm>
#include <vector>

#include "client/wendle_rpc_messages.pb.h"

namespace {

struct terrain_entry {
  uint32_t base;
  // Sent by the server for each terrain, never drawn.
  uint32_t extra;
  uint32_t shade;
  uint32_t highlight;
};

std::vector<terrain_entry> &table() {
  static std::vector<terrain_entry> entries;
  return entries;
}

}  // namespace

void krel_automap_set_terrain_table(int count, const uint32_t *base, const uint32_t *extra, const uint32_t *shade,
                                    const uint32_t *highlight) {
  std::vector<terrain_entry> &entries = table();
  entries.clear();
  entries.shrink_to_fit();
  // The clamp must come before reserve, because a negative count converted to size_t would be
  // huge. With a count of 0 no array is read and the table stays empty.
  count = std::clamp(count, 0, krel_automap_max_terrains);
  entries.reserve(count);
  for (int i = 0; i < count; i++) entries.push_back({base[i], extra[i], shade[i], highlight[i]});
}

void krel_automap_set_terrain_table(const wendle_rpc::room_terrain_metadata &message) {
  int count = std::min({message.base_colors_size(), message.extra_colors_size(), message.shade_colors_size(),
                        message.highlight_colors_size()});
  count = std::min(count, krel_automap_max_terrains);
  krel_automap_set_terrain_table(count, message.base_colors().data(), message.extra_colors().data(),
                                 message.shade_colors().data(), message.highlight_colors().data());
}

int krel_automap_terrain_count() {
  return (int)table().size();
}

krel_rgb krel_automap_scale_colour(uint32_t colour, int32_t percent) {
  auto channel = [percent](uint32_t value) {
    // A channel of 200 gives 170 at 85 percent and 240 at 120 percent; 220 at 120 percent reaches
    // 26400 and gives 255.
    int64_t scaled = (int64_t)value * percent;
    return scaled >= 25600 ? 255 : (int32_t)(scaled / 100);
  };
  return {channel((colour >> 16) & 0xFF), channel((colour >> 8) & 0xFF), channel(colour & 0xFF)};
}

int krel_automap_terrain_colours(int32_t index, krel_rgb *base, krel_rgb *shade, krel_rgb *highlight) {
  const std::vector<terrain_entry> &entries = table();
  if (index < 0 || index >= (int64_t)entries.size()) return 0;
  const terrain_entry &entry = entries[index];
  if (base) *base = krel_automap_scale_colour(entry.base, 100);
  // A shade of 0x000000 cannot ask for black: it selects the base colour at 85 percent.
  if (shade) *shade = krel_automap_scale_colour(entry.shade ? entry.shade : entry.base, entry.shade ? 100 : 85);
  if (highlight) {
    *highlight = krel_automap_scale_colour(entry.highlight ? entry.highlight : entry.base, entry.highlight ? 100 : 120);
  }
  return 1;
}
