#include "app/app_tick.h"

#include "widgets/tick_timer.h"

void krel_app_tick::reset() {
  tick_period = 0;
  running_period = 0;
}

void krel_app_tick::restart(int32_t period_ms) {
  driver->start_repeating(period_ms);
  running_period = period_ms;
}

void krel_app_tick::halt() {
  driver->stop();
  running_period = 0;
}

void krel_app_tick::set_tick_period(int32_t period_ms) {
  // A negative period would reach the toolkit timer as "the previous interval".
  if (period_ms < 0) period_ms = 0;
  tick_period = period_ms;
  if (period_ms == 0) {
    halt();
  } else if (period_ms != running_period) {
    restart(period_ms);
  }
}

void krel_app_tick::start_if_set() {
  if (tick_period > 0) restart(tick_period);
}

void krel_app_tick::on_tick() {
  if (tick_period <= 0) {
    halt();
    return;
  }
  // The nominal period, not the time that really passed: a late firing does not make
  // the tick timers catch up.
  tick_timer_tick_all(tick_period);
  if (!tick_timer_any_listed()) {
    halt();
  } else if (tick_period != running_period) {
    restart(tick_period);
  }
}

void krel_app_tick::wake() {
  if (tick_period > 0 && running_period == 0) restart(tick_period);
}
