/*
 * Holds the main loop's section label and run flag, hands events and timers to the global
 * scheduler, and writes a dump that ends with the loop's time.
 */
#include "runtime/main_loop_control.h"

#include "runtime/event_scheduler.h"
#include "runtime/logfile.h"
#include "runtime/loop_clock.h"
#include "runtime/main_hooks.h"

std::atomic<const char *> krel_current_section{nullptr};
std::atomic<int32_t> krel_main_running{0};

static_assert(std::atomic<const char *>::is_always_lock_free, "crash dumps read the label in signal context");

void krel_set_current_section(const char *section) {
  // Only the pointer is stored, so the text must outlive its use as the label, as a string literal
  // does.
  krel_current_section.store(section, std::memory_order_relaxed);
}

void krel_stop_main_loop() {
  krel_main_running.store(0);
}

void krel_post_main_event(krel_event_base *event, int64_t delay_ms) {
  krel_global_scheduler().post_event(event, delay_ms);
}

void krel_add_main_timer(krel_timer *timer) {
  krel_global_scheduler().add_timer(timer);
}

int krel_remove_main_timer(krel_timer *timer) {
  return krel_global_scheduler().remove_timer(timer);
}

void krel_dump_real_time() {
  crash_dump_hook();
  char now[krel_time_text_size];
  // Formats krel_loop_seconds, so the dump shows the last clock refresh, not a new reading.
  krel_format_current_time(now);
  const char *parts[] = {"\nReal Time: ", now, "\n"};
  krel_global_logfile().write_parts(parts, 3);
}
