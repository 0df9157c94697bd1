/*
 * Boots the program, runs the main loop one pass at a time and shuts it down. A pass updates the
 * clock, reads sockets, handles their input, calls back ended waits, runs the second tick and the
 * scheduler, and then writes. iteration_running guards a pass against being entered again, and
 * waits_ended feeds the work counter that hosts compare.
 */
#include "net/main_loop.h"

#include <sys/stat.h>

#include <cstdio>

#include "net/dns_wait.h"
#include "net/server_socket.h"
#include "net/ssl_context.h"
#include "runtime/client_key_wait.h"
#include "runtime/event_scheduler.h"
#include "runtime/log_summary.h"
#include "runtime/logfile.h"
#include "runtime/loop_clock.h"
#include "runtime/loop_stats.h"
#include "runtime/main_hooks.h"
#include "runtime/main_loop_control.h"
#include "runtime/process_exit.h"
#include "runtime/process_slots.h"
#include "runtime/report.h"
#include "runtime/signal_handlers.h"
#include "runtime/watchdog.h"

namespace {

// Takes write and execute from the group and everything from others: a file created with 0666 ends
// up as 0640.
constexpr mode_t boot_file_mode_mask = 037;
constexpr int lag_text_size = 1024;

int32_t iteration_running = 0;
// Look-ups and client key loads whose waiters were called back (it only grows).
uint64_t waits_ended = 0;
// A host that nests once usually nests on every pass; one report names the fault
// without flooding the log.
int32_t nesting_reported = 0;

void refuse_nested_iteration() {
  if (nesting_reported) return;
  nesting_reported = 1;
  notify_hook("Error in krel_main_loop_iteration(), called while an iteration runs; refused.", krel_log_sanity,
              krel_fac_server_main);
}

// Once per new wall-clock second, however many seconds passed: a jump of the clock
// is reported, not caught up.
void run_second_tick() {
  // With krel_last_second at 100 and the clock at 101, the tick runs once and returns at the
  // second comparison. With the clock at 103, the tick also runs once, a skip of 3 seconds is
  // reported and the counter jumps to 103. A clock set back to 98 takes the same path and reports
  // -2.
  if (krel_last_second == krel_loop_seconds) return;
  tick_sockets_per_second();
  second_tick_hook();
  krel_log_summary_tick();
  int64_t previous = krel_last_second;
  krel_last_second++;
  if (krel_last_second == krel_loop_seconds) return;
  char text[lag_text_size];
  snprintf(text, sizeof text, "Server main loop lag detect - time skip of %d seconds.",
           (int)(krel_loop_seconds - previous));
  notify_hook(text, krel_log_info, krel_fac_server_main);
  krel_last_second = krel_loop_seconds;
}

// The clock comes first because the later steps, such as the second tick, work from the time it
// sets.
void run_iteration() {
  krel_set_current_section("update server timestamp");
  krel_update_time();
  krel_set_current_section("main loop get time");
  krel_refresh_loop_time_text();
  krel_loop_stats_update();
  krel_set_current_section("main loop start");
  loop_start_hook();
  krel_set_current_section("read sockets");
  read_sockets();
  krel_set_current_section("player command parsing");
  process_socket_input();
  after_input_hook();
  waits_ended += krel_dns_waits_run();
  waits_ended += krel_client_key_waits_run();
  run_second_tick();
  krel_global_scheduler().run();
  // Writing follows input, call backs, the tick and the scheduler, so output they queue can leave
  // in this same pass instead of waiting for the next.
  krel_set_current_section("write sockets");
  write_sockets();
  krel_set_current_section("stall select");
  stall_select_hook();
  krel_set_current_section("server reap children");
  krel_reap_children();
  krel_watchdog_pass();
}

}  // namespace

int krel_main_boot(int argument_count, char **arguments) {
  umask(boot_file_mode_mask);
  krel_update_time();
  krel_set_boot_time_text();
  krel_refresh_loop_time_text();
  krel_set_current_section("server_main_pre_startup");
  pre_startup_hook(argument_count, arguments);
  if (!init_ssl()) {
    notify_hook("Boot failed, SSL startup is broken.", krel_log_hardfail, krel_fac_server_main);
    return 0;
  }
  // The crash dumps' backtrace must not load its library inside a signal handler.
  krel_log_backtrace_prepare();
  krel_install_signal_handlers();
  krel_set_current_section("server_main_startup");
  startup_hook();
  // startup_hook may take seconds. The clock is read again so that krel_last_second, set from it
  // below, starts at the present and the first pass does not report the start-up as a time skip.
  krel_update_time();
  krel_loop_stats_reset();
  krel_watchdog_start();
  notify_hook("Boot complete.  Entering main loop.", krel_log_info, krel_fac_server_main);
  krel_main_running.store(1);
  krel_last_second = krel_loop_seconds;
  return 1;
}

void krel_main_loop_iteration() {
  if (iteration_running) {
    refuse_nested_iteration();
    return;
  }
  iteration_running = 1;
  run_iteration();
  iteration_running = 0;
}

uint64_t krel_main_loop_work() {
  return krel_socket_reads + krel_socket_list_changes + krel_global_scheduler().callbacks_run + waits_ended;
}

// Ended look-ups and key loads are called back from within a pass, so a pending one means that the
// host must keep its passes coming.
int krel_main_loop_at_rest() {
  return krel_sockets_at_rest() && !krel_dns_waits_pending() && !krel_client_key_waits_pending();
}

int krel_main_loop_in_iteration() {
  return iteration_running;
}

int krel_main_shutdown() {
  krel_flush_standard_streams();
  return shutdown_hook();
}

// The flag is looked at between passes: clearing it during a pass lets that pass finish, its
// socket writes included.
int krel_server_main(int argument_count, char **arguments) {
  if (!krel_main_boot(argument_count, arguments)) return 1;
  while (krel_main_running.load()) krel_main_loop_iteration();
  return krel_main_shutdown();
}

void krel_main_close_all_sockets() {
  close_all_sockets();
}

void krel_main_close_listening_sockets() {
  close_listening_sockets();
}
