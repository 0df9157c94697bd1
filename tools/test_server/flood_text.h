#pragma once
// The game text that a scenario's flood sends: coloured room texts, speech, fights and
// prompts, lines ending in CR LF, in a few variants of exactly
// scenario_flood_block_bytes bytes each, sent in turn. The end-to-end text benchmark
// pushes the same blocks.

#include <string>
#include <vector>

const std::vector<std::string> &flood_text_blocks();
