/*
 * Gives the main loop the client's side of its hooks, adding the log's tail on a crash and its
 * line on a stall. Two values carry state between calls. The section saved by one hook is printed
 * later by the stall report, and the planned pause widens that report's limit until the loop-start
 * hook clears it, so an interval has to be judged before the clear.
 */
#include "client/client_hooks.h"

#include <cstdio>

#include "client/audio_services.h"
#include "runtime/logfile.h"
#include "runtime/loop_clock.h"
#include "runtime/main_loop_control.h"
#include "runtime/report.h"

std::atomic<const char *> krel_client_last_section{nullptr};

namespace {

constexpr int stall_text_size = 1024;

double planned_pause_seconds = 0;

const char *text_or_null(const char *text) {
  return text ? text : "(null)";
}

}  // namespace

// The entries are matched to the table's members by position. Several share the same signature, so
// two swapped entries would still compile and run at the wrong moment.
const krel_main_hooks krel_client_main_hooks = {
    krel_client_pre_startup_hook,  krel_client_startup_hook,     krel_client_loop_start_hook,
    krel_client_after_input_hook,  krel_client_second_tick_hook, krel_client_stall_select_hook,
    krel_client_shutdown_hook,     krel_client_crash_dump_hook,  krel_client_signal_hook,
    krel_client_save_section_hook, krel_client_stall_report,
};

void krel_client_install_hooks() {
  krel_set_main_hooks(&krel_client_main_hooks);
  krel_set_notify_hook(krel_client_notify_hook);
}

int krel_client_notify_hook(const char *text, uint32_t level, int32_t facility) {
  return library_code_notify(text, level, facility);
}

void krel_client_pre_startup_hook(int, char **) {}

void krel_client_startup_hook() {}

void krel_client_loop_start_hook() {
  // The pass has measured the interval the planned pause was for: a pause the frame
  // cut short (a wake at rest) still covered that interval, and the next one is the
  // frame's own pace again.
  planned_pause_seconds = 0;
}

void krel_client_after_input_hook() {}

void krel_client_second_tick_hook() {
  krel_audio_reap_objects();
}

void krel_client_stall_select_hook() {}

int krel_client_shutdown_hook() {
  return 1;
}

void krel_client_crash_dump_hook() {
  const char *time_parts[] = {"\nLast Time: ", krel_get_loop_time_string(), "\n"};
  krel_global_logfile().write_parts(time_parts, 3);
  krel_log_backtrace();
  const char *section_parts[] = {"\nSection: ", text_or_null(krel_current_section.load()), "\n"};
  krel_global_logfile().write_parts(section_parts, 3);
}

void krel_client_signal_hook(int) {}

void krel_client_save_section_hook() {
  krel_client_last_section.store(krel_current_section.load());
}

void krel_client_stall_report(double seconds) {
  // With a planned pause of 1.0 the limit is 2.0: 1.8 seconds stays quiet, 2.5 is logged. The
  // pause does not widen the negative side, so -1.5 is always logged.
  if (!(seconds > 1 + planned_pause_seconds || seconds < -1)) return;
  char text[stall_text_size];
  // Loaded once, so the test and the printed text use the same pointer even if the save hook
  // stores another in between.
  const char *section = krel_client_last_section.load();
  if (section) {
    snprintf(text, sizeof text, "Main loop stall detected - %.3f seconds, section %s.\n", seconds, section);
  } else {
    snprintf(text, sizeof text, "Main loop stall detected - %.3f seconds.\n", seconds);
  }
  krel_log_write(text);
}

void krel_client_set_planned_pause(double seconds) {
  planned_pause_seconds = seconds > 0 ? seconds : 0;
}
