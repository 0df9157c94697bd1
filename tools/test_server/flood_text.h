#pragma once
// The game text that a scenario's flood sends: coloured room texts, speech, fights and
// prompts, lines ending in CR LF, in a few variants of exactly
// scenario_flood_block_bytes bytes each, sent in turn. The end-to-end text benchmark
// pushes the same blocks, and the main frame benchmark shows xterm the same bytes.

#include <cstdint>
#include <string>
#include <vector>

const std::vector<std::string> &flood_text_blocks();

// The bytes of a whole flood of that many bytes, in the order it sends them.
std::string flood_text(int64_t bytes);
