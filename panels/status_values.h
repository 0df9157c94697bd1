#pragma once
// What the status display shows: the character's vitals, the progress towards the next
// levels, the current enemy, which groups are shown, and the geometry that the layout
// computed for them. Plain data with the update rules of the three server messages, so
// that the window only has to decide when to repaint. Every number here comes from the
// game server and may be anything an int32 holds; the drawing bounds them.
// Main thread only.

#include <cstdint>

#include "runtime/string_buffer.h"

// Positions of the bars and texts, as the layout leaves them for the paint and the
// tool tips. Row 1 holds the vitals, row 2 the enemy and the experience; in the
// one-row arrangements both rows are the same.
struct krel_status_geometry {
  int32_t text_row1_y = 0;
  int32_t hp_bar_x = 0;
  int32_t mana_bar_x = 0;
  int32_t move_bar_x = 0;
  int32_t bar_height = 0;
  int32_t bar_width = 0;
  int32_t bar_row1_y = 0;
  int32_t exp_bar_x = 0;
  int32_t bar_row2_y = 0;
  int32_t text_row2_y = 0;
};

struct krel_status_values {
  static constexpr int exp_count = 8;
  enum { hp, hp_max, mana, mana_max, move, move_max, vital_count };

  krel_status_values();
  krel_status_values(const krel_status_values &) = delete;
  krel_status_values &operator=(const krel_status_values &) = delete;

  // No enemy, current vitals -1 over maxima of 1, no experience.
  void reset();
  // Stores the six vitals in the order above; 1 when any of them changed.
  int set_vitals(const int32_t values[vital_count]);
  // The first min(count, 8) values replace the stored ones, the rest become 0, then the
  // eight are sorted; 1 when any stored value changed.
  int set_exp(const uint32_t *values, int count);
  // Largest first.
  void sort_exp_values();
  // An enemy with a non-empty name: 1 when the name or the health changed.
  int set_enemy(const char *name, int32_t health);
  // Health -1 and "(no enemy)".
  void clear_enemy();

  int32_t vitals[vital_count] = {};
  int32_t show_vitals = 0;
  int32_t show_exp = 0;
  int32_t show_enemy = 0;
  // Tenths of a percent, largest first.
  int32_t exp[exp_count] = {};
  krel_string_buffer enemy_name;
  // Percent; -1 without an enemy.
  int32_t enemy_health = -1;
  // 0..2: the text forms that fit, longest first; 3: bars without texts.
  int32_t text_mode = 0;
  krel_status_geometry geometry;
};
