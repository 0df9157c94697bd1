#pragma once
// The terrain colour table that the server sends once per connection: for each terrain
// index a base colour, a shade and a highlight (0 for both meaning "derived from the
// base"). Process-wide; main thread only.

#include <cstdint>

#include "widgets/krel_rgb.h"

namespace wendle_rpc {
class room_terrain_metadata;
}

// Most entries kept: a room's terrain index is one character of the map text (at most
// 63), so a longer table only costs memory.
constexpr int krel_automap_max_terrains = 256;

// Replaces the table: entry i from element i of the message's four lists, as many
// entries as the shortest list has (none when any is empty), at most
// krel_automap_max_terrains.
void krel_automap_set_terrain_table(const wendle_rpc::room_terrain_metadata &message);
// The same from plain lists (base, the stored-only second list, shade, highlight).
void krel_automap_set_terrain_table(int count, const uint32_t *base, const uint32_t *extra, const uint32_t *shade,
                                    const uint32_t *highlight);
int krel_automap_terrain_count();

// The colours of a terrain index. An index outside the table (negative too) writes
// nothing and answers 0; otherwise 1. Any output may be null.
int krel_automap_terrain_colours(int32_t index, krel_rgb *base, krel_rgb *shade, krel_rgb *highlight);

// Each channel of 0xRRGGBB scaled by percent / 100 (integer division), 255 at or above
// 25600 before the division.
krel_rgb krel_automap_scale_colour(uint32_t colour, int32_t percent);
