/*
 * Latches done so that the delayed start comes due once.
 */
#include "app/first_paint_start.h"

bool krel_first_paint_start::due_on_tick() {
  if (done) return false;
  ticks++;
  if (!seen_paint && ticks < wait_ticks) return false;
  done = true;
  return true;
}
