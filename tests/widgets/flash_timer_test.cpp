// The flash of buttons and panels, driven by application ticks of 20 ms: when each of
// the twenty fires comes, the mark it shows (white, black, none at the end), and a
// callback that frees its timer at the last fire leaving no timer behind.

#include "widgets/flash_timer.h"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/void_pointer_container.h"

namespace {

struct fire_record {
  int tick;
  int blink;
};

struct blinker {
  int tick = 0;
  int blink = 0;
  std::vector<fire_record> fires;
};

void blink_and_free_at_end(void *context, tick_timer *timer) {
  auto *b = static_cast<blinker *>(context);
  b->blink = tick_timer_blink_state(timer);
  b->fires.push_back({b->tick, b->blink});
  if (tick_timer_flash_over(timer)) tick_timer_free(timer);
}

void run_ticks(blinker &b, int ticks) {
  for (int i = 0; i < ticks; ++i) {
    ++b.tick;
    tick_timer_tick_all(20);
  }
}

int live_timers() {
  tick_timer_counts counts;
  tick_timer_get_counts(&counts);
  return counts.deleted + counts.pending + counts.active + counts.idle;
}

TEST(FlashTimer, TwentyFiresTwoHundredMsApartWhiteBlackThenNone) {
  blinker b;
  tick_timer *timer = tick_timer_create_flash(blink_and_free_at_end, &b);
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(timer->index, -1);
  run_ticks(b, 400);
  ASSERT_EQ(b.fires.size(), 20u);
  for (int k = 0; k < 20; ++k) {
    // The first fire comes on the first tick, then every ten ticks.
    EXPECT_EQ(b.fires[k].tick, 1 + 10 * k) << k;
    int expected = k == 19 ? 0 : (k % 2 == 0 ? 1 : 2);
    EXPECT_EQ(b.fires[k].blink, expected) << "fire " << k + 1;
  }
  EXPECT_EQ(b.blink, 0);
  EXPECT_EQ(live_timers(), 0);
  EXPECT_EQ(tick_timer_registry().count, 0);
}

TEST(FlashTimer, PhaseFollowsTheFireIndex) {
  tick_timer timer;
  tick_timer_init(&timer);
  const struct {
    int32_t index;
    int phase;
    int over;
  } rows[] = {{0, 1, 0}, {1, 0, 0}, {17, 0, 0}, {18, 1, 0}, {19, 0, 1}, {25, 0, 1}, {INT32_MAX, 0, 1}};
  for (const auto &r : rows) {
    timer.index = r.index;
    EXPECT_EQ(tick_timer_phase(&timer), r.phase) << r.index;
    EXPECT_EQ(tick_timer_flash_over(&timer), r.over) << r.index;
  }
}

TEST(FlashTimer, TimerLeftUnfreedStopsAfterTwentyFires) {
  blinker b;
  tick_timer *timer = tick_timer_create_flash(
      [](void *context, tick_timer *) {
        static_cast<blinker *>(context)->fires.push_back({0, 0});
      },
      &b);
  run_ticks(b, 400);
  EXPECT_EQ(b.fires.size(), 20u);
  EXPECT_EQ(timer->idle, 1);
  tick_timer_free(timer);
  tick_timer_tick_all(20);
  EXPECT_EQ(live_timers(), 0);
}

}  // namespace
