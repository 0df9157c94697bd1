// The render list on its own journal: runs keep every byte and colour in order across
// block ends, clearing gives every block back, and a replay started at a mark sees
// exactly the runs recorded after it.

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

recorded_run record(const krel_render_list &run) {
  EXPECT_EQ(strlen(run.text), (size_t)run.length);
  return {(uint32_t)(run.r << 16 | run.g << 8 | run.b), run.text, run.attrs};
}

std::vector<recorded_run> runs_of(const krel_render_runs &list) {
  std::vector<recorded_run> runs;
  list.for_each_run([&](const krel_render_list &run) { runs.push_back(record(run)); });
  return runs;
}

std::vector<recorded_run> runs_from(const krel_render_runs &list, krel_text_journal::position from) {
  std::vector<recorded_run> runs;
  list.for_each_run_from(from, [&](const krel_render_list &run) { runs.push_back(record(run)); });
  return runs;
}

constexpr size_t large_block = krel_text_journal::block_bytes;
constexpr size_t small_block = krel_text_journal::first_block_bytes;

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
  auto expected = feed(list, 3 * large_block);
  EXPECT_EQ(runs_of(list), expected);
  EXPECT_EQ(list.count(), expected.size());
  EXPECT_GE(list.mapped_bytes(), small_block + 2 * large_block);
}

TEST(render_list_blocks, clear_gives_every_block_back_and_later_runs_are_whole) {
  krel_render_runs list;
  feed(list, 2 * large_block);
  list.clear();
  EXPECT_TRUE(runs_of(list).empty());
  EXPECT_EQ(list.count(), 0u);
  EXPECT_EQ(list.mapped_bytes(), 0u);
  // Used again after the clear: new runs are whole and blocks come back as needed.
  auto expected = feed(list, large_block);
  EXPECT_EQ(runs_of(list), expected);
  EXPECT_LE(list.mapped_bytes(), small_block + large_block);
  list.clear();
  list.clear();
  EXPECT_EQ(list.mapped_bytes(), 0u);
}

TEST(render_list_blocks, replay_from_a_mark_sees_only_later_runs) {
  krel_render_runs list;
  feed(list, small_block / 2);
  krel_text_journal::position from = list.mark();
  auto later = feed(list, large_block + small_block);
  EXPECT_EQ(runs_from(list, from), later);
}

TEST(render_list_blocks, long_text_in_one_append_spans_runs_and_blocks) {
  krel_render_runs list;
  std::string text;
  for (size_t i = 0; i < large_block + small_block; i++) text += (char)('a' + i % 23);
  list.set_colour(0xff0000, 1, 0);
  list.append(text.c_str());
  list.flush_if_not_empty();
  std::string joined;
  list.for_each_run([&](const krel_render_list &run) {
    EXPECT_LE(strlen(run.text), (size_t)render_run_capacity);
    joined += run.text;
  });
  EXPECT_EQ(joined, text);
}

}  // namespace
