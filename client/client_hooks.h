#pragma once
// The client's bodies of the runtime's hooks and of the report call. Most do
// nothing; the others keep the watchdog's copy of the main loop's section, release
// finished audio objects once a second, write the crash-dump tail and report slow
// loop iterations. The client installs them (krel_client_install_hooks) before it
// boots the runtime.

#include <atomic>
#include <cstdint>

#include "runtime/main_hooks.h"

// The watchdog's copy of the main loop's section (krel_current_section), taken once
// a second, so that the stall line names the step the loop was stuck in. A constant
// text, never freed; null until the first alarm.
extern std::atomic<const char *> krel_client_last_section;

// The client's table of main-loop hooks.
extern const krel_main_hooks krel_client_main_hooks;

// Installs krel_client_main_hooks and the client's report call.
void krel_client_install_hooks();

// Passes the report unchanged to library_code_notify.
int krel_client_notify_hook(const char *text, uint32_t level, int32_t facility);
void krel_client_pre_startup_hook(int argument_count, char **arguments);
void krel_client_startup_hook();
// Ends the planned pause: the pass has just measured the interval it covered.
void krel_client_loop_start_hook();
void krel_client_after_input_hook();
// Releases the audio objects the mixer has finished with.
void krel_client_second_tick_hook();
void krel_client_stall_select_hook();
// Always 1: the client never refuses a shutdown.
int krel_client_shutdown_hook();
// Signal context: "\nLast Time: ", the loop time text, a backtrace and
// "\nSection: " with the main loop's section at that moment ("(null)" before the
// boot).
void krel_client_crash_dump_hook();
void krel_client_signal_hook(int signal_number);
// Signal context: krel_client_last_section = krel_current_section.
void krel_client_save_section_hook();
// Beyond one second either way, past the pause the frame planned: "Main loop stall
// detected - %.3f seconds[, section %s].\n" to the log.
void krel_client_stall_report(double seconds);
// The pause the main frame chose before the loop's next iteration (its resting tick
// comes about once a second), in seconds. An interval within the planned pause and one
// second more is the frame's rest, not a stall. It holds until the next iteration has
// measured its interval, also when a wake ends the rest early, since that interval
// began with the rest; every later interval is measured against the bare second.
// Main thread only.
void krel_client_set_planned_pause(double seconds);
