// The automap's map text parser and drawing on hostile map text. The text is parsed
// from a buffer of exactly its length (no terminator), so any read past the end shows;
// the same bytes followed by a NUL must give the same grid; every value lands where
// its section may put it and within the range its characters allow; and the grid is
// then drawn at the smallest cell size over a small terrain table.

#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "panels/automap_drawing.h"
#include "panels/automap_grid.h"
#include "panels/automap_random.h"
#include "panels/automap_terrain.h"

namespace {

void check_cell_ranges(const krel_automap_grid &grid) {
  for (int x = 0; x < krel_automap_cells; x++) {
    for (int y = 0; y < krel_automap_cells; y++) {
      const krel_automap_cell &cell = grid.at(x, y);
      bool room = (x & 1) && (y & 1);
      bool corner = !(x & 1) && !(y & 1);
      for (int w = 0; w < 4; w++) {
        if (room) {
          fuzz_check(cell.word[w] >= -192 && cell.word[w] <= 63);
        } else {
          fuzz_check(cell.word[w] == 0);
        }
      }
      if (room) {
        fuzz_check(cell.word[4] == 0);
      } else if (corner) {
        fuzz_check((cell.word[4] & ~0x3F003F) == 0);
      } else {
        fuzz_check(cell.word[4] >= -192 && cell.word[4] <= 63);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_quiet_reports();
  if (size > 20000) return 0;
  std::unique_ptr<char[]> exact(new char[size ? size : 1]);
  if (size) memcpy(exact.get(), data, size);
  auto first = std::make_unique<krel_automap_parse_result>();
  krel_automap_parse(exact.get(), (int64_t)size, first.get());

  fuzz_check(first->report_count >= 0 && first->report_count <= krel_automap_max_reports);
  fuzz_check(first->zoom_counter == 0 || first->zoom_counter == 1 || first->zoom_counter == 9);
  fuzz_check(first->zoom_counter == 0 || (first->zoom_counter == 1 && first->zoom_direction == 1) ||
             (first->zoom_counter == 9 && first->zoom_direction == 2));
  for (int i = 0; i < first->report_count; i++) {
    fuzz_check(strnlen(first->reports[i], krel_automap_report_size) < (size_t)krel_automap_report_size);
  }
  check_cell_ranges(first->grid);

  std::vector<char> terminated(data, data + size);
  terminated.push_back(0);
  auto second = std::make_unique<krel_automap_parse_result>();
  krel_automap_parse(terminated.data(), (int64_t)terminated.size(), second.get());
  fuzz_check(memcmp(&first->grid, &second->grid, sizeof first->grid) == 0);
  fuzz_check(first->zoom_counter == second->zoom_counter && first->report_count == second->report_count);

  static const uint32_t colours[4] = {0x208020, 0xc8c8c8, 0x0000ff, 0x804020};
  static const uint32_t none[4] = {0, 0, 0, 0};
  krel_automap_set_terrain_table(4, colours, none, none, none);
  const int c = 5;
  int side = krel_automap_map_pixels(c);
  std::vector<uint8_t> pixels((size_t)side * side * 4);
  krel_pixel_surface map;
  map.data = pixels.data();
  map.width = side;
  map.height = side;
  map.stride = side * 4;
  krel_automap_random random;
  krel_automap_draw_map(map, first->grid, c, random);
  return 0;
}
