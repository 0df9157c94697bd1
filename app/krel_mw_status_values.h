#pragma once
// What the status display shows, as the frame's message handlers update it from the
// server's bar, experience and enemy messages. The handlers only need to know whether
// a value the display shows changed (the display is repainted only then), so the
// updates answer that. The experience values stay sorted from largest to smallest. Main
// thread only.

#include <cstdint>

struct krel_status_values {
  static constexpr int exp_count = 8;
  static constexpr int name_size = 6000;

  // Hit points, maximum, mana, maximum, moves, maximum.
  int32_t bars[6] = {};
  // Progress towards each of the next levels, in tenths of a percent.
  int32_t exp[exp_count] = {};
  char enemy_name[name_size] = "(no enemy)";
  // -1: no enemy.
  int32_t enemy_percent = -1;
};

// Replaces the six bar values; 1 when any differed.
int krel_status_set_bars(krel_status_values *values, const int32_t (&bars)[6]);
// The first eight of count values replace the stored ones position by position, the
// rest of the eight become 0, then the eight are sorted; 1 when any replaced value
// differed from the one it replaced. A negative count counts as 0.
int krel_status_set_exp(krel_status_values *values, const uint32_t *progress, int count);
// No enemy: the name "(no enemy)" and -1. Answers 1 when the display needs a repaint
// for it: a new name (cut to the buffer), or the same name with another percentage.
// A null or empty name is no enemy, which always asks for the repaint.
int krel_status_set_enemy(krel_status_values *values, const char *name, int32_t percent);
