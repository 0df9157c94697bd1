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

#include "client/idle_main_frame.h"
#include "client/telnet_protocol_parser.h"
#include "runtime/report.h"

namespace {

constexpr size_t text_size = 64u << 20;
constexpr size_t block_size = 4096;

// The least a frame can do: count.
class counting_frame final : public krel_idle_main_frame {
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
