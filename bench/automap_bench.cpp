// The automap's cost per map text: parsing a dense map and drawing the whole map
// picture from it, at the largest menu size (cell 13) and the largest cell size kept
// (41), beside a memcpy of the same picture's bytes. Also the per-frame paint of the
// view (the copy at the animation offsets plus the centre mark).

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "client/idle_main_frame.h"
#include "client/main_frame_services.h"
#include "panels/automap_drawing.h"
#include "panels/automap_sample_maps.h"
#include "panels/automap_state.h"
#include "panels/automap_terrain.h"

namespace {

class logged_in_frame : public krel_idle_main_frame {
 public:
  int32_t login_state() override { return 2; }
};

logged_in_frame frame;

void prepare() {
  krel_install_main_frame(&frame);
  static const uint32_t base[4] = {0x2f7a2f, 0xc8b070, 0x3050c0, 0x707070};
  static const uint32_t none[4] = {0, 0, 0, 0};
  krel_automap_set_terrain_table(4, base, none, none, none);
}

void BM_automap_parse_and_redraw(benchmark::State &state) {
  prepare();
  auto automap = std::make_unique<krel_automap_state>();
  automap->set_cell_size((int32_t)state.range(0));
  std::string text = automap_dense_map('@');
  for (auto _ : state) {
    automap->display_socket_data(text.data(), (int64_t)text.size());
    benchmark::DoNotOptimize(automap->map_surface().data);
  }
  state.SetLabel("per map");
}
BENCHMARK(BM_automap_parse_and_redraw)->Arg(13)->Arg(41)->Unit(benchmark::kMicrosecond);

void BM_automap_parse_only(benchmark::State &state) {
  std::string text = automap_dense_map('@');
  auto result = std::make_unique<krel_automap_parse_result>();
  for (auto _ : state) {
    krel_automap_parse(text.data(), (int64_t)text.size(), result.get());
    benchmark::DoNotOptimize(result->grid.cells[11][11].word[2]);
  }
}
BENCHMARK(BM_automap_parse_only)->Unit(benchmark::kMicrosecond);

void BM_automap_memcpy_map(benchmark::State &state) {
  int side = krel_automap_map_pixels((int32_t)state.range(0));
  std::vector<uint8_t> from((size_t)side * side * 4, 7), to(from.size());
  for (auto _ : state) {
    memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * (int64_t)from.size());
}
BENCHMARK(BM_automap_memcpy_map)->Arg(13)->Arg(41)->Unit(benchmark::kMicrosecond);

void BM_automap_paint_view(benchmark::State &state) {
  prepare();
  auto automap = std::make_unique<krel_automap_state>();
  automap->set_cell_size((int32_t)state.range(0));
  std::string text = automap_dense_map('A');
  automap->display_socket_data(text.data(), (int64_t)text.size());
  int v = automap->view_size;
  std::vector<uint8_t> bytes((size_t)v * v * 4);
  krel_pixel_surface view{bytes.data(), v, v, v * 4};
  for (auto _ : state) {
    automap->paint_view(view);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetLabel("per frame");
}
BENCHMARK(BM_automap_paint_view)->Arg(13)->Arg(41)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
