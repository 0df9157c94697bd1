#include "status_values.h"

#include <cstring>
#include <utility>

krel_status_values::krel_status_values() {
  // A name longer than the buffer is cut to fit; that is expected, not worth a report.
  enemy_name.set_quiet(1);
  reset();
}

void krel_status_values::reset() {
  clear_enemy();
  for (int i = 0; i < vital_count; i += 2) {
    vitals[i] = -1;
    vitals[i + 1] = 1;
  }
  for (int32_t &value : exp) value = 0;
}

int krel_status_values::set_vitals(const int32_t values[vital_count]) {
  int changed = 0;
  for (int i = 0; i < vital_count; ++i) {
    if (vitals[i] != values[i]) changed = 1;
    vitals[i] = values[i];
  }
  return changed;
}

int krel_status_values::set_exp(const uint32_t *values, int count) {
  int changed = 0;
  for (int i = 0; i < exp_count; ++i) {
    // Progress beyond 2^31 - 1 tenths is no real value; it reads as negative and
    // shows as 0 %.
    int32_t value = i < count ? static_cast<int32_t>(values[i]) : 0;
    if (exp[i] != value) changed = 1;
    exp[i] = value;
  }
  sort_exp_values();
  return changed;
}

void krel_status_values::sort_exp_values() {
  for (int i = 0; i < exp_count - 1; ++i) {
    for (int j = i + 1; j < exp_count; ++j) {
      if (exp[j] > exp[i]) std::swap(exp[i], exp[j]);
    }
  }
}

int krel_status_values::set_enemy(const char *name, int32_t health) {
  int32_t previous_health = enemy_health;
  enemy_health = health;
  // Only the part that fits the buffer is kept, so only that part is compared.
  if (std::strncmp(name, enemy_name.text(), enemy_name.capacity) != 0) {
    enemy_name.clear();
    enemy_name.append(name);
    return 1;
  }
  return health != previous_health;
}

void krel_status_values::clear_enemy() {
  enemy_health = -1;
  enemy_name.clear();
  enemy_name.append("(no enemy)");
}
