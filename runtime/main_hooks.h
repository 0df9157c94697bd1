#pragma once
// The points at which the main loop, its boot and shutdown, the signal handlers and
// the watchdog call back into the host program. The host installs one table of
// bodies (the client installs its own before booting; tests install recording
// ones); until then, and for any member left null, the runtime's neutral bodies
// run: they do nothing, and the shutdown answers 1. The report call has its own
// setter (krel_set_notify_hook in report.h).
//
// The runtime calls the hooks through the functions below, named after them. The
// table pointer is read with one lock-free load, so the hooks that signal handlers
// call (crash_dump_hook, signal_hook, save_section_hook) may be reached from signal
// context; their bodies must be async-signal-safe.

struct krel_main_hooks {
  // krel_main_boot, before TLS start-up, with the boot's arguments.
  void (*pre_startup_hook)(int argument_count, char **arguments);
  // krel_main_boot, after the signal handlers are installed.
  void (*startup_hook)();
  // Each iteration, before the sockets are read.
  void (*loop_start_hook)();
  // Each iteration, after the sockets' input was processed.
  void (*after_input_hook)();
  // Each iteration in which a new second began, after the sockets' per-second tick.
  void (*second_tick_hook)();
  // Each iteration, after the sockets were written.
  void (*stall_select_hook)();
  // At shutdown; its result is the shutdown's result.
  int (*shutdown_hook)();
  // Signal context: writes the body of a crash or lag dump with the signal-safe
  // log writers only.
  void (*crash_dump_hook)();
  // Signal context: the fatal-signal handlers and the watchdog's exit, just before
  // the process ends.
  void (*signal_hook)(int signal_number);
  // Signal context: the watchdog, once a second.
  void (*save_section_hook)();
  // Main thread: an interval between iterations beyond the stall threshold.
  void (*stall_report)(double seconds);
};

// Installs a table and returns the one installed before (the neutral table when
// none was). The table is used in place, so it must live until it is replaced;
// null restores the neutral table.
const krel_main_hooks *krel_set_main_hooks(const krel_main_hooks *hooks);
// The runtime's neutral table.
const krel_main_hooks *krel_neutral_main_hooks();

void pre_startup_hook(int argument_count, char **arguments);
void startup_hook();
void loop_start_hook();
void after_input_hook();
void second_tick_hook();
void stall_select_hook();
int shutdown_hook();
void crash_dump_hook();
void signal_hook(int signal_number);
void save_section_hook();
void stall_report(double seconds);
