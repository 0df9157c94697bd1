// The automap's animation driven tick by tick: scroll offsets and the ticks they take,
// zoom steps, the queue of map texts with its speeds and its bound, the wall bump, the
// clear, and the pointer directions of walking by mouse.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client/idle_main_frame.h"
#include "client/main_frame_services.h"
#include "panels/automap_pointer.h"
#include "panels/automap_sample_maps.h"
#include "panels/automap_state.h"
#include "support/log_capture.h"

namespace {

int roll_value = 1;
int fixed_roll(int) {
  return roll_value;
}

class logged_in_frame : public krel_idle_main_frame {
 public:
  int32_t login_state() override { return 2; }
};

class automap_animation : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = krel_install_main_frame(&frame);
    roll_value = 1;
    state = std::make_unique<krel_automap_state>();
  }
  void TearDown() override { krel_install_main_frame(previous); }

  void receive(const std::string &text) { state->receive_socket_data(text.data(), (int64_t)text.size()); }
  // Ticks until the animation rests; answers how many ticks did work.
  int ticks_until_idle(int limit = 1000) {
    int n = 0;
    while (state->tick(fixed_roll) && n < limit) n++;
    return n;
  }
  // Ticks until the next queued text has been taken; answers the ticks.
  int ticks_until_taken() {
    int before = state->queued(), n = 0;
    while (state->queued() == before && n < 1000) {
      state->tick(fixed_roll);
      n++;
    }
    return n;
  }
  int ticks_until_still() {
    int n = 0;
    while ((state->offset_x || state->offset_y || state->zoom_counter) && n < 1000) {
      state->tick(fixed_roll);
      n++;
    }
    return n;
  }

  logged_in_frame frame;
  krel_main_frame_services *previous = nullptr;
  std::unique_ptr<krel_automap_state> state;
};

TEST_F(automap_animation, cell_sizes_and_the_sizes_they_give) {
  struct {
    int asked, cell, view, map;
  } table[] = {{9, 9, 165, 207}, {13, 13, 237, 299}, {5, 5, 93, 115}, {3, 5, 93, 115}, {1000, 41, 741, 943}};
  for (const auto &row : table) {
    state->set_cell_size(row.asked);
    EXPECT_EQ(state->cell_size, row.cell);
    EXPECT_EQ(state->view_size, row.view);
    EXPECT_EQ(state->map_size, row.map);
    EXPECT_EQ(state->map_surface().width, row.map + 1);
  }
}

TEST_F(automap_animation, scroll_offsets_shrink_by_the_step) {
  struct {
    const char *name;
    int cell, roll, speed;
    char letter;
    int ticks;
  } table[] = {
      // c = 9, speed 0: 3 pixels a tick whatever the roll, so 18 pixels take six ticks.
      {"north, cell 9", 9, 1, 0, 'A', 6},
      {"south-west, cell 9, high roll", 9, 3, 0, 'G', 6},
      // c = 10: 3 pixels with rolls 1 and 2, 4 with roll 3.
      {"east, cell 10, roll 1", 10, 1, 0, 'B', 7},
      {"east, cell 10, roll 3", 10, 3, 0, 'B', 5},
      {"speed 3 adds three pixels a tick", 9, 1, 3, 'D', 3},
      {"no scroll letter", 9, 1, 0, '@', 0},
  };
  for (const auto &row : table) {
    SCOPED_TRACE(row.name);
    state->set_cell_size(row.cell);
    state->speed = row.speed;
    roll_value = row.roll;
    receive(automap_dense_map(row.letter));
    int32_t dx = 0, dy = 0;
    krel_automap_scroll_offsets(row.letter, row.cell, &dx, &dy);
    EXPECT_EQ(state->offset_x, dx);
    EXPECT_EQ(state->offset_y, dy);
    EXPECT_EQ(ticks_until_still(), row.ticks);
    EXPECT_EQ(state->offset_x, 0);
    EXPECT_EQ(state->offset_y, 0);
    ticks_until_idle();
  }
}

TEST_F(automap_animation, zoom_runs_its_counter_through) {
  struct {
    const char *name;
    char zoom;
    int speed;
    std::vector<int> counters;  // after each tick
  } table[] = {
      {"zoom in", 'A', 0, {2, 3, 4, 5, 6, 7, 8, 9, 0}},
      {"zoom out", 'B', 0, {8, 7, 6, 5, 4, 3, 2, 1, 0}},
      {"zoom in at speed 3", 'A', 3, {4, 7, 0}},
      {"zoom out at speed 4", 'B', 4, {5, 1, 0}},
  };
  for (const auto &row : table) {
    SCOPED_TRACE(row.name);
    receive(automap_dense_map('@', row.zoom));
    state->speed = row.speed;
    for (int expected : row.counters) {
      EXPECT_EQ(state->tick(fixed_roll), 1);
      EXPECT_EQ(state->zoom_counter, expected);
    }
    ticks_until_idle();
  }
}

TEST_F(automap_animation, texts_arriving_while_scrolling_wait_and_speed_up) {
  receive(automap_dense_map('A'));
  // Three more arrive during the scroll: they wait in order.
  receive(automap_dense_map('B'));
  receive(automap_dense_map('C'));
  receive(automap_dense_map('D'));
  EXPECT_EQ(state->queued(), 3);
  EXPECT_EQ(state->offset_y, 18);

  EXPECT_EQ(ticks_until_taken(), 6);
  // The end of the first scroll took the east step; two still wait: speed 1.
  EXPECT_EQ(state->offset_x, -18);
  EXPECT_EQ(state->queued(), 2);
  EXPECT_EQ(state->speed, 1);
  EXPECT_EQ(ticks_until_taken(), 5);  // 4 pixels a tick now
  // The south step; one waits, and 1 is not above 1.
  EXPECT_EQ(state->offset_y, -18);
  EXPECT_EQ(state->speed, 1);
  EXPECT_EQ(ticks_until_taken(), 5);
  EXPECT_EQ(state->offset_x, 18);
  EXPECT_EQ(state->queued(), 0);
  EXPECT_EQ(state->speed, 1);
  EXPECT_EQ(state->speed, 1);
  // The tick that ends the last scroll finds the queue empty: the speed drops and the
  // animation rests.
  EXPECT_EQ(ticks_until_still(), 5);
  EXPECT_EQ(state->speed, 0);
  EXPECT_EQ(state->animation_pending, 0);
  EXPECT_EQ(state->tick(fixed_roll), 0);
}

TEST_F(automap_animation, idle_text_is_parsed_at_once_even_with_texts_queued) {
  receive(automap_dense_map('A'));
  receive(automap_dense_map('B'));
  state->offset_y = 0;
  receive(automap_dense_map('C'));
  EXPECT_EQ(state->offset_y, -18);
  EXPECT_EQ(state->queued(), 1);
}

TEST_F(automap_animation, queue_is_bounded_and_the_newest_map_wins) {
  receive(automap_dense_map('A'));
  std::string newest;
  for (int i = 0; i < krel_automap_state::max_queued + 10; i++) {
    automap_text_builder map('@');
    map.line(std::string(1, automap_char(1 + i % 26)));
    newest = map.text;
    receive(newest);
  }
  EXPECT_EQ(state->queued(), krel_automap_state::max_queued);
  ticks_until_idle();
  EXPECT_EQ(state->queued(), 0);
  krel_automap_parse_result expected;
  krel_automap_parse(newest.data(), (int64_t)newest.size(), &expected);
  EXPECT_EQ(0, memcmp(&state->grid(), &expected.grid, sizeof expected.grid));
}

TEST_F(automap_animation, long_queued_text_is_cut_and_reported_once) {
  report_state_guard guard;
  krel_debug_level = 2;
  log_capture log;
  receive(automap_dense_map('A'));
  std::string big = automap_dense_map('B') + std::string(5000, 'x');
  big.resize(5000);
  receive(big);
  std::string text = log.text();
  EXPECT_NE(text.find("queue_socket_data() - automap too big, got len 5000."), std::string::npos) << text;
  EXPECT_EQ(text.find("too big"), text.rfind("too big"));
  ticks_until_taken();
  // The dense map is shorter than the cut, so it parsed whole, and the rest reads as
  // its zoom letter "x": a direction without a zoom.
  EXPECT_EQ(state->offset_x, -18);
  EXPECT_EQ(state->zoom_direction, 'x' - 64);
  EXPECT_EQ(state->zoom_counter, 0);
}

TEST_F(automap_animation, parse_complaints_reach_the_log_above_level_1) {
  report_state_guard guard;
  log_capture log;
  krel_debug_level = 1;
  receive("@BBBBBBBBBBBBZ\n");
  EXPECT_EQ(log.text(), "");
  krel_debug_level = 2;
  receive("@BBBBBBBBBBBBZ\n");
  EXPECT_EQ(log.text(),
            "Error in krel_automap_renderer::display_socket_data() - bogus char '66' found in section 1.\n");
}

TEST_F(automap_animation, wall_bump_jerks_toward_the_wall) {
  struct {
    int direction;
    int dx, dy;
  } table[] = {{0, 0, -6}, {1, 6, 0}, {2, 0, 6}, {3, -6, 0}, {4, 6, -6}, {5, 6, 6}, {6, -6, 6}, {7, -6, -6}};
  for (const auto &row : table) {
    EXPECT_EQ(state->start_wall_bump(row.direction), 1);
    EXPECT_EQ(state->offset_x, row.dx) << row.direction;
    EXPECT_EQ(state->offset_y, row.dy) << row.direction;
    EXPECT_EQ(state->animation_pending, 1);
    EXPECT_EQ(ticks_until_still(), 2);
  }
  ticks_until_idle();
  for (int direction : {8, 9, -1, 1000}) {
    EXPECT_EQ(state->start_wall_bump(direction), 0) << direction;
    EXPECT_EQ(state->offset_x | state->offset_y, 0);
  }
  // Ignored during a scroll.
  receive(automap_dense_map('A'));
  EXPECT_EQ(state->start_wall_bump(1), 0);
  EXPECT_EQ(state->offset_x, 0);
  EXPECT_EQ(state->offset_y, 18);
  // And during a zoom.
  ticks_until_idle();
  receive(automap_dense_map('@', 'A'));
  EXPECT_EQ(state->start_wall_bump(1), 0);
}

TEST_F(automap_animation, clear_empties_everything) {
  receive(automap_dense_map('A', 'B'));
  receive(automap_dense_map('B'));
  state->exit_bits = 5;
  state->clear();
  EXPECT_EQ(state->offset_x | state->offset_y | state->zoom_counter, 0);
  EXPECT_EQ(state->queued(), 0);
  krel_automap_grid empty;
  empty.clear();
  EXPECT_EQ(0, memcmp(&state->grid(), &empty, sizeof empty));
  EXPECT_EQ(state->exit_bits, 5);
  krel_pixel_surface map = state->map_surface();
  for (int i = 0; i < map.width * map.height * 4; i += 4) ASSERT_EQ(map.data[i] | map.data[i + 1] | map.data[i + 2], 0);
}

TEST(automap_pointer, directions_from_the_centre) {
  // View 165 (cell 9): centre 82, near zone 10 pixels, corners beyond 138 and below 26.
  struct {
    int x, y, direction;
  } table[] = {
      {82, 82, 0},   {92, 92, 0},   {72, 72, 0},   {93, 82, 1},   {120, 82, 1}, {120, 120, 2},
      {82, 120, 3},  {40, 120, 4},  {40, 82, 5},   {40, 40, 6},   {82, 40, 7},  {120, 40, 8},
      {160, 160, 9}, {138, 138, 9}, {160, 10, 10}, {138, 26, 10}, {160, 82, 1}, {100, 160, 3},
      {82, 10, 7},   {120, 70, 1},  {120, 60, 8},  {160, 30, 8},
  };
  for (const auto &row : table) {
    EXPECT_EQ(krel_automap_pointer_direction(row.x, row.y, 165, 9), row.direction) << row.x << "," << row.y;
  }
  const char *words[] = {nullptr,     "east",  "southeast", "south", "southwest", "west",
                         "northwest", "north", "northeast", "down",  "up",        nullptr};
  for (int d = 0; d <= 11; d++) {
    const char *word = krel_automap_direction_word(d);
    if (words[d]) {
      EXPECT_STREQ(word, words[d]);
    } else {
      EXPECT_EQ(word, nullptr);
    }
  }
}

}  // namespace
