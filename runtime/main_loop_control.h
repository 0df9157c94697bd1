#pragma once
// What the main loop shows of its progress, and the calls a stand-alone host makes
// on it besides iterating: the section label that crash dumps may print, the
// running flag of the stand-alone main, and the scheduler's operations on the main
// loop's own scheduler. The client reads none of these but the label.

#include <atomic>
#include <cstdint>

class krel_event_base;
class krel_timer;

// The name of the step in progress (a constant text, null before boot). Lock free,
// so a crash dump may read it from signal context.
extern std::atomic<const char *> krel_current_section;
// 1 from a successful boot until krel_stop_main_loop; the stand-alone main loops
// while it is set.
extern std::atomic<int32_t> krel_main_running;

void krel_set_current_section(const char *section);
void krel_stop_main_loop();

// Forward to the global scheduler (post with a delay in milliseconds).
void krel_post_main_event(krel_event_base *event, int64_t delay_ms);
void krel_add_main_timer(krel_timer *timer);
int krel_remove_main_timer(krel_timer *timer);

// The host's crash dump, then "\nReal Time: " with the current loop clock's text.
void krel_dump_real_time();
