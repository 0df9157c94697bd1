// The text-stream parser on 64 MiB of game text in 4 KiB blocks (the size of a text
// block from the server), with a frame that only counts what it is handed, so that the
// parser is measured and not the display. Clean text carries ANSI colours, prompts and
// some tagged blocks; semicolon-heavy text adds colour codes with attributes
// ("\x1b[1;31m") and "; " in sentences, every one of which is a stray semicolon. A plain
// copy of the same blocks is the baseline.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "client/main_frame_services.h"
#include "client/telnet_protocol_parser.h"
#include "runtime/report.h"

namespace {

constexpr size_t text_size = 64u << 20;
constexpr size_t block_size = 4096;

// The least a frame can do: count.
class counting_frame final : public krel_main_frame_services {
 public:
  int64_t text_bytes = 0;
  int64_t calls = 0;

  void begin_rx_text_batch() override { calls++; }
  void end_rx_text_batch() override { calls++; }
  void display_rx_text(const char *, int32_t count) override {
    text_bytes += count;
    calls++;
  }
  void process_tagged_data(const char *, const char *, int32_t) override { calls++; }
  void set_input_hidden() override { calls++; }
  void set_input_visible() override { calls++; }
  void ring_bell() override { calls++; }

  void process_rx_text_command(const char *, int32_t) override {}
  void process_rx_kv_pair(const char *, const char *, int32_t) override {}
  void process_rx_skystate(const wendle_rpc::sky_and_time &) override {}
  void process_rx_popup_window_create(const wendle_rpc::popup_window &) override {}
  void process_rx_hint_button_data(const wendle_rpc::button_configuration &) override {}
  void process_rx_fkey_data(const wendle_rpc::button_configuration &) override {}
  void process_rx_hpbar_data(const wendle_rpc::hpbar_data &) override {}
  void process_rx_xp2l(const wendle_rpc::exp_to_level &) override {}
  void process_rx_enemy_hp_data(const wendle_rpc::enemy_hp_data *) override {}
  void process_rx_icon_bar_data(const wendle_rpc::icon_bar_data &) override {}
  void process_rx_audio_playout_data(const krel_client_rpc::audio_playout_data &) override {}
  void process_rx_music_playout_data(const krel_soundpack_rpc::music_playout_data &) override {}
  void process_rx_channel_send_data(const krel_client_rpc::channel_send_data &) override {}
  void process_rx_room_terrain_metadata(const wendle_rpc::room_terrain_metadata &) override {}
  void write_main_display(const char *) override {}
  void begin_client_message() override {}
  void show_client_message(const char *) override {}
  void set_status_latency(int32_t) override {}
  void apply_cmd_pushthrough() override {}
  void relayout() override {}
  void show_automap() override {}
  void process_user_command(const char *, int32_t) override {}
  void set_frame_title(const char *) override {}
  void reset_text_parser() override {}
  int32_t login_state() override { return 2; }
  void set_login_state(int32_t) override {}
  krel_ansi_display_services *main_display() override { return krel_main_frame()->main_display(); }
  krel_command_line_input_services *command_line() override { return krel_main_frame()->command_line(); }
  krel_status_bar_services *status_bar() override { return krel_main_frame()->status_bar(); }
  krel_status_display_services *status_display() override { return krel_main_frame()->status_display(); }
  krel_group_display_services *group_display() override { return krel_main_frame()->group_display(); }
  krel_fkey_manager_services *fkey_manager() override { return krel_main_frame()->fkey_manager(); }
  krel_direction_buttons_services *direction_buttons() override { return krel_main_frame()->direction_buttons(); }
  krel_hint_buttons_services *hint_buttons() override { return krel_main_frame()->hint_buttons(); }
  krel_automap_display_services *automap_display() override { return krel_main_frame()->automap_display(); }
  krel_popup_manager_services *popup_manager() override { return krel_main_frame()->popup_manager(); }
};

std::string game_text(const char *const *pieces, size_t count) {
  std::string text;
  text.reserve(text_size + 1024);
  for (size_t i = 0; text.size() < text_size; i++) text += pieces[(i * 7) % count];
  text.resize(text_size);
  return text;
}

const std::string &clean_text() {
  static const char *const pieces[] = {
      "\x1b[32mThe Square of Vellmora\x1b[0m\r\n",
      "You are standing in the middle of a busy market square. Merchants shout their prices\r\n",
      "and the smell of fresh bread drifts from the bakery to the north.\r\n",
      "\x1b[33mA town guard\x1b[0m is here, watching the crowd.\r\n",
      "\x1b[36m[Exits: north east south west]\x1b[0m\r\n",
      "<20/20hp 15/15m 80/80mv> ",
      "You hit the orc with your sword. The orc staggers!\r\n",
      ";smap;#.#.#\r\n.@...\r\n#.#.#;emap;",
      ";sgroup;Ann 20/20 15/15\r\nBo 18/20 0/0;egroup;",
      ";tprompt;",
      "\x1b[31mThe orc hits you hard.\x1b[0m\r\n",
  };
  static const std::string text = game_text(pieces, sizeof pieces / sizeof pieces[0]);
  return text;
}

const std::string &semicolon_text() {
  static const char *const pieces[] = {
      "\x1b[1;32mThe Square of Vellmora\x1b[0;37m\r\n",
      "You are standing in the square; merchants shout; bread smells; guards watch.\r\n",
      "\x1b[1;33mA town guard\x1b[0;37m is here; he watches the crowd; he yawns.\r\n",
      "\x1b[0;36m[Exits: north; east; south; west]\x1b[0;37m\r\n",
      "<20/20hp; 15/15m; 80/80mv> ",
      "You hit the orc; the orc staggers; it bleeds; it snarls!\r\n",
      ";smap;#.#.#\r\n.@...\r\n#.#.#;emap;",
      ";tprompt;",
      "\x1b[1;31mThe orc hits you hard; you reel.\x1b[0;37m\r\n",
  };
  static const std::string text = game_text(pieces, sizeof pieces / sizeof pieces[0]);
  return text;
}

void parse_text(benchmark::State &state, const std::string &text) {
  krel_debug_level = 1;
  counting_frame frame;
  std::unique_ptr<telnet_protocol_parser> parser(new telnet_protocol_parser);
  parser->init(&frame);
  for (auto _ : state) {
    for (size_t at = 0; at < text.size(); at += block_size)
      parser->process_tagged_rx_text(text.data() + at, (int32_t)std::min(block_size, text.size() - at));
    benchmark::DoNotOptimize(frame.text_bytes);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.size());
  state.counters["calls_per_block"] =
      (double)frame.calls / (double)state.iterations() / (double)((text.size() + block_size - 1) / block_size);
}

void BM_parser_clean_game_text(benchmark::State &state) {
  parse_text(state, clean_text());
}
BENCHMARK(BM_parser_clean_game_text)->Unit(benchmark::kMillisecond);

void BM_parser_semicolon_heavy_text(benchmark::State &state) {
  parse_text(state, semicolon_text());
}
BENCHMARK(BM_parser_semicolon_heavy_text)->Unit(benchmark::kMillisecond);

void BM_baseline_copy_blocks(benchmark::State &state) {
  const std::string &text = clean_text();
  std::vector<char> block(block_size);
  for (auto _ : state) {
    for (size_t at = 0; at < text.size(); at += block_size) {
      memcpy(block.data(), text.data() + at, std::min(block_size, text.size() - at));
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.size());
}
BENCHMARK(BM_baseline_copy_blocks)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
