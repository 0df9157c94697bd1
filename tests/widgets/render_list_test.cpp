// The render list on its own: runs carved from blocks keep every byte and colour in
// order across block ends, clearing keeps one block for reuse, and a replay started
// at the tail link sees exactly the runs recorded after it.

#include "widgets/render_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct recorded_run {
  uint32_t rgb;
  std::string text;
  int attrs;
  bool operator==(const recorded_run &) const = default;
};

std::vector<recorded_run> runs_from(const krel_render_list *run) {
  std::vector<recorded_run> runs;
  for (; run != nullptr; run = run->next)
    runs.push_back({(uint32_t)(run->r << 16 | run->g << 8 | run->b), run->text, run->attrs});
  return runs;
}

// Runs of varied lengths (1 byte up to a full run) in alternating colours, enough to
// fill several blocks; returns what the list should hold.
std::vector<recorded_run> feed(krel_render_runs &list, size_t total_bytes) {
  std::vector<recorded_run> expected;
  size_t fed = 0;
  for (int i = 0; fed < total_bytes; i++) {
    size_t length = i % 7 == 0 ? (size_t)render_run_capacity : 1 + (size_t)(i * 131) % 900;
    std::string text(length, (char)('a' + i % 26));
    text[0] = (char)('A' + i % 26);
    uint32_t rgb = (i % 2) ? 0x112233u : 0xa0b0c0u;
    list.set_colour(rgb, i % 16, i % 3);
    list.append(text.c_str());
    list.flush();
    expected.push_back({rgb, text, i % 3});
    fed += length;
  }
  return expected;
}

TEST(render_list_blocks, runs_across_block_ends_keep_text_and_colour) {
  krel_render_runs list;
  auto expected = feed(list, 3 * render_large_block_size);
  EXPECT_EQ(runs_from(list.head()), expected);
  EXPECT_EQ(list.count(), expected.size());
  EXPECT_GE(list.block_count(), 4u);
  // Every run node sits on its own alignment, whatever length the run before it had.
  for (const krel_render_list *run = list.head(); run; run = run->next)
    EXPECT_EQ((uintptr_t)run % alignof(krel_render_list), 0u);
}

TEST(render_list_blocks, clear_keeps_one_block_and_later_runs_are_whole) {
  krel_render_runs list;
  feed(list, 2 * render_large_block_size);
  list.clear();
  EXPECT_EQ(list.head(), nullptr);
  EXPECT_EQ(list.count(), 0u);
  EXPECT_EQ(list.block_count(), 1u);
  // Reused after the clear: new runs are whole and the bound grows again only as needed.
  auto expected = feed(list, render_large_block_size);
  EXPECT_EQ(runs_from(list.head()), expected);
  EXPECT_LE(list.block_count(), 3u);
  list.clear();
  list.clear();
  EXPECT_EQ(list.block_count(), 1u);
}

TEST(render_list_blocks, replay_from_tail_link_sees_only_later_runs) {
  krel_render_runs list;
  feed(list, render_block_size / 2);
  krel_render_list **from = list.tail_link();
  auto later = feed(list, render_large_block_size + render_block_size);
  EXPECT_EQ(runs_from(*from), later);
}

TEST(render_list_blocks, long_text_in_one_append_spans_runs_and_blocks) {
  krel_render_runs list;
  std::string text;
  for (size_t i = 0; i < render_large_block_size + render_block_size; i++) text += (char)('a' + i % 23);
  list.set_colour(0xff0000, 1, 0);
  list.append(text.c_str());
  list.flush_if_not_empty();
  std::string joined;
  for (const krel_render_list *run = list.head(); run; run = run->next) {
    EXPECT_LE(strlen(run->text), (size_t)render_run_capacity);
    joined += run->text;
  }
  EXPECT_EQ(joined, text);
}

}  // namespace
