// UTF-8 transliteration and the link finder on 500,000 characters of mixed text (the
// clipboard's largest case), beside plain copies and scans of the same text.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/string_buffer.h"
#include "runtime/url_finder.h"
#include "runtime/utf8_ascii.h"

namespace {

// Times the transliterator, the string buffer's append and the link finder over two fixed texts
// that are built on first use and then shared. The benchmark functions fetch their text before the
// timed loop, so building it is not measured. The two click benchmarks visit the same positions,
// so the scan's time can be subtracted from the finder's to leave the cost of the search itself.
constexpr size_t text_size = 500000;
constexpr int click_count = 1000;

// Game text with accented words, typographic punctuation, links and line breaks.
const std::string &mixed_text() {
  static const std::string text = [] {
    // The Stra\xC3\x9F literal is split before its e because a hex escape swallows all hex digits
    // that follow it, and e is one.
    static const char *const pieces[] = {
        "The dragon roars. ",
        "\"Caf\xC3\xA9 na\xC3\xAFve, Stra\xC3\x9F"
        "e\" \xE2\x80\x94 said the bard \xE2\x80\xA6 ",
        "See http://wiki.example.org/Dragon_(beast) for more. ",
        "Visit www.vellmora.net/help/commands.html, then type 'help'.\n",
        "\xC2\xAB\xC3\x84rger\xC2\xBB costs 12 \xE2\x82\xAC (\xC2\xBD price) \xE2\x84\xA2 ",
        "mail bob@example.com or ask at example.com:8080/forum?id=7 ",
        "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x90\x89 ",
        "You hit the orc with your sword; it staggers!\n",
    };
    std::string t;
    // The stride of 5 shares no factor with the 8 pieces, so they come in the order 0, 5, 2, 7, 4,
    // 1, 6, 3 and none is left out. A piece count divisible by 5 would drop some.
    for (size_t i = 0; t.size() < text_size; i++) t += pieces[(i * 5) % (sizeof(pieces) / sizeof(pieces[0]))];
    // The cut can fall inside a piece, even inside a multi-byte character.
    t.resize(text_size);
    return t;
  }();
  return text;
}

// One long run of link characters: the finder's worst case for a single click.
const std::string &longest_link() {
  // The prefix is 19 bytes long, so the whole link is exactly text_size bytes.
  static const std::string text = "http://example.com/" + std::string(text_size - 19, 'a');
  return text;
}

void copy_baseline(benchmark::State &state) {
  const std::string &text = mixed_text();
  std::vector<char> out(text_size + 1);
  for (auto _ : state) {
    // The extra byte is the terminating NUL, which the reported byte rate leaves out.
    memcpy(out.data(), text.c_str(), text_size + 1);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed((int64_t)(state.iterations() * text_size));
}

void utf8_to_ascii_measured(benchmark::State &state) {
  const std::string &text = mixed_text();
  std::vector<char> out(text_size + 1);
  for (auto _ : state) benchmark::DoNotOptimize(utf8_to_ascii(text.c_str(), out.data(), (int)out.size()));
  state.SetBytesProcessed((int64_t)(state.iterations() * text_size));
}

void append_utf8_as_ascii_measured(benchmark::State &state) {
  const std::string &text = mixed_text();
  krel_string_buffer buffer;
  buffer.init_heap((int)text_size + 1);
  for (auto _ : state) {
    // Without the clear, text would pile up from one iteration to the next in a buffer sized for
    // one copy.
    buffer.clear();
    buffer.append_utf8_as_ascii(text.c_str());
    benchmark::DoNotOptimize(buffer.data);
  }
  state.SetBytesProcessed((int64_t)(state.iterations() * text_size));
}

// The finder checks that the click lies inside the text, which costs a scan up to it:
// the baseline is that scan alone.
void click_scan_baseline(benchmark::State &state) {
  const std::string &text = mixed_text();
  for (auto _ : state) {
    for (int i = 0; i < click_count; i++) {
      // Clicks lie 500 bytes apart, from 7 up to 499,507, so one scan covers about 250,000 bytes
      // on average.
      size_t position = (size_t)i * (text_size / click_count) + 7;
      benchmark::DoNotOptimize(strnlen(text.c_str(), position + 1));
    }
  }
  state.SetItemsProcessed(state.iterations() * click_count);
}

void find_url_clicks_measured(benchmark::State &state) {
  const std::string &text = mixed_text();
  krel_string_buffer buffer;
  int found = 0;
  for (auto _ : state) {
    for (int i = 0; i < click_count; i++) {
      buffer.clear();
      // Adding up the results keeps the calls from being optimised away and feeds the counter,
      // which divides by the iterations to give the figure for one pass of 1,000 clicks.
      found += find_url_at_position(&buffer, text.c_str(), i * (int)(text_size / click_count) + 7, nullptr, nullptr);
    }
  }
  state.SetItemsProcessed(state.iterations() * click_count);
  state.counters["links_per_1000_clicks"] = (double)found / (double)state.iterations();
}

void find_url_longest_run_measured(benchmark::State &state) {
  const std::string &text = longest_link();
  krel_string_buffer buffer;
  buffer.init_heap((int)text_size + 1);
  for (auto _ : state) {
    buffer.clear();
    // A click at 250,000 leaves about half of the run on either side, so both ends of the link are
    // far away.
    benchmark::DoNotOptimize(find_url_at_position(&buffer, text.c_str(), (int)text_size / 2, nullptr, nullptr));
  }
  state.SetBytesProcessed((int64_t)(state.iterations() * text_size));
}

}  // namespace

BENCHMARK(copy_baseline);
BENCHMARK(utf8_to_ascii_measured);
BENCHMARK(append_utf8_as_ascii_measured);
BENCHMARK(click_scan_baseline);
BENCHMARK(find_url_clicks_measured);
BENCHMARK(find_url_longest_run_measured);

BENCHMARK_MAIN();
