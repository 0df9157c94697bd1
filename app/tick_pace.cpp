/*
 * A saturating count of restful ticks picks the period: the tenth in a row gives 1000 ms.
 */
#include "app/tick_pace.h"

int32_t krel_tick_pace::after_tick(bool at_rest) {
  if (!at_rest) {
    quiet_ticks = 0;
  } else if (quiet_ticks < rest_ticks) {
    quiet_ticks++;
  }
  return period();
}

int32_t krel_tick_pace::wake() {
  quiet_ticks = 0;
  return period();
}
