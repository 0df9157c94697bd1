/*
 * Each setter stores the new values in the caller's record whether or not they differ, and
 * compares them with the old ones on the way.
 */
#include "app/krel_mw_status_values.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "runtime/safe_copy.h"

int krel_status_set_bars(krel_status_values *values, const int32_t (&bars)[6]) {
  int changed = 0;
  for (int i = 0; i < 6; i++) {
    if (values->bars[i] != bars[i]) changed = 1;
    values->bars[i] = bars[i];
  }
  return changed;
}

int krel_status_set_exp(krel_status_values *values, const uint32_t *progress, int count) {
  // Bounds the reads of progress: a count of 3 reads three values and zeroes five, a count of 12
  // reads eight.
  const int used = std::clamp(count, 0, krel_status_values::exp_count);
  int changed = 0;
  for (int i = 0; i < krel_status_values::exp_count; i++) {
    const int32_t value = i < used ? static_cast<int32_t>(progress[i]) : 0;
    if (values->exp[i] != value) changed = 1;
    values->exp[i] = value;
  }
  // The loop compared against the order this sort left last time, so equal values in another order
  // count as a change: stored 900, 500 and incoming 500, 900 answers 1.
  std::sort(values->exp, values->exp + krel_status_values::exp_count, std::greater<int32_t>());
  return changed;
}

int krel_status_set_enemy(krel_status_values *values, const char *name, int32_t percent) {
  if (!name || !name[0]) {
    values->enemy_percent = -1;
    safe_strcpy(values->enemy_name, "(no enemy)", krel_status_values::name_size);
    return 1;
  }
  const int32_t old_percent = values->enemy_percent;
  values->enemy_percent = percent;
  if (strcmp(name, values->enemy_name) != 0) {
    safe_strcpy(values->enemy_name, name, krel_status_values::name_size);
    return 1;
  }
  return old_percent != percent;
}
