/*
 * Builds a fixed set of equal-sized text blocks by repeating a few sample game lines in different
 * orders. The set is made on first use and then shared, and a flood of any length is put together
 * by cycling through it.
 */
#include "tools/test_server/flood_text.h"

#include <algorithm>
#include <iterator>

#include "tools/test_server/scenario.h"

namespace {

constexpr size_t variants = 8;

const char *const lines[] = {
    "\x1b[1m\x1b[36mThe Old Harbour\x1b[0m\r\n",
    "Grey water slaps against the stones of the quay; gulls wheel over the masts.\r\n",
    "\x1b[33mA fishmonger\x1b[0m shouts, \"Fresh eel! Fresh eel, two coppers!\"\r\n",
    "\x1b[32mExits: north east south\x1b[0m\r\n",
    "\x1b[31mA rat\x1b[0m bites you. You dodge \x1b[1m\x1b[31ma rat's\x1b[0m claw.\r\n",
    "You say, 'Has anyone seen the harbour master today?'\r\n",
    "\x1b[35m<\x1b[0m120hp 80m 95mv\x1b[35m>\x1b[0m \r\n",
    "A lantern swings from a hook, throwing long shadows across the wet planks.\r\n",
};
static_assert(variants <= std::size(lines), "each variant starts on a line of its own");

std::vector<std::string> make_blocks() {
  std::vector<std::string> blocks(variants);
  for (size_t v = 0; v < variants; v++) {
    std::string &text = blocks[v];
    // The step visits all eight lines before repeating: from 0 it goes 3, 2, 5, 4, 7, 6, 1, 0. A
    // changed factor, addend or line count can shorten that cycle.
    for (size_t i = v; text.size() < (size_t)scenario_flood_block_bytes; i = (i * 5 + 3) % std::size(lines)) {
      text += lines[i];
    }
    // The last line usually overshoots, so a block may end mid-line or inside a colour sequence.
    text.resize(scenario_flood_block_bytes);
  }
  return blocks;
}

}  // namespace

const std::vector<std::string> &flood_text_blocks() {
  static const std::vector<std::string> blocks = make_blocks();
  return blocks;
}

std::string flood_text(int64_t bytes) {
  const std::vector<std::string> &blocks = flood_text_blocks();
  std::string text;
  text.reserve((size_t)bytes);
  for (int64_t at = 0; at < bytes; at += scenario_flood_block_bytes) {
    const std::string &block = blocks[(size_t)(at / scenario_flood_block_bytes) % blocks.size()];
    // The final block is cut to the bytes still owed.
    text.append(block, 0, (size_t)std::min<int64_t>(bytes - at, scenario_flood_block_bytes));
  }
  return text;
}
