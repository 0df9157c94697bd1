/*
 * Runs a counted tick timer and reads each blink state off its fire index.
 */
#include "widgets/flash_timer.h"

tick_timer *tick_timer_create_flash(tick_timer_callback callback, void *context) {
  tick_timer *timer = tick_timer_create();
  if (timer == nullptr) return nullptr;
  timer->user_data = context;
  timer->callback = callback;
  tick_timer_start_count(timer, krel_flash_fires, krel_flash_period);
  return timer;
}

int tick_timer_phase(const tick_timer *timer) {
  return (timer->index & 1) == 0 ? 1 : 0;
}

int tick_timer_flash_over(const tick_timer *timer) {
  // The index counts from 0, so the twentieth fire has index 19.
  return timer->index >= krel_flash_fires - 1 ? 1 : 0;
}

int tick_timer_blink_state(const tick_timer *timer) {
  // Index 19 is odd and would otherwise give 2.
  if (tick_timer_flash_over(timer)) return 0;
  return tick_timer_phase(timer) ? 1 : 2;
}
