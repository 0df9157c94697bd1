// The values the status display shows, as the frame's bar, experience and enemy
// handlers keep them, and when a change asks for a repaint.

#include "app/krel_mw_status_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<int32_t> exp_of(const krel_status_values &v) {
  return {v.exp, v.exp + krel_status_values::exp_count};
}

TEST(status_values, experience_takes_eight_values_sorted_and_zero_fills) {
  const struct {
    std::vector<uint32_t> progress;
    std::vector<int32_t> expected;
  } cases[] = {
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {8, 7, 6, 5, 4, 3, 2, 1}},
      {{300, 100, 200}, {300, 200, 100, 0, 0, 0, 0, 0}},
      {{}, {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto &c : cases) {
    krel_status_values values;
    for (int32_t &e : values.exp) e = 77;
    EXPECT_EQ(krel_status_set_exp(&values, c.progress.data(), static_cast<int>(c.progress.size())), 1);
    EXPECT_EQ(exp_of(values), c.expected);
  }
}

TEST(status_values, experience_change_compares_position_by_position) {
  krel_status_values values;
  const uint32_t first[] = {100, 500};
  EXPECT_EQ(krel_status_set_exp(&values, first, 2), 1);
  // Stored sorted as 500, 100: the same pair sent in the same order differs in place.
  EXPECT_EQ(krel_status_set_exp(&values, first, 2), 1);
  const uint32_t sorted[] = {500, 100};
  EXPECT_EQ(krel_status_set_exp(&values, sorted, 2), 0);
  EXPECT_EQ(krel_status_set_exp(&values, sorted, -3), 1);
  EXPECT_EQ(exp_of(values), std::vector<int32_t>(8, 0));
}

TEST(status_values, bars_repaint_only_on_change) {
  krel_status_values values;
  const int32_t bars[6] = {42, 50, 30, 30, 80, 80};
  EXPECT_EQ(krel_status_set_bars(&values, bars), 1);
  EXPECT_EQ(krel_status_set_bars(&values, bars), 0);
  const int32_t hurt[6] = {41, 50, 30, 30, 80, 80};
  EXPECT_EQ(krel_status_set_bars(&values, hurt), 1);
  EXPECT_EQ(values.bars[0], 41);
}

TEST(status_values, enemy_name_and_health) {
  krel_status_values values;
  EXPECT_EQ(krel_status_set_enemy(&values, "a rat", 100), 1);
  EXPECT_STREQ(values.enemy_name, "a rat");
  // The same name refreshes only when its health changed.
  EXPECT_EQ(krel_status_set_enemy(&values, "a rat", 100), 0);
  EXPECT_EQ(krel_status_set_enemy(&values, "a rat", 60), 1);
  EXPECT_EQ(values.enemy_percent, 60);
  EXPECT_EQ(krel_status_set_enemy(&values, "", 50), 1);
  EXPECT_STREQ(values.enemy_name, "(no enemy)");
  EXPECT_EQ(values.enemy_percent, -1);
  EXPECT_EQ(krel_status_set_enemy(&values, nullptr, 0), 1);
  // A name longer than the buffer is cut, never written past it.
  std::string long_name(9000, 'w');
  EXPECT_EQ(krel_status_set_enemy(&values, long_name.c_str(), 5), 1);
  EXPECT_EQ(std::string(values.enemy_name).size(), size_t(krel_status_values::name_size - 1));
}

}  // namespace
